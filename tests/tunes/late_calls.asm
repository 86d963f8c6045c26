; Play routines that run past their slot, called four times a frame (every
; 4,433 cycles), with the CPU on the single clock. Subtune 1 takes about 5,070 cycles at every third call, so
; that the call after it starts late, and the rest of its calls come on
; time: no slot is lost, and its loop of 1,203 calls takes 1,203 slots, 6.0
; seconds. Subtune 2 takes about 19,100 cycles at every call, longer than a
; frame: each call starts as the one before returns, and its loop of 370
; calls takes about 370 x 19,100 cycles, 8.0 seconds.
; InitAddress 100D, PlayAddress 1010, FrameSpeed 4x, SubTunes 2.
!source "ted.inc"
+entry_points init, play

init    sta subtune
        +cpu_on_single_clock
        jmp melody_start

play    lda subtune
        bne slow
        dec third
        bne loop
        lda #3
        sta third
        +busy_wait 4, 250
        jmp loop
slow    +busy_wait 15, 253
        +melody_loop slow_left, 370
loop    +melody_loop loop_left, 1203

subtune    !byte 0
third      !byte 3
loop_left  !word 1203
slow_left  !word 370

!source "melody.inc"
