; A player that shares the interrupt with the system: timer 2, started
; again from 8867 cycles by each of its interrupts, plays a step of a melody
; on every interrupt, starting again every 600 (about 6.0 seconds), while
; the system's raster interrupt stays on. The handler reads $FF09,
; acknowledges only its own source and goes on into the KERNAL's handler
; (JMP $CE0E), which serves the raster interrupt and counts the clock at
; $A3-$A5. (Timer 1 would not do: the KERNAL's handler takes a timer 1 flag
; that comes on while it runs, enabled, for the cassette's time-out.)
; InitAddress 100D, no play address.
!source "ted.inc"
!source "irq.inc"
+entry_points init

init    +hook_irq irq
        +acknowledge irq_source_timer2
        lda irq_enable
        ora #irq_source_timer2
        sta irq_enable
        +set_word timer2_lo, 8867
        jsr melody_start
        cli
        rts

irq     lda irq_flags
        and #irq_source_timer2
        beq +
        sta irq_flags           ; only timer 2's flag
        +set_word timer2_lo, 8867
        jsr step
+       jmp system_irq

step    +melody_loop loop_left, 600

loop_left !word 600

!source "melody.inc"
