; Driven by timer 1 alone at 2216 cycles, eight interrupts a frame, as a
; tune at eight times the frame speed that runs from its own interrupt. Each
; interrupt plays a step of a melody that starts again every 2401
; interrupts, an odd number: it loops after 2401 * 2216 cycles, 6.0 seconds.
; InitAddress 100D, no play address.
!source "ted.inc"
+entry_points init

init    sei
        +set_irq_vector irq
        lda #irq_source_timer1
        sta irq_enable
        lda #<2216
        sta timer1_lo
        lda #>2216
        sta timer1_hi
        jsr melody_start
        cli
        rts

irq     lda #irq_source_timer1
        sta irq_flags
        jsr step
        jmp $fcbe

step    +melody_loop loop_left, 2401

loop_left !word 2401

!source "melody.inc"
