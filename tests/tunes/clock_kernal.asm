; Paced by the KERNAL's clock through the system's interrupt: the tune's
; handler of the system's raster interrupt (lines 161 and 204; it goes on
; into the KERNAL's handler at $CE0E) plays a step for every tick of the
; clock since the last, taking the ticks out of the clock's low byte at
; $A5. On PAL the clock ticks 6 times in 5 frames, so the melody, which
; starts again every 300 ticks, loops after 250 frames: 5.01 seconds (6.02
; at a tick a frame).
; InitAddress 100D, no play address.
!source "ted.inc"
!source "irq.inc"
+entry_points init

init    +hook_irq irq
        lda #0
        sta clock_low
        jsr melody_start
        cli
        rts

irq     lda clock_low
        beq +
        dec clock_low
        jsr step
        jmp irq
+       jmp system_irq

step    +melody_loop left, 300

left    !word 300

!source "melody.inc"
