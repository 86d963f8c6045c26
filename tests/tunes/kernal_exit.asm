; Driven by its own raster interrupt, whose handler ends in the KERNAL: for
; subtune 1 with JMP $FCBE (the exit, which pulls Y, X and A and returns; the
; handler acknowledges the interrupt itself), for subtune 2 with JMP $CE0E
; (the default handler, which acknowledges it and, as with its own, moves
; the compare on to the system's lines 161 and 204: the interrupts come
; twice a frame from the first on). The melody starts again every 300
; interrupts: subtune 1 loops after 6 seconds, subtune 2 after 3.
; InitAddress 100D, no play address, SubTunes 2.
!source "ted.inc"
!source "irq.inc"
+entry_points init

init    sei
        sta subtune
        +set_irq_vector irq
        +raster_irq $40
        jsr melody_start
        cli
        rts

irq     jsr step
        lda subtune
        bne +
        +acknowledge irq_source_raster
        jmp kernal_irq_exit
+       jmp system_irq

step    +melody_loop loop_left, 300

subtune    !byte 0
loop_left  !word 300

!source "melody.inc"
