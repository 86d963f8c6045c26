; Driven by timer 1 alone, which reloads every 8867 cycles: two interrupts
; in 17,734 cycles, 50 a frame fewer than the 17,784 of a frame, so that
; they drift against it. Each interrupt plays a step of a melody that starts
; again every 600 interrupts: the tune loops after 600 * 8867 cycles, 6.0
; seconds. InitAddress 100D, no play address.
!source "ted.inc"
+entry_points init

init    sei
        +set_irq_vector irq
        lda #irq_source_timer1  ; timer 1 alone
        sta irq_enable
        lda #<8867
        sta timer1_lo
        lda #>8867
        sta timer1_hi
        jsr melody_start
        cli
        rts

irq     lda #irq_source_timer1
        sta irq_flags
        jsr step
        jmp system_irq

step    +melody_loop loop_left, 600

loop_left !word 600

!source "melody.inc"
