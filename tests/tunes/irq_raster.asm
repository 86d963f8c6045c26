; Driven by its own raster interrupt through $0314: init hooks the vector,
; sets the compare line and returns; the handler acknowledges, plays, and
; ends in the system's handler at $CE0E. InitAddress 100D, no play address.
!source "ted.inc"
!source "irq.inc"
+entry_points init

init    +melody_on_raster irq, $40 ; the raster alone, on line $40
        rts

irq     +acknowledge irq_source_raster
        jsr melody_step
        jmp system_irq

!source "melody.inc"
