; Driven by timer 2, which has no reload: the handler starts it again from
; 17,000 at each interrupt, 59 cycles after it came (so the interrupts are
; 17,059 cycles apart), acknowledges it and leaves by its own RTI. A melody
; that starts again every 300 interrupts: the second interrupt (the first
; that finds the melody as it starts each pass) comes at cycle 34,113, the
; tune loops 300 * 17,059 cycles later, at 5.81 seconds.
; Subtune 2 runs the same from timer 3 and leaves through the KERNAL's
; handler (JMP $CE0E).
; InitAddress 100D, no play address, SubTunes 2.
!source "ted.inc"
!source "irq.inc"
+entry_points init

timer_of  !byte timer2_lo - timer1_lo, timer3_lo - timer1_lo
source_of !byte irq_source_timer2, irq_source_timer3

init    sei
        tax
        stx which
        +set_irq_vector irq
        lda source_of,x
        sta irq_enable
        jsr start
        jsr melody_start
        cli
        rts

start   ldx which
        ldy timer_of,x
        lda #<17000
        sta timer1_lo,y
        lda #>17000
        sta timer1_hi,y
        rts

irq     jsr start
        ldx which
        lda source_of,x
        sta irq_flags
        jsr step
        lda which
        bne +
        +return_from_irq
+       jmp system_irq

step    +melody_loop loop_left, 300

which     !byte 0
loop_left !word 300

!source "melody.inc"
