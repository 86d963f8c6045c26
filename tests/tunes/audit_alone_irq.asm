; A stand-alone program: init switches the ROM off, points the CPU's own
; vector at $FFFE to its raster handler (line 200) and never returns; its
; main loop polls a flag that nothing sets, so that the interrupt catches it
; at any of its instructions. The handler plays a melody that starts again
; every 350 interrupts: the tune loops after 7 seconds.
; InitAddress 100D, no play address.
!source "ted.inc"
!source "irq.inc"
+entry_points init

init    +stand_alone
        +set_word cpu_irq_vector, irq
        +raster_irq 200
        jsr melody_start
        cli
main    lda flag
        beq main
        inc flag+1
        jmp main

irq     pha
        txa
        pha
        +acknowledge irq_source_raster
        jsr step
        pla
        tax
        pla
        rti

step    +melody_loop loop_left, 350

flag      !byte 0, 0
loop_left !word 350

!source "melody.inc"
