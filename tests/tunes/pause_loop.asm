; The melody for 200 calls (4 seconds), then a pause of 255 calls (5.1
; seconds), over and over, called once per frame: a loop of 455 calls, 9.1
; seconds. It counts its calls in 24 bits, so that only its sound repeats.
; InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    jmp melody_start

play    +count_call_24 ticks
        lda loop_left+1         ; 456 calls left down to 256: the melody
        bne playing
        lda #0                  ; the pause: volume 0
        sta sound
        jmp step
playing lda #$18                ; voice 1 on, volume 8
        sta sound
step    +melody_loop loop_left, 455

ticks      !byte 0, 0, 0
loop_left  !word 455

!source "melody.inc"
