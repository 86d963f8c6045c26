; Driven by timer 1 alone at 2216 cycles, eight interrupts a frame, as a
; tune at eight times the frame speed that runs from its own interrupt. Each
; interrupt plays a step of a melody that starts again every 2401
; interrupts, an odd number: it loops after 2401 * 2216 cycles, 6.0 seconds.
; InitAddress 100D, no play address.
!source "ted.inc"
!source "irq.inc"
+entry_points init

init    +melody_on_timer1 irq, 2216
        rts

irq     +acknowledge irq_source_timer1
        jsr step
        jmp kernal_irq_exit

step    +melody_loop loop_left, 2401

loop_left !word 2401

!source "melody.inc"
