; Plays a sample through the volume register in D/A mode, both voices on:
; 32 levels per call for 300 calls (6 seconds), then one level that stays.
; InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    rts

play    +count_call calls
        +at_least calls, 301
        bcs held
        ldx #31
-       lda levels,x
        ora #$B0                ; D/A mode, voice 1 and voice 2 on
        sta sound
        dex
        bpl -
        rts
held    lda #$B8
        sta sound
        rts

calls   !word 0
levels  !byte 0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5, 4, 3, 2
        !byte 1, 0, 2, 4, 6, 8, 6, 4, 2, 0, 3, 6, 8, 5, 2, 1
