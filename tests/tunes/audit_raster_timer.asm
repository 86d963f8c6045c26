; Twice a frame from two sources: the tune's own raster interrupt on line 0
; plays a step of a melody on voice 1 and starts timer 2 (which has no
; reload) from 8,892 cycles; timer 2's interrupt, half a frame later, plays
; a bass note on voice 2 by the melody's place in its loop. The melody
; starts again every 350 steps: the tune loops after 350 frames, 7.0
; seconds. The handler tells
; the two apart by $FF09 and acknowledges each.
; InitAddress 100D, no play address.
!source "ted.inc"
!source "irq.inc"
+entry_points init

init    +hook_irq irq
        +raster_irq 0, irq_source_raster | irq_source_timer2
        jsr melody_start
        lda #$38                ; both voices on, volume 8
        sta sound
        +set_high_bits voice2_hi, 1
        cli
        rts

irq     lda irq_flags
        and #irq_source_raster
        beq timer
        sta irq_flags
        +set_word timer2_lo, 8892       ; starts timer 2
        jsr step
        jmp kernal_irq_exit
timer   +acknowledge irq_source_timer2
        lda loop_left           ; the bass follows voice 1's place in the song
        lsr
        lsr
        lsr
        and #$0f
        tax
        lda bass,x
        sta voice2_lo
        jmp kernal_irq_exit

step    +melody_loop loop_left, 350

loop_left !word 350
bass      !byte $20, $28, $30, $38, $40, $48, $50, $58, $60, $58, $50, $48, $40, $38, $30, $28

!source "melody.inc"
