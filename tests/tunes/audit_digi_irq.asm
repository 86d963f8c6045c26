; Samples through the volume register in D/A mode from timer 1 at 221
; cycles, about 4 kHz, both voices on: each interrupt writes the next level
; of a wave of 32, from one of eight places in a table of 64, which a
; sequencer moves every 81 interrupts. 250 such steps make the song, 20,250
; interrupts (4,475,250 cycles, 5.05 seconds), then it starts over. The
; interrupts come eleven times as often as snapshots are taken.
; InitAddress 100D, no play address.
!source "ted.inc"
!source "irq.inc"
+entry_points init

init    +hook_irq irq
        +timer1_irq 221
        cli
        rts

irq     +acknowledge irq_source_timer1
        ldx pos
        lda levels,x
        ora #$b0                ; D/A mode, both voices on
        sta sound
        inx
        txa
        and #31
        clc
        adc base
        and #63
        sta pos
        dec ticks
        bne +
        lda #81                 ; the next step
        sta ticks
        inc step
        lda step
        and #7
        asl
        asl
        sta base
        lda step
        cmp #250
        bne +
        lda #0                  ; the song starts over
        sta step
        sta pos
        sta base
+       jmp kernal_irq_exit

pos     !byte 0
base    !byte 0
ticks   !byte 81
step    !byte 0
levels  !byte 4, 5, 6, 6, 7, 7, 8, 8, 8, 8, 8, 7, 7, 6, 6, 5
        !byte 4, 3, 2, 2, 1, 1, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3
        !byte 0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5, 4, 3, 2
        !byte 1, 0, 2, 4, 6, 8, 6, 4, 2, 0, 3, 6, 8, 5, 2, 1
