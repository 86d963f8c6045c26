; A stand-alone program that keeps its own time with timer 1 and no
; interrupt: init switches the ROM off, starts timer 1 at 8867 cycles with
; interrupts disabled and never returns; its main loop polls $FF09 for the
; timer's flag, acknowledges it and plays a step, twice in 17,734 cycles, so
; that its steps drift against the frame. The melody starts again every
; 600 steps: the tune loops after 6.0 seconds.
; InitAddress 100D, no play address.
!source "ted.inc"
!source "irq.inc"
+entry_points init

init    +stand_alone
        +timer1_irq 8867
        jsr melody_start
main    lda irq_flags
        and #irq_source_timer1
        beq main
        sta irq_flags
        jsr step
        jmp main

step    +melody_loop loop_left, 600

loop_left !word 600

!source "melody.inc"
