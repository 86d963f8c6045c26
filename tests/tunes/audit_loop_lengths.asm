; Loops at the edges of the search, each counting its calls in 24 bits so
; that only its sound repeats, called once per frame: the melody starts
; again every 50 calls (1.003 seconds, subtune 1), every 49 calls (0.983
; seconds, below the shortest loop of a second: subtune 2), every 100 calls
; (2.0 seconds, subtune 3), every 22350 calls (7:28.2, subtune 4: two passes
; fit within the 15 minutes searched), and, without the counter, every 25
; calls (0.5 seconds: the whole state repeats, subtune 5), and every 44800
; calls (14:58.5, just within the 15 minutes searched, subtune 6), without
; the counter.
; InitAddress 100D, PlayAddress 1010, SubTunes 6.
!source "ted.inc"
+entry_points init, play

init    tax
        lda lengths_lo,x
        sta length
        sta left
        lda lengths_hi,x
        sta length+1
        sta left+1
        lda counts,x
        sta counting
        jmp melody_start

play    +count_call_24_if counting, ticks
        +count_down left
        bne +
        +copy_word length, left
        +restart_melody
        sta step
        sta step+1
        +set_high_bits voice1_hi, 2 ; as melody_start left them
        rts
+       inc step                ; a slow sweep of the note's high bits, with a
        bne +                   ; period of its own (1024 calls) that no loop
        inc step+1              ; here is a multiple of
        lda step+1
        clc
        adc #2
        and #3
        sta high_bits
        +set_high_bits_from voice1_hi, high_bits
+       jmp melody_step

lengths_lo !byte <50, <49, <100, <22350, <25, <44800
lengths_hi !byte >50, >49, >100, >22350, >25, >44800
counts     !byte 1, 1, 1, 1, 0, 0
length     !word 0
left       !word 0
counting   !byte 0
step       !word 0
high_bits  !byte 0
ticks      !byte 0, 0, 0

!source "melody.inc"
