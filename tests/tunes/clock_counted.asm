; A main-loop player that times its steps by counting CPU cycles: init
; never returns; with interrupts off it plays a step of the melody, then
; waits in a loop of 22,865 CPU cycles (about 22,920 with the step; the
; outer count in memory, where each frame's state shows it), and the melody
; starts again every 300 steps. The CPU's clock sets the tempo: with
; BASIC's screen on (22,882 CPU cycles a frame) a step takes a frame and
; subtune 1 loops after 300.6 frames, 6.03 seconds; subtune 2 blanks the
; screen ($FF06 = $0B, 34,008 CPU cycles a frame): 4.06 seconds; subtune 3
; sets $FF13 bit 1, the single clock (15,634 a frame with the screen on):
; 8.82 seconds.
; InitAddress 100D, no play address, SubTunes 3.
!source "ted.inc"
+entry_points init

init    sei
        cmp #1
        bcc go                  ; subtune 1: the screen as BASIC left it
        bne +
        lda #$0b                ; subtune 2: the display off
        sta screen_control
        jmp go
+       lda clock_control       ; subtune 3: the single clock
        ora #$02
        sta clock_control
go      jsr melody_start
loop    jsr step
        lda #18                 ; 18 x 1,270 - 1 + 6 cycles
        sta outer
--      ldx #252
-       dex
        bne -
        dec outer
        bne --
        jmp loop

step    +melody_loop left, 300

left    !word 300
outer   !byte 0

!source "melody.inc"
