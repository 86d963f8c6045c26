; Speech through the volume register from the play routine: each call plays
; 16 levels in D/A mode from the next of 25 chunks of a table, every chunk
; ending on the same level, so that the registers are the same at the start
; of every call; the chunks play over and over, a loop of 25 calls (0.5
; seconds). A sequencer changes the table's order every 25 calls through a
; list of 10: the tune loops after 250 calls, 5.0 seconds.
; InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    lda #0
        sta chunk
        sta order
        rts

play    ldx order
        lda chunk
        clc
        adc starts,x            ; this pass's first chunk
        cmp #25
        bcc +
        sbc #25
+       asl
        asl
        asl
        asl
        tax
        ldy #15
-       lda levels,x
        ora #$b0                ; D/A mode, both voices on
        sta sound
        inx
        dey
        bpl -
        inc chunk
        lda chunk
        cmp #25
        bne +
        lda #0
        sta chunk
        inc order
        lda order
        cmp #10
        bne +
        lda #0
        sta order
+       rts

chunk   !byte 0
order   !byte 0
starts  !byte 0, 7, 3, 12, 20, 5, 16, 9, 1, 14
levels
!for c, 0, 24 {
        !for i, 0, 14 { !byte (c * 7 + i * 3) % 9 }
        !byte 4
}
