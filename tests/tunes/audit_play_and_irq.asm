; A tune with a play address that does nothing (an RTS, as a conversion
; that named the wrong routine gives), whose init starts its own timer 1
; interrupt at 8867 cycles through $0314: the interrupts play a step of a
; melody that starts again every 600 of them, 6.0 seconds, drifting against
; the play calls once a frame. Subtune 2 plays the melody on the system's
; raster interrupt instead, which init turns on with its own line (100).
; InitAddress 100D, PlayAddress 1010, SubTunes 2.
!source "ted.inc"
!source "irq.inc"
+entry_points init
        rts
        nop
        nop

init    sei
        tax
        +set_irq_vector irq
        cpx #1
        beq +
        +timer1_irq 8867
        jmp melody_start
+       +raster_irq 100
        jmp melody_start

irq     lda irq_flags
        sta irq_flags
        jsr step
        jmp kernal_irq_exit

step    +melody_loop loop_left, 600

loop_left !word 600

!source "melody.inc"
