; Init never returns. InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    jsr melody_start
-       jmp -

play    jmp melody_step

!source "melody.inc"
