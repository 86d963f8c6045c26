; Init waits for a key in the KERNAL's index of the key held ($C6) and picks
; the song by it, whatever subtune it is called for: key 1 a loop of 200
; calls (4 seconds), key 2 one of 350 (7 seconds). With a key delay of 1
; second, key 1 loops after 5 seconds and key 2 after 8.
; InitAddress 100D, PlayAddress 1010, SubTunes 2, KeyDelay 10,
; KeyPress1 1, KeyPress2 2.
!source "ted.inc"
+entry_points init, play

init    lda key_held
        cmp #$40
        beq init
        cmp #56                 ; the key 1
        beq +
        lda #<350
        sta length
        sta left
        lda #>350
        sta length+1
        sta left+1
+       jmp melody_start

play    +melody_loop_of left, length

length  !word 200
left    !word 200

!source "melody.inc"
