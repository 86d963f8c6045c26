; Init waits for any key of the keyboard matrix (every group selected at
; $FD30), then scans the groups one at a time for the keys 1 (group 7, bit
; 0), 2 (group 7, bit 3) and 3 (group 1, bit 0), whatever subtune it is
; called for, and picks its song by the key: a melody that starts again
; every 200, 300 or 400 calls (4, 6 or 8 seconds). The time to the key
; press comes first: with a key delay of 0 (1.1 seconds) the subtunes loop
; after 5.1, 7.1 and 9.1 seconds.
; Subtune 4 waits in its play routine instead: silent until the KERNAL's
; index of the key held ($C6) says Space (60), then the song of 300 calls.
; InitAddress 100D, PlayAddress 1010, SubTunes 4, KeyPress1 1, KeyPress2 2,
; KeyPress3 3, KeyPress4 Space.
!source "ted.inc"
+entry_points init, play

init    cmp #3
        bne any
        lda #0                  ; subtune 4: play waits for the key
        sta sound
        lda #1
        sta waiting
        ldx #1
        jmp chosen

any     +select_key_groups $00  ; every group
-       +read_keys
        cmp #$ff
        beq -
        ldx #0
        +select_key_groups $7f  ; group 7
        +read_keys
        lsr                     ; bit 0: the key 1
        bcc chosen
        inx
        lsr
        lsr
        lsr                     ; bit 3: the key 2
        bcc chosen
        inx
        +select_key_groups $fd  ; group 1
        +read_keys
        lsr                     ; bit 0: the key 3
        bcc chosen
        jmp any                 ; another key
chosen  lda lengths_lo,x
        sta length
        sta left
        lda lengths_hi,x
        sta length+1
        sta left+1
        lda waiting
        bne +
        jmp melody_start
+       rts

play    lda waiting
        beq +
        lda key_held
        cmp #60                 ; Space
        bne ++
        lda #0
        sta waiting
        jmp melody_start
+       +count_down left
        bne +
        +copy_word length, left
        +restart_melody
++      rts
+       jmp melody_step

lengths_lo !byte <200, <300, <400
lengths_hi !byte >200, >300, >400
length     !word 0
left       !word 0
waiting    !byte 0

!source "melody.inc"
