; A sweep for 150 calls (3 seconds), then a loop of 300 calls (6 seconds) that
; starts the melody afresh each time: the tune loops at call 451, 9 seconds.
; Subtune 1 repeats the whole machine there; subtune 2 also counts its calls
; in 24 bits, so that only its sound repeats.
; InitAddress 100D, PlayAddress 1010, SubTunes 2.
!source "ted.inc"
+entry_points init, play

init    sta counting
        jmp melody_start

play    +count_call_24_if counting, ticks
        +intro_sweep intro_left, 1
        +melody_loop loop_left, 300

counting   !byte 0
ticks      !byte 0, 0, 0
intro_left !byte 150
loop_left  !word 300

!source "melody.inc"
