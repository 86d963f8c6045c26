; Driven by timer 1, which reloads every 17784 cycles (a frame); the raster
; interrupt is turned off. InitAddress 100D, no play address.
!source "ted.inc"
!source "irq.inc"
+entry_points init

init    +melody_on_timer1 irq, 17784 ; timer 1 alone
        rts

irq     +acknowledge irq_source_timer1
        jsr melody_step
        jmp system_irq

!source "melody.inc"
