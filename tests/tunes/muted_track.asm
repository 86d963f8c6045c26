; A sweep of 100 calls (2 seconds), then a loop of 250 calls (5 seconds),
; called once per frame: the tune loops at call 351, 7 seconds. A muted
; track's position runs on beside it: it starts at 1000 and goes back to 0
; at the end of each pass, so that the machine first repeats a pass late
; (at 12 seconds), while the sound repeats from the first pass on.
; InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    jmp melody_start

play    +count_call muted
        +intro_sweep intro_left, 2
        lda loop_left
        cmp #1
        bne +
        lda #0                  ; the pass ends: the muted track starts again
        sta muted
        sta muted+1
+       +melody_loop loop_left, 250

intro_left !byte 100
loop_left  !word 250
muted      !word 1000

!source "melody.inc"
