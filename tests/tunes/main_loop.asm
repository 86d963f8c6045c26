; A stand-alone program: init switches the ROM off and never returns; its
; main loop waits for raster line 128 and plays a step once a frame. A sweep
; of 100 frames (2 seconds), then a loop of 300 frames (6 seconds): it loops
; after 8 seconds. InitAddress 100D, no play address.
!source "ted.inc"
+entry_points init

init    +stand_alone
        jsr melody_start
main    lda raster_line
        cmp #128
        beq main                ; still on the line of the last step
-       lda raster_line
        cmp #128
        bne -
        jsr step
        jmp main

step    +intro_sweep intro_left, 2
        +melody_loop loop_left, 300

intro_left !byte 100
loop_left  !word 300

!source "melody.inc"
