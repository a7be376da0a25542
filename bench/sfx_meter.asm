; SFXMETER.COM, for bench/sfx_speed.sh: the first run stays resident,
; counting the DOS reads (int 21h, 3Fh) and seeks (42h) every program
; makes; every later run prints the BIOS tick count (0040:006C) and the two
; counts so far, in hex: "ticks reads seeks". 8086 only. The counts are
; found through the unused vector 66h, which points at "SFXM" once they
; are there (DOSBox points unused vectors at a handler of its own).
cpu 8086
bits 16
org 0x100

start:
  mov ax, 0x3566            ; the counts, when a first run left them
  int 0x21
  cmp word [es:bx], 'SF'
  jne install
  cmp word [es:bx+2], 'XM'
  je report
install:
  push ds
  pop es

  mov ax, 0x3521            ; install: keep int 21h's vector, put ours
  int 0x21
  mov [old21], bx
  mov [old21+2], es
  mov dx, counter
  mov ax, 0x2521
  int 0x21
  mov dx, counts
  mov ax, 0x2566
  int 0x21
  mov dx, (resident_end - $$ + 0x100 + 15) / 16
  mov ax, 0x3100
  int 0x21

counter:
  cmp ah, 0x3F
  jne .seek
  add word [cs:counts+4], 1
  adc word [cs:counts+6], 0
  jmp far [cs:old21]
.seek:
  cmp ah, 0x42
  jne .chain
  add word [cs:counts+8], 1
  adc word [cs:counts+10], 0
.chain:
  jmp far [cs:old21]

old21: dd 0
counts: db 'SFXM'
  dd 0, 0                   ; reads, seeks
resident_end:

report:                     ; ES:BX the counts
  push ds
  xor ax, ax
  mov ds, ax
  cli
  mov ax, [0x46C]
  mov dx, [0x46E]
  sti
  pop ds
  call hex32
  mov ax, [es:bx+4]
  mov dx, [es:bx+6]
  call hex32
  mov ax, [es:bx+8]
  mov dx, [es:bx+10]
  call hex32
  mov dx, newline
  mov ah, 9
  int 0x21
  mov ax, 0x4C00
  int 0x21

; Prints DX:AX as eight hex digits and a space.
hex32:
  push ax
  mov ax, dx
  call hex16
  pop ax
  call hex16
  mov dl, ' '
  mov ah, 2
  int 0x21
  ret
hex16:
  mov cx, 4
.digit:
  push cx
  mov cl, 4
  rol ax, cl
  push ax
  and al, 0x0F
  add al, '0'
  cmp al, '9'
  jbe .put
  add al, 'A' - '9' - 1
.put:
  mov dl, al
  mov ah, 2
  int 0x21
  pop ax
  pop cx
  loop .digit
  ret

newline: db 13, 10, '$'
