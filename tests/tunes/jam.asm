; The tenth play call runs into a JAM opcode. InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    jmp melody_start

play    dec calls_left
        bne +
        !byte $02               ; JAM
+       jmp melody_step

calls_left !byte 10

!source "melody.inc"
