; The melody for nearly an hour, then the volume at 0 and nothing more, so
; that the machine repeats at once: subtune 1 falls silent after 179,450
; calls (59:59 once per frame), subtune 2 after 179,485 (3599.7 seconds,
; 60:00 rounded). Both suggest a time past the longest the format holds
; below Unlimited. InitAddress 100D, PlayAddress 1010, SubTunes 2.
!source "ted.inc"
+entry_points init, play

init    tax
        lda lengths_lo,x
        sta left
        lda lengths_mid,x
        sta left+1
        lda lengths_hi,x
        sta left+2
        jmp melody_start

play    lda left
        ora left+1
        ora left+2
        beq quiet
        lda left                ; counts the 24-bit word down by one
        bne low
        lda left+1
        bne middle
        dec left+2
middle  dec left+1
low     dec left
        jmp melody_step
quiet   lda #0
        sta sound
        rts

lengths_lo  !byte <179450, <179485
lengths_mid !byte >179450, >179485
lengths_hi  !byte ^179450, ^179485
left        !byte 0, 0, 0

!source "melody.inc"
