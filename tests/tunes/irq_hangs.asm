; The tenth raster interrupt never returns. InitAddress 100D, no play address.
!source "ted.inc"
!source "irq.inc"
+entry_points init

init    +hook_irq irq
        jsr melody_start
        cli
        rts                     ; the system's raster interrupt calls irq

irq     dec calls_left
        bne +
-       jmp -
+       jsr melody_step
        jmp system_irq

calls_left !byte 10

!source "melody.inc"
