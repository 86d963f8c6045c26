; Driven by timer 1 alone, which reloads every 8867 cycles: two interrupts
; in 17,734 cycles, 50 a frame fewer than the 17,784 of a frame, so that
; they drift against it. Each interrupt plays a step of a melody that starts
; again every 600 interrupts: the tune loops after 600 * 8867 cycles, 6.0
; seconds. InitAddress 100D, no play address.
!source "ted.inc"
!source "irq.inc"
+entry_points init

init    +melody_on_timer1 irq, 8867 ; timer 1 alone
        rts

irq     +acknowledge irq_source_timer1
        jsr step
        jmp system_irq

step    +melody_loop loop_left, 600

loop_left !word 600

!source "melody.inc"
