; Plays a known sample through the volume register in D/A mode, one level
; per call from a table of 32 (a sine from 0 to 8), both voices on, so that
; the level heard is twice the volume's. The table goes round for ever. Each
; call drops the level to 0 for the few cycles before it writes the next, so
; that the volume changes twice a frame, as a sample played through it does
; (one change a frame is not heard). InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    lda #0
        sta next
        rts

play    lda #$b0                ; D/A mode, both voices on, volume 0
        sta sound
        ldx next
        lda levels,x
        ora #$b0                ; D/A mode, voice 1 on, voice 2 on
        sta sound
        inx
        txa
        and #31
        sta next
        rts

next    !byte 0
; round(4 + 4 sin(2 pi k / 32))
levels  !byte 4, 5, 6, 6, 7, 7, 8, 8, 8, 8, 8, 7, 7, 6, 6, 5
        !byte 4, 3, 2, 2, 1, 1, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3
