; A loader as a trackmo's driver has one: it asks the serial bus for drive 8
; (LISTEN, SECOND, UNLSN, then READST) and, with no drive answering (bit 7
; of the status), goes on with what it has: it moves the player from where
; it was packed to $3000 and, with interrupts off, polls the raster for line
; $C0 and calls the player once a frame. The melody starts again every 300
; calls: it loops after 300 frames, 6.02 seconds.
; InitAddress 100D, no play address.
!source "ted.inc"
+entry_points init

init    lda #8
        jsr listen
        lda #$6f
        jsr second
        jsr unlisten
        jsr read_status
        bpl *                   ; a drive answered: nothing here to load
        ldx #0
-       lda packed,x
        sta $3000,x
        lda packed+$100,x
        sta $3100,x
        inx
        bne -
        sei
        jsr melody_start
main    lda raster_line
        cmp #$c0
        bne main
        jsr play
-       lda raster_line
        cmp #$c0
        beq -
        jmp main

packed
!pseudopc $3000 {
play    +melody_loop left, 300
left    !word 300
!source "melody.inc"
}
