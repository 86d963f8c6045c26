; A program that plays as BASIC does, through the ROM: init never returns;
; it prints its title with PRIMM, sets VOL 8 and plays eight notes with
; SOUND 1, 25 frames each: each SOUND waits for the note before it to end,
; counted down by the system's interrupt at line 204. After the eighth it
; sets the KERNAL's clock to 0 (SETTIM) and waits, reading it with RDTIM,
; until it has ticked 60 times (6 ticks in 5 frames: 50 frames, the last
; note ending in them),
; then starts again: a loop of 7 x 25 + 50 = 225 frames, 4.51 seconds.
; InitAddress 100D, no play address.
!source "ted.inc"
+entry_points init

init    jsr primm
        !text "DRUX", 0
        ldx #8
        jsr basic_vol
again   lda #0
        sta note
-       lda #0                  ; SOUND 1, the note, 25
        sta sound_voice
        ldx note
        lda notes,x
        sta sound_low
        lda #2
        sta sound_high
        ldy #25
        lda #0
        jsr basic_sound
        inc note
        lda note
        cmp #8
        bne -
        lda #0
        tax
        tay
        jsr settim
-       jsr rdtim
        sta waited              ; as a program that shows the time keeps it
        cmp #60
        bcc -
        jmp again

note    !byte 0
waited  !byte 0
notes   !byte $10, $40, $70, $90, $b0, $90, $70, $40
