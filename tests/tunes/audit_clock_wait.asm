; Silent until the KERNAL's clock says 100 ticks have passed: the tune's
; handler of the system's raster interrupt chains to the KERNAL's (which
; counts the clock, 6 ticks in 5 frames) and plays nothing until the clock's
; low byte at $A5, $26 after power-on, reaches $26 + 100 (1.67 seconds);
; then a melody that starts again every 300 interrupts, which come twice a
; frame (lines 161 and 204): 3 seconds. The state the run hashes (which
; leaves the clock out) does not change while it waits. It loops after
; 1.67 + 3 seconds.
; InitAddress 100D, no play address.
!source "ted.inc"
!source "irq.inc"
+entry_points init

init    +hook_irq irq
        lda #0
        sta sound
        cli
        rts

irq     lda started
        bne play
        lda clock_low
        cmp #$26 + 100
        bcc +
        inc started
        jsr melody_start
+       jmp system_irq
play    jsr step
        jmp system_irq

step    +melody_loop loop_left, 300

started   !byte 0
loop_left !word 300

!source "melody.inc"
