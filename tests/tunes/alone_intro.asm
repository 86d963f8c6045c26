; A stand-alone program: init switches the ROM off and never returns; its
; main loop polls the raster and plays a step at lines 40 and 180 of each
; frame. A sweep of 700 steps (7 seconds), then a loop of 6,700 steps (67
; seconds) that starts the melody afresh each time: the tune loops after 74
; seconds. A muted track's position runs on beside it: it starts at 3,000
; and goes back to 0 at the end of each pass, so that the machine first
; repeats a pass late, while the sound repeats from the first pass on; the
; track's work before each step takes up to 320 cycles more or less by its
; position, so that the step's writes come at other places in the frame in
; the first pass than in the next. Subtune 2 has no intro: it loops after
; 67 seconds.
; InitAddress 100D, no play address, SubTunes 2.
!source "ted.inc"
+entry_points init

init    tax
        beq +
        +set_word intro_left, 1 ; subtune 2: no intro
+       +stand_alone
        jsr melody_start
main    lda #0
        sta at
-       ldx at
        lda lines,x
        jsr wait_line
        jsr step                ; X changes
        inc at
        lda at
        cmp #2
        bne -
        jmp main

; Waits for the raster to come to the line in A, from another.
wait_line
        sta line
-       lda raster_line
        cmp line
        beq -
-       lda raster_line
        cmp line
        bne -
        rts

step    +count_call muted
        lda muted               ; the muted track's work, longer or shorter by its position
        and #$3f
        tax
-       dex
        bpl -
        +count_down intro_left
        beq +
        lda intro_left
        sta voice1_lo           ; the sweep
        rts
+       inc intro_left          ; the intro stays over
        +at_least loop_left, 2
        bcs +
        lda #0                  ; the pass ends: the muted track starts again
        sta muted
        sta muted+1
+       +melody_loop loop_left, 6700

lines      !byte 40, 180
at         !byte 0
line       !byte 0
intro_left !word 701
loop_left  !word 6700
muted      !word 3000

!source "melody.inc"
