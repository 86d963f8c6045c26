; The main program runs into BRK once it has set up the music on its own
; raster interrupt: the KERNAL sends the BRK to the monitor, which waits with
; interrupts on, and the music goes on. A sweep of 50 interrupts (1 second),
; then a loop of 300 (6 seconds): it loops after 7 seconds.
; InitAddress 100D, no play address.
!source "ted.inc"
!source "irq.inc"
+entry_points init

init    +melody_on_raster irq, $40
        brk
        !byte 0

irq     +acknowledge irq_source_raster
        jsr step
        jmp system_irq

step    +intro_sweep intro_left, 2
        +melody_loop loop_left, 300

intro_left !byte 50
loop_left  !word 300

!source "melody.inc"
