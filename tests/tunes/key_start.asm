; Init waits for Space (the keyboard matrix: group 7, bit 4) and returns
; once it is held; play then plays a melody that starts again every 300
; calls. With a key delay of 2 seconds the tune loops after 2 + 6 seconds.
; InitAddress 100D, PlayAddress 1010, KeyDelay 20, KeyPress1 Space.
!source "ted.inc"
+entry_points init, play

init    +select_key_groups $7f  ; group 7
-       +read_keys
        and #$10
        bne -
        jmp melody_start

play    +melody_loop loop_left, 300

loop_left !word 300

!source "melody.inc"
