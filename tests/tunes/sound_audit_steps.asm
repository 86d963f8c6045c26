; Two steps of the output at cycles apart: init sets D/A mode with both
; voices on at volume 8, waits some 145 ms in a loop, sets volume 0 and
; returns. The render shows each step where its write was made.
; InitAddress 100D, PlayAddress 0.
!source "ted.inc"
+entry_points init

init    lda #$b8                ; D/A mode, voices 1 and 2 on, volume 8
        sta sound
        ldy #100
--      ldx #0
-       dex
        bne -
        dey
        bne --
        lda #$b0                ; volume 0
        sta sound
        rts
