; Driven by timer 1, which reloads every 17784 cycles (a frame); the raster
; interrupt is turned off. InitAddress 100D, no play address.
!source "ted.inc"
+entry_points init

init    sei
        +set_irq_vector irq
        lda #irq_source_timer1  ; timer 1 alone
        sta irq_enable
        lda #<17784
        sta timer1_lo
        lda #>17784
        sta timer1_hi
        jsr melody_start
        cli
        rts

irq     lda #irq_source_timer1
        sta irq_flags
        jsr melody_step
        jmp system_irq

!source "melody.inc"
