; Init waits for a key through the KERNAL's GETIN, as "press a key" does,
; and returns once a character comes: the key the player presses goes into
; the keyboard buffer as the system's keyboard scan puts it there. Play then
; plays a melody that starts again every 300 calls, on voice 2 the
; character that came. With a key delay of 2 seconds the tune loops after
; 2 + 6 seconds.
; InitAddress 100D, PlayAddress 1010, KeyDelay 20, KeyPress1 Space.
!source "ted.inc"
+entry_points init, play

init    cli
-       jsr $ffe4               ; GETIN
        cmp #0
        beq -
        sei
        sta voice2_lo
        jsr melody_start
        lda #$38
        sta sound
        rts

play    +melody_loop loop_left, 300

loop_left !word 300

!source "melody.inc"
