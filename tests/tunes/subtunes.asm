; Three subtunes of different lengths, each a melody started afresh every
; 300 calls: subtune 1 falls silent after 200 calls (4 seconds), subtune 2
; after 350 (7 seconds), subtune 3 never and loops at call 301 (6 seconds).
; InitAddress 100D, PlayAddress 1010, SubTunes 3.
!source "ted.inc"
+entry_points init, play

init    tax
        lda lengths_lo,x
        sta left
        lda lengths_hi,x
        sta left+1
        jmp melody_start

play    lda left
        ora left+1
        beq loop                ; subtune 3: no end
        +count_down left
        bne loop
        lda #0
        sta sound
        rts
loop    +melody_loop loop_left, 300

lengths_lo !byte <200, <350, 0
lengths_hi !byte >200, >350, 0
left       !word 0
loop_left  !word 300

!source "melody.inc"
