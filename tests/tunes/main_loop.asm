; A stand-alone program: init switches the ROM off and never returns; its
; main loop waits for raster line 128 and plays a step once a frame. A sweep
; of 100 frames (2 seconds), then a loop of 300 frames (6 seconds): it loops
; after 8 seconds. InitAddress 100D, no play address.
!source "ted.inc"
+basic_header
        jmp init

init    sei
        sta $ff3f               ; the RAM over the whole upper half
        jsr melody_start
main    lda $ff1d
        cmp #128
        beq main                ; still on the line of the last step
-       lda $ff1d
        cmp #128
        bne -
        jsr step
        jmp main

step    lda intro_left
        beq loop
        dec intro_left
        asl
        sta voice1_lo           ; the sweep
        rts
loop    +melody_loop loop_left, 300

intro_left !byte 100
loop_left  !word 300

!source "melody.inc"
