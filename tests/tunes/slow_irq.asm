; Driven by timer 1 alone every 26,700 cycles, about once every 1.5 frames
; and drifting against them: each interrupt plays a step of a melody that
; starts again every 300 interrupts, so the tune loops after 300 * 26,700
; cycles, 9.0 seconds. Subtune 2 also counts its interrupts in 24 bits, so
; that only its sound repeats. With PlayAddress 1010 the play routine does
; nothing, and the interrupts still play.
; InitAddress 100D, no play address, SubTunes 2.
!source "ted.inc"
!source "irq.inc"
+entry_points init, idle

idle    rts

init    sta counting
        +melody_on_timer1 irq, 26700
        rts

irq     +acknowledge irq_source_timer1
        +count_call_24_if counting, ticks
        jsr step
        jmp system_irq

step    +melody_loop loop_left, 300

counting  !byte 0
ticks     !byte 0, 0, 0
loop_left !word 300

!source "melody.inc"
