; A tracker whose tracks have order lists of their own lengths: voice 1
; plays a melody that starts again every 300 calls (6 seconds), while a
; second track, muted (it never reaches the sound registers), steps through
; a list of its own that starts again every 200 calls. The whole state
; repeats only after 600 calls; the sound repeats every 6 seconds.
; InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    jmp melody_start

play    lda muted_left          ; the muted track's position
        bne +
        lda #200
        sta muted_left
+       dec muted_left
        ldx muted_left
        lda muted_notes,x
        sta muted_note          ; what it would play: kept, never written out
        +melody_loop loop_left, 300

loop_left  !word 300
muted_left !byte 200
muted_note !byte 0
muted_notes
!for i, 0, 199 { !byte (i * 7) & $ff }

!source "melody.inc"
