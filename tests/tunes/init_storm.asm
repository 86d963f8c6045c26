; Init turns voice 1 on and then changes the volume every three cycles (an
; INC writes its operand twice) and never returns: a storm of sound writes
; that the machine logs for as long as init runs. InitAddress 100D,
; PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    lda #$1f                ; voice 1 on, volume 15
        sta sound
-       inc sound
        inc sound
        inc sound
        inc sound
        jmp -

play    rts
