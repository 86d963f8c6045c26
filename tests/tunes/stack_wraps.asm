; Init pushes 256 bytes, which wraps the stack around, and pulls them again;
; it keeps its return address aside meanwhile, and the tune plays well.
; InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    pla
        sta return
        pla
        sta return+1
        ldx #0
-       pha
        dex
        bne -
-       pla
        dex
        bne -
        lda return+1
        pha
        lda return
        pha
        jmp melody_start

play    jmp melody_step

return  !word 0

!source "melody.inc"
