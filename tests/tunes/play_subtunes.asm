; Three subtunes, each starting its melody on a note of its own.
; InitAddress 100D, PlayAddress 1010, SubTunes 3.
!source "ted.inc"
+entry_points init, play

init    pha
        jsr melody_start
        pla
        cmp #3
        bcs +
        sta melody_note         ; the subtune, from 0
+       rts

play    jmp melody_step

!source "melody.inc"
