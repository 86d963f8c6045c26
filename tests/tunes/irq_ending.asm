; Driven by its own raster interrupt: the melody for 300 interrupts (6
; seconds), then the volume at 0, the counter going on.
; InitAddress 100D, no play address.
!source "ted.inc"
!source "irq.inc"
+entry_points init

init    +melody_on_raster irq, $80
        rts

irq     +acknowledge irq_source_raster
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
