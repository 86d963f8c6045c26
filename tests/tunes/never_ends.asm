; A note per call from a 16-bit shift register, whose sequence repeats only
; after 65,535 calls (nearly 22 minutes): no end within 15 minutes.
; InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    jmp melody_start

play    lsr seed+1
        ror seed
        bcc +
        lda seed+1
        eor #$b4
        sta seed+1
+       lda seed
        sta voice1_lo
        rts

seed    !word 1

!source "melody.inc"
