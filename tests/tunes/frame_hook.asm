; Hooked into the KERNAL's once-a-frame service: init points ($0312) at the
; tune's routine, which the system's handler enters at the interrupt of
; line 204, once a frame, with the registers saved; it plays a step and goes
; on into the service at $CE42 (the clock, the sound durations, the keys).
; The melody starts again every 300 frames: it loops after 6.02 seconds.
; InitAddress 100D, no play address.
!source "ted.inc"
+entry_points init

init    sei
        +set_word frame_service_vector, hook
        jsr melody_start
        cli
        rts

hook    jsr step
        jmp frame_service

step    +melody_loop left, 300

left    !word 300

!source "melody.inc"
