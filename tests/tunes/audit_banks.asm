; Music data under the ROM: the notes lie at $C000, where the ROM is
; selected while the tune runs (its code is below $8000). Subtune 1 reads
; them through the KERNAL's RAM routine at $04A5 (SEI, RAM selected, LDA
; ($3B),Y, ROM selected, CLI, RTS), subtune 2 selects the RAM itself with
; $FF3F and the ROM again with $FF3E around its read, subtune 3 through the
; routine at $0494 (LDA ($00),Y with the RAM selected, after saving A at
; $049C). A note of 225 every 4 calls: the song starts again every 900
; calls, 18 seconds. Read with the ROM selected, $C000 would give the
; ROM's bytes, not the notes.
; InitAddress 100D, PlayAddress 1010, SubTunes 3.
!source "ted.inc"
+entry_points init, play

init    sta which
        lda #$18
        sta sound
        lda #0
        sta note
        sta delay
        rts

play    dec delay
        bpl done
        lda #3
        sta delay
        ldy note
        lda which
        beq kernal
        cmp #1
        beq own
        lda #<notes
        sta $00
        lda #>notes
        sta $01
        lda #0
        jsr $0494
        jmp write
own     sta ram_on
        lda notes,y
        sta rom_on
        jmp write
kernal  lda #<notes
        sta $3b
        lda #>notes
        sta $3c
        jsr $04a5
write   sta voice1_lo
        iny
        cpy #225
        bne +
        ldy #0
+       sty note
done    rts

which   !byte 0
note    !byte 0
delay   !byte 0

        * = $c000
notes
!for i, 0, 224 { !byte (i * 113 + 7) & $ff }
