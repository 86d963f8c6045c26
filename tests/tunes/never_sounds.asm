; Sets the volume with both voices off and changes frequencies only.
; InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    lda #$0f                ; volume 15, no voice on
        sta sound
        rts

play    inc voice1_lo
        rts
