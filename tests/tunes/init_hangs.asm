; Init never returns. InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+basic_header
        jmp init
        jmp play

init    jsr melody_start
-       jmp -

play    jmp melody_step

!source "melody.inc"
