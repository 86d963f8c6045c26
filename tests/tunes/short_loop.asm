; A loop of 225 calls (4.5 seconds) from the first call on, called once per
; frame; it counts its calls in 24 bits, so that only its sound repeats.
; InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+basic_header
        jmp init
        jmp play

init    jmp melody_start

play    inc ticks
        bne +
        inc ticks+1
        bne +
        inc ticks+2
+       +melody_loop loop_left, 225

ticks      !byte 0, 0, 0
loop_left  !word 225

!source "melody.inc"
