; The melody for 400 calls (8 seconds), then its last note held for good,
; called once per frame; a clock in RAM counts the calls on, so that the
; machine never repeats: the song ends at 8 seconds on a held note.
; InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    jmp melody_start

play    +count_call_24 clock
        +count_down left
        bne +
        lda #1                  ; the note stays
        sta left
        rts
+       jmp melody_step

clock   !byte 0, 0, 0
left    !word 401

!source "melody.inc"
