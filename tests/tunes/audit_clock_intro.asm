; A main-loop player paced by the KERNAL's clock: init never returns; its
; loop waits, with interrupts on, for the low byte of the clock at $A5 to
; change and plays a step when it does. The clock ticks 6 times in 5 frames,
; from the system's interrupt of line 204, but the sixth tick comes in the
; same interrupt as the fifth: a step a frame. A sweep of 300 steps (6.0
; seconds), then a loop of 1,200 steps (24.1 seconds) that starts the
; melody afresh each time, voice 2 sweeping through it: the tune loops after
; 30.1 seconds, from 6.0 on.
; InitAddress 100D, no play address.
!source "ted.inc"
+entry_points init

init    jsr melody_start
        lda #$38                ; voice 2 too
        sta sound
        cli
main    lda clock_low
-       cmp clock_low
        beq -
        jsr step
        jmp main

step    +count_down intro_left
        beq +
        lda intro_left
        sta voice1_lo           ; the sweep
        rts
+       inc intro_left          ; the intro stays over
        lda loop_left
        sta voice2_lo
        +melody_loop loop_left, 1200

intro_left !word 301
loop_left  !word 1200

!source "melody.inc"
