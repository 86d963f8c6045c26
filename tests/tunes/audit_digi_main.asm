; A stand-alone sample player: init never returns; with interrupts off, its
; main loop plays a sample through the volume register in D/A mode, one
; level every 120 cycles (a fixed count of cycles per level), 64 levels of
; a table, over and over. Subtune 1 plays 24,000 levels (2,880,000 CPU
; cycles: 2.52 seconds with BASIC's screen on, 22,882 CPU cycles a frame)
; and then leaves the volume at 0; subtune 2 plays the sample, then as long
; a rest (volume 0) and starts again: a loop of 5.05 seconds.
; InitAddress 100D, no play address, SubTunes 2.
!source "ted.inc"
+entry_points init

init    sei
        sta which
again   +set_word left, 24000
        ldx #0
level   lda levels,x            ; 120 cycles a level
        ora #$b0
        sta sound
        inx
        txa
        and #63
        tax
        ldy #18
-       dey
        bne -
        nop
        +count_down left
        bne level
        lda #0
        sta sound
        lda which
        beq *
        +set_word left, 24000   ; the rest, as long as the sample
rest    ldy #19
-       dey
        bne -
        nop
        nop
        nop
        +count_down left
        bne rest
        jmp again

which   !byte 0
left    !word 0
levels
!for i, 0, 63 { !byte (i * 5) % 9 }
