; A player that shares the interrupt with the system: timer 1 at 8867
; cycles plays a step of a melody on every interrupt, starting again every
; 600 (6.0 seconds), while the system's raster interrupt stays on. The
; handler reads $FF09, acknowledges only its own source and goes on into
; the KERNAL's handler (JMP $CE0E), which serves the raster interrupt and
; counts the clock at $A3-$A5.
; InitAddress 100D, no play address.
!source "ted.inc"
!source "irq.inc"
+entry_points init

init    +hook_irq irq
        lda irq_enable
        ora #irq_source_timer1
        sta irq_enable
        +start_timer1 8867
        jsr melody_start
        cli
        rts

irq     lda irq_flags
        and #irq_source_timer1
        beq +
        sta irq_flags           ; only timer 1's flag
        jsr step
+       jmp system_irq

step    +melody_loop loop_left, 600

loop_left !word 600

!source "melody.inc"
