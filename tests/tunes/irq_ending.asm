; Driven by its own raster interrupt: the melody for 300 interrupts (6
; seconds), then the volume at 0, the counter going on.
; InitAddress 100D, no play address.
!source "ted.inc"
+entry_points init

init    sei
        +set_irq_vector irq
        lda #$80
        sta raster_compare
        lda #irq_source_raster
        sta irq_enable
        jsr melody_start
        cli
        rts

irq     lda #irq_source_raster
        sta irq_flags
        +count_call calls
        +at_least calls, 301
        bcs +
        jsr melody_step
        jmp system_irq
+       lda #0
        sta sound
        jmp system_irq

calls   !word 0

!source "melody.inc"
