; Main loops that wait in ways the machine must not run a stretch at a time,
; or must run a stretch at a time exactly as one round after another: each
; subtune waits in a loop of its own and writes voice 2's frequency when
; the loop ends; a raster interrupt of its own at line 100 plays the melody
; on voice 1 and changes what some of the loops read.
;   1: timer 2's high byte read until 0, then back
;   2: $FF1E, the horizontal position, compared until it passes $40
;   3: a counter that the interrupt moves on, against a copy in memory
;   4: an immediate operand that the interrupt rewrites (code that changes)
;   5: $C6, the key the KERNAL holds, then $FF08 and $FD30 while Space is held
;   6: the raster line against a line in the zero page that the interrupt moves
;   7: a jump into the I/O area
; InitAddress 100D, no play address, SubTunes 7, a key press of Space.
!source "ted.inc"
!source "irq.inc"
+entry_points init

init    sta which
        +hook_irq irq
        +raster_irq 100
        jsr melody_start
        lda #$38                ; voice 2 too
        sta sound
        cli
        lda which
        asl
        tax
        lda loops+1,x
        pha
        lda loops,x
        pha
        rts

loops   !word timer-1, column-1, counter-1, rewrite-1, keys-1, line-1, io-1

timer   lda timer2_hi
        bne timer
        lda timer2_lo
        sta voice2_lo
-       lda timer2_hi
        beq -
        jmp timer

column  lda $ff1e
        cmp #$40
        bcc column
        lda raster_line
        sta voice2_lo
-       lda $ff1e
        cmp #$40
        bcs -
        jmp column

counter lda ticks
        cmp seen
        beq counter
        sta seen
        and #$7f
        sta voice2_lo
        jmp counter

rewrite lda #0
        beq rewrite
        inc voice2_lo
        lda #0
        sta rewrite+1
        jmp rewrite

keys    lda key_held
        cmp #$40
        beq keys
        sta voice2_lo
        +select_key_groups $7f
        sta key_latch
-       lda key_latch
        cmp #$ff
        bne -
        lda key_groups
        sta voice2_lo
        jmp keys

line    lda raster_line
        cmp target
        bne line
        sta voice2_lo
        jmp line

io      jmp $fd40

irq     +acknowledge irq_source_raster
        inc ticks
        lda ticks
        and #$0f
        bne +
        lda #1
        sta rewrite+1
+       lda target
        clc
        adc #37
        sta target
        jsr step
        jmp kernal_irq_exit

step    +melody_loop left, 300

which   !byte 0
ticks   !byte 0
seen    !byte 0
left    !word 300
target  = $fa

!source "melody.inc"
