; Init takes several seconds before it returns, as a depacker does: it
; copies a page 1132 times (4,078,596 CPU cycles: about 3.6 seconds with
; BASIC's screen on, 22,882 CPU cycles a frame) with the sound off, then
; sets up the melody. Called once per frame, the melody starts again every
; 300 calls (6 seconds): it loops at 3.6 + 6 = 9.6 seconds from the start.
; Subtune 2 has no play address (InitAddress 1013): init works for about
; 5.4 seconds in silence, then hooks the system's raster interrupt and
; returns; the interrupt, twice a frame (lines 161 and 204), plays the same
; melody: it loops at 5.4 + 3 seconds.
; InitAddress 100D, PlayAddress 1010 (subtune 1); InitAddress 1013 (2).
!source "ted.inc"
!source "irq.inc"
+entry_points init, play
        jmp init_own

init    ldx #<1132
        ldy #>1132
        jsr depack
        jmp melody_start

init_own
        sei
        ldx #<1723
        ldy #>1723
        jsr depack
        +set_irq_vector irq
        jsr melody_start
        cli
        rts

; Copies the page at $2000 to $2100, X + 256 * Y times: 3603 CPU cycles each.
depack  stx left
        sty left+1
--      ldy #0
-       lda $2000,y
        sta $2100,y
        iny
        bne -
        +count_down left
        bne --
        rts

irq     jsr play
        jmp system_irq

play    +melody_loop loop_left, 300

left      !word 0
loop_left !word 300

!source "melody.inc"

        * = $2000
!fill 256, $aa
