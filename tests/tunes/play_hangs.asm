; The tenth play call never returns. InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    jmp melody_start

play    dec calls_left
        bne +
-       jmp -
+       jmp melody_step

calls_left !byte 10

!source "melody.inc"
