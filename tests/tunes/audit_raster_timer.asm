; Twice a frame from two sources: the tune's own raster interrupt on line 0
; plays a step of a melody on voice 1 and starts timer 2 (which has no
; reload) from 8,892 cycles; timer 2's interrupt, half a frame later, plays
; a bass note on voice 2 by the melody's place in its loop. The melody
; starts again every 350 steps: the tune loops after 350 frames, 7.0
; seconds. The handler tells
; the two apart by $FF09 and acknowledges each.
; InitAddress 100D, no play address.
!source "ted.inc"
+entry_points init

init    sei
        +set_irq_vector irq
        lda #0
        sta raster_compare
        lda #irq_source_raster | $10
        sta irq_enable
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
        lda #<8892
        sta $ff02
        lda #>8892
        sta $ff03
        jsr step
        jmp $fcbe
timer   lda #$10
        sta irq_flags
        lda loop_left           ; the bass follows voice 1's place in the song
        lsr
        lsr
        lsr
        and #$0f
        tax
        lda bass,x
        sta voice2_lo
        jmp $fcbe

step    +melody_loop loop_left, 350

loop_left !word 350
bass      !byte $20, $28, $30, $38, $40, $48, $50, $58, $60, $58, $50, $48, $40, $38, $30, $28

!source "melody.inc"
