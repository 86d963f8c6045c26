; The tenth play call jumps where nothing was loaded. InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    jmp melody_start

play    dec calls_left
        bne +
        jmp $3000               ; nothing was loaded or written there
+       jmp melody_step

calls_left !byte 10

!source "melody.inc"
