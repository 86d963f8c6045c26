; Twice a frame from the raster alone: the handler moves the compare between
; line 10 and line 266 (bit 8 of the line in bit 0 of $FF0A) at each
; interrupt, and plays a step of a melody at each: steps 256 and 56 lines
; apart, each note six steps (three frames) long. The melody starts again
; every 601 steps, an odd number: each pass starts on the other line, a
; third of a frame off, and the tune loops after 300.5 frames, 6.03 seconds
; (the whole machine repeats only after two passes).
; InitAddress 100D, no play address.
!source "ted.inc"
!source "irq.inc"
+entry_points init

init    +melody_on_raster irq, 10
        rts

irq     +acknowledge irq_source_raster
        lda irq_enable
        eor #$01                ; line 10 <-> line 266
        sta irq_enable
        jsr step
        jmp kernal_irq_exit

step    +melody_loop loop_left, 601

loop_left !word 601

!source "melody.inc"
