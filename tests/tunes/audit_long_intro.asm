; An intro much longer than the loop: 3000 calls (60 seconds) of notes that
; never repeat in a pattern, then a melody that starts again every 500
; calls (10 seconds): the tune loops after 70 seconds. Subtune 2 also counts
; its calls in 24 bits, so that only its sound repeats.
; InitAddress 100D, PlayAddress 1010, SubTunes 2.
!source "ted.inc"
+entry_points init, play

init    sta counting
        jmp melody_start

play    +count_call_24_if counting, ticks
        lda intro_left
        ora intro_left+1
        beq loop
        lda intro_left          ; a new note every 4 calls, from a sequence
        and #3                  ; that does not repeat within the intro
        bne ++
        lda seed                ; seed = seed * 5 + 17 (mod 256), high note bits
        asl
        asl
        clc
        adc seed
        adc #17
        sta seed
        sta voice1_lo
        inc seed_high
        lda seed_high
        and #3
        sta voice1_hi_bits
        +set_high_bits_from voice1_hi, voice1_hi_bits
++      lda intro_left
        bne +
        dec intro_left+1
+       dec intro_left
        rts
loop    +melody_loop loop_left, 500

counting       !byte 0
ticks          !byte 0, 0, 0
intro_left     !word 3000
loop_left      !word 500
seed           !byte 0
seed_high      !byte 0
voice1_hi_bits !byte 0

!source "melody.inc"
