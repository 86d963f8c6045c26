; A song that holds a note for 45 seconds and goes on: called once per
; frame, the melody for 250 calls (5 seconds), its note then held for 2,250
; calls (45 seconds), the melody again for 500 calls (10 seconds), and all of
; it over from the start: it loops after 3,000 calls, 60.2 seconds.
; InitAddress 100D, PlayAddress 1010.
!source "ted.inc"
+entry_points init, play

init    jmp melody_start

play    +count_call calls
        +at_least calls, 3001
        bcs again
        +at_least calls, 2501
        bcs step                ; the song goes on
        +at_least calls, 251
        bcs hold
step    jmp melody_step
again   lda #1
        sta calls
        lda #0
        sta calls+1
        +restart_melody
        jmp melody_step
hold    rts                     ; the note stays

calls   !word 0

!source "melody.inc"
