; A tune whose code lives at $C000, under the ROM: the player selects the
; RAM for it. InitAddress C000, PlayAddress C003.
!source "ted.inc"
+basic_header
        * = $c000
        jmp melody_start
        jmp melody_step

!source "melody.inc"
