; A loop of 225 calls (4.5 seconds) from the first call on, called once per
; frame; it counts its calls in 24 bits, so that only its sound repeats.
; InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    jmp melody_start

play    +count_call_24 ticks
        +melody_loop loop_left, 225

ticks      !byte 0, 0, 0
loop_left  !word 225

!source "melody.inc"
