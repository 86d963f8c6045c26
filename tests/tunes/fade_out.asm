; The melody at full volume for 100 calls, then one step softer every 50
; calls: the volume reaches 0 at call 450 (9 seconds); the counter goes on.
; InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    jmp melody_start

play    +count_call calls
        +at_least calls, 100
        bcc +
        dec fade_delay
        bpl +
        lda #49
        sta fade_delay
        lda volume
        beq +
        dec volume
+       lda volume
        ora #$10                ; voice 1 on
        sta sound
        jmp melody_step

calls      !word 0
volume     !byte 8
fade_delay !byte 0

!source "melody.inc"
