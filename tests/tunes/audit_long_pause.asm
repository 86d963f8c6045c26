; A song with a pause of 15 seconds in it: the melody for 500 calls (10
; seconds), silence (volume 0) for 750 calls (15 seconds), the melody for
; 500 calls again, then the song starts over: it loops after 1750 calls,
; 35 seconds. Subtune 2 also counts its calls in 24 bits, so that only its
; sound repeats. Subtune 3 pauses with the volume up and both voices off.
; InitAddress 100D, PlayAddress 1010, SubTunes 3.
!source "ted.inc"
+entry_points init, play

init    sta which
        jmp melody_start

play    lda which
        cmp #1
        bne +
        +count_call_24 ticks
+       +count_call pos
        +at_least pos, 1751
        bcc +
        lda #1                  ; the song starts over
        sta pos
        lda #0
        sta pos+1
        sta melody_note
        sta melody_delay
+       +at_least pos, 501
        bcc playing
        +at_least pos, 1251
        bcs playing
        lda which               ; the pause
        cmp #2
        beq +
        lda #0
        sta sound
        rts
+       lda #$08                ; volume 8, no voice
        sta sound
        rts
playing lda #$18
        sta sound
        jmp melody_step

which   !byte 0
pos     !word 0
ticks   !byte 0, 0, 0

!source "melody.inc"
