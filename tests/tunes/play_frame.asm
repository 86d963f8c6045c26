; A tune called once per frame through its play address; init calls a ROM
; routine and play uses an undocumented opcode, which are notes, no problems.
; InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    jsr $ff81               ; returns at once: the screen's set-up is a stub
        jmp melody_start

play    lax melody_note         ; an undocumented opcode
        jmp melody_step

!source "melody.inc"
