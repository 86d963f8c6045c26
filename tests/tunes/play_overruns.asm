; Subtune 1: the fifth play call takes about 25,700 CPU cycles, more than
; the 22,882 of a frame with the screen on, once. Subtune 2: the fifth and the sixth do, twice in a row.
; InitAddress 100D, PlayAddress 1010, SubTunes 2.
!source "ted.inc"
+entry_points init, play

init    sta subtune
        jmp melody_start

play    inc calls
        lda calls
        cmp #5
        beq long
        cmp #6
        bne short
        ldx subtune
        beq short
long    ldy #20
--      ldx #0
-       dex
        bne -
        dey
        bne --
short   jmp melody_step

calls   !byte 0
subtune !byte 0

!source "melody.inc"
