; Silent for its first 300 calls (6 seconds once per frame), then the melody
; for 400 calls, then the volume at 0; its call counter goes on counting, so
; the machine never repeats. Falls silent at call 700: 14 seconds once per
; frame, 7 twice per frame. InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    jsr melody_start
        lda #0
        sta sound
        rts

play    +count_call calls
        +at_least calls, 301
        bcc quiet
        +at_least calls, 701
        bcs quiet
        lda #$18                ; voice 1 on, volume 8
        sta sound
        jmp melody_step
quiet   lda #0
        sta sound
        rts

calls   !word 0

!source "melody.inc"
