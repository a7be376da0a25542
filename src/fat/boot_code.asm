; The boot code of a diskette that format makes. The diskette holds an
; update, not a system: the code says so, waits for a key and has the BIOS
; load the boot sector again (INT 19h), so that the computer starts from its
; next drive once the diskette is out.
;
; The BIOS loads the boot sector at 0000:7C00 and jumps to its start, whose
; jump leads here, past the parameter block, to offset 3Eh. 8086
; instructions only; BIOS services only (INT 10h, 16h, 19h).
;
; Assemble with `nasm -f bin boot_code.asm`; src/fat/boot_code.h holds the
; bytes, so building updisk needs no assembler (a test checks the two agree).

        cpu 8086
        bits 16
        org 7C3Eh

start:  cli
        xor ax, ax
        mov ds, ax              ; the message is addressed from segment 0,
        mov ss, ax              ; whatever segment the BIOS jumped in with
        mov sp, 7C00h           ; the stack grows down below the sector
        sti
        cld
        mov si, message
show:   lodsb
        test al, al
        jz key
        mov ah, 0Eh             ; teletype output of AL
        mov bx, 0007h           ; page 0, light grey
        int 10h
        jmp short show
key:    xor ah, ah              ; wait for a key and take it
        int 16h
        int 19h                 ; load the boot sector again
        jmp short key           ; (a BIOS that returns: wait once more)

message:
        db "This diskette holds an update and cannot start the computer.", 13, 10
        db "Remove it and press any key to restart.", 13, 10, 0
