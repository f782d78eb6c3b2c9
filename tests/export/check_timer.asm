; The DOS test's own witness, run before and after each exported program: it appends one line to
; C:\TIMER.TXT with the INT 8 vector, the speaker's gate bits of port 61h, the largest count seen
; on channel 0 of the timer (65535 or near where the BIOS's rate is back, under 2048 where the fast
; tick was left running) and how many BIOS clock ticks came while it watched (5 where the BIOS's
; tick runs). It takes about a quarter of a second, which also parts one program's sound from the
; next.
        cpu     386
        org     100h

TICKS_WATCHED   equ 5
MOST_POLLS      equ 400000                      ; a few seconds: a stopped clock still ends it

        mov     ax, 3508h
        int     21h
        mov     [vector_segment], es
        mov     [vector_offset], bx
        in      al, 61h
        and     al, 3
        mov     [gate_bits], al
        mov     ax, 40h
        mov     es, ax
        mov     dx, [es:6Ch]
        mov     ecx, MOST_POLLS
.poll:
        xor     al, al                          ; latch channel 0's count
        out     43h, al
        in      al, 40h
        mov     ah, al
        in      al, 40h
        xchg    al, ah
        cmp     ax, [largest_count]
        jbe     .tick
        mov     [largest_count], ax
.tick:
        cmp     dx, [es:6Ch]
        je      .next
        mov     dx, [es:6Ch]
        inc     byte [ticks_seen]
        cmp     byte [ticks_seen], TICKS_WATCHED
        je      .report
.next:
        dec     ecx
        jnz     .poll
.report:
        mov     di, line_vector
        mov     ax, [vector_segment]
        call    hex_word
        mov     di, line_vector + 5
        mov     ax, [vector_offset]
        call    hex_word
        mov     al, [gate_bits]
        add     al, '0'
        mov     [line_gate], al
        mov     di, line_count
        mov     ax, [largest_count]
        call    hex_word
        mov     al, [ticks_seen]
        add     al, '0'
        mov     [line_ticks], al

        mov     ax, 3D01h                       ; open for writing, or create
        mov     dx, file_name
        int     21h
        jnc     .opened
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        jc      .exit
.opened:
        mov     bx, ax
        mov     ax, 4202h                       ; to the end
        xor     cx, cx
        xor     dx, dx
        int     21h
        mov     ah, 40h
        mov     cx, line_end - line
        mov     dx, line
        int     21h
        mov     ah, 3Eh
        int     21h
.exit:
        mov     ax, 4C00h
        int     21h

; AX as four hexadecimal digits at DI.
hex_word:
        mov     cx, 4
.digit:
        rol     ax, 4
        mov     bl, al
        and     bl, 0Fh
        add     bl, '0'
        cmp     bl, '9'
        jbe     .store
        add     bl, 'A' - '9' - 1
.store:
        mov     [di], bl
        inc     di
        loop    .digit
        ret

file_name       db 'TIMER.TXT', 0
vector_segment  dw 0
vector_offset   dw 0
largest_count   dw 0
gate_bits       db 0
ticks_seen      db 0
line            db 'vector '
line_vector     db '0000:0000 gate '
line_gate       db '0 count '
line_count      db '0000 ticks '
line_ticks      db '0', 13, 10
line_end:
