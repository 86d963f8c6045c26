; A program that times its notes by the KERNAL's clock: init never returns;
; with the ROM and the system's raster interrupt left on, and interrupts
; enabled as BASIC's SYS leaves them (it never sets or clears I), its main loop
; waits for the clock's low byte at $A5 to change and plays a step each
; time: once a frame, as the extra tick of every fifth frame comes in the
; same interrupt as the frame's own. A sweep of 150 frames (3 seconds),
; then a melody that starts again every 250 frames (5 seconds): it loops
; after 8 seconds.
; InitAddress 100D, no play address.
!source "ted.inc"
+entry_points init

init    jsr melody_start
        lda clock_low
main    cmp clock_low
        beq main
        lda clock_low
        pha
        jsr step
        pla
        jmp main

step    +intro_sweep intro_left, 1
        +melody_loop loop_left, 250

intro_left !byte 150
loop_left  !word 250

!source "melody.inc"
