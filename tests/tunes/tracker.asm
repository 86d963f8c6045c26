; A tracker-like song, called once per frame: a phrase of 380 calls (7.6
; seconds) four times, a section of 300 calls and one of 250, then the song
; starts again: it loops after 2070 calls (41.5 seconds). The phrase repeats
; its own sound three times and more before the song moves on.
; Subtune 1 repeats the whole machine at the loop; subtune 2 also counts its
; calls in 24 bits, so that only its sound repeats.
; InitAddress 100D, PlayAddress 1010, SubTunes 2.
!source "ted.inc"
+entry_points init, play

init    sta counting
        jsr melody_start
        lda #0
        sta section
        sta pos
        sta pos+1
        rts

play    +count_call_24_if counting, ticks
        ldx section
        lda kinds,x
        beq phrase
        cmp #1
        beq verse
        lda pos                 ; the last section: a note every other call
        lsr
        and #$1f
        ora #$c0
        jmp note
verse   lda pos                 ; a note every eight calls
        lsr
        lsr
        lsr
        and #$0f
        ora #$80
        jmp note
phrase  lda pos                 ; a note every four calls
        lsr
        lsr
        and #$3f
note    sta voice1_lo
        +count_call pos
        lda pos
        cmp lengths_lo,x
        lda pos+1
        sbc lengths_hi,x
        bcc +
        lda #0
        sta pos
        sta pos+1
        inx
        cpx #6
        bne ++
        ldx #0
++      stx section
+       rts

kinds      !byte 0, 0, 0, 0, 1, 2
lengths_lo !byte <380, <380, <380, <380, <300, <250
lengths_hi !byte >380, >380, >380, >380, >300, >250
section    !byte 0
pos        !word 0
counting   !byte 0
ticks      !byte 0, 0, 0

!source "melody.inc"
