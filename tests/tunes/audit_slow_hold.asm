; A slow song paced by timer 2 running free (an interrupt every 65,536
; cycles, 0.0739 s, 3.7 frames), through the system's vector and out by the
; KERNAL's exit: the melody for 200 interrupts (14.8 s), its note held for
; 600 (44.3 s), the melody again for 200 (14.8 s), then the volume off: it
; falls silent after 1,000 interrupts, 73.9 seconds. Subtune 2 holds 600
; interrupts to the end instead: a tone held from 14.8 seconds. Subtune 3
; starts the song again after 1,000 interrupts: it loops after 73.9 seconds.
; InitAddress 100D, no play address, SubTunes 3.
!source "ted.inc"
!source "irq.inc"
+entry_points init

init    sta which
        +hook_irq irq
        lda #irq_source_timer2
        sta irq_enable
        lda #0
        sta timer2_lo
        sta timer2_hi
        jsr melody_start
        cli
-       jmp -

irq     +acknowledge irq_source_timer2
        +count_call calls
        +at_least calls, 1001
        bcs silent
        +at_least calls, 801
        bcs step
        +at_least calls, 201
        bcc step
        lda which
        cmp #1
        bne out
        +at_least calls, 800
        bcc out
        lda #1                  ; subtune 2: the hold goes on for good
        sta calls
        lda #3
        sta calls+1
        jmp out
step    jsr melody_step
        jmp out
silent  lda which
        cmp #2
        beq again
        lda #0
        sta sound
        jmp out
again   lda #1                  ; subtune 3: the song from the start
        sta calls
        lda #0
        sta calls+1
        +restart_melody
        jsr melody_step
out     jmp kernal_irq_exit

which   !byte 0
calls   !word 0

!source "melody.inc"
