; Init sets a tone and play never changes it: one held tone from the start.
; InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    jsr melody_start
        lda #$40
        sta voice1_lo
        rts

play    inc calls
        rts

calls   !byte 0

!source "melody.inc"
