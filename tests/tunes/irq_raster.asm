; Driven by its own raster interrupt through $0314: init hooks the vector,
; sets the compare line and returns; the handler acknowledges, plays, and
; ends in the system's handler at $CE0E. InitAddress 100D, no play address.
!source "ted.inc"
+entry_points init

init    sei
        +set_irq_vector irq
        lda #$40
        sta raster_compare
        lda #irq_source_raster  ; the raster alone, on line $40
        sta irq_enable
        jsr melody_start
        cli
        rts

irq     lda #irq_source_raster
        sta irq_flags
        jsr melody_step
        jmp system_irq

!source "melody.inc"
