; BRK in other places, with the music on the tune's own raster interrupt
; (line 64), a melody that starts again every 300 interrupts (6 seconds):
; - subtune 1: the handler runs into BRK at its 150th interrupt (3 seconds):
;   the KERNAL sends it to the monitor, from which the interrupt never
;   returns;
; - subtune 2: with the ROM off and its own vector at $FFFE, the main
;   program runs into BRK after a wait of 1.86 seconds; the CPU takes it
;   through $FFFE into the tune's handler, which does not look at the B bit
;   and plays an extra step; the RTI goes on after the BRK's padding byte,
;   into a wait that never ends. The extra step puts the first pass a step
;   ahead: the sound repeats from the BRK on, and loops at 1.86 + 6 seconds;
; - subtune 3: init runs into BRK before it has hooked the interrupt.
; InitAddress 100D, no play address, SubTunes 3.
!source "ted.inc"
!source "irq.inc"
+entry_points init

init    sei
        sta which
        cmp #2
        bne +
        brk
        !byte 0
+       cmp #1
        bne +
        sta ram_on
        +set_word cpu_irq_vector, own_irq
+       +set_irq_vector irq
        +raster_irq $40
        jsr melody_start
        cli
        lda which
        cmp #1
        beq +
        rts
+       ldx #0                  ; subtune 2: a wait of 5 * 329,000 cycles
        ldy #0
        lda #5
-       dex
        bne -
        dey
        bne -
        sec
        sbc #1
        bne -
        brk
        !byte 0
-       jmp -

own_irq +save_registers
irq     +acknowledge irq_source_raster
        jsr step
        lda which
        bne +
        +count_call count
        +at_least count, 150
        bcc +
        brk
        !byte 0
+       lda which
        cmp #1
        beq +
        jmp kernal_irq_exit
+       +return_from_irq        ; the ROM is off: the tune's own exit

step    +melody_loop loop_left, 300

which     !byte 0
count     !word 0
loop_left !word 300

!source "melody.inc"
