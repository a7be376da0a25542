; The CRC-32 of the DOS build (portable/crc32.h), for the 16-bit C
; compiler's calling convention: crc at [bp+4] (low word) and [bp+6], buffer
; at [bp+8], size at [bp+10]; the result in DX:AX; SI, DI, BP and ES kept.
;
; The register's four bytes lie in byte registers: byte 0 in BL, where it
; is the table index once the data byte is XORed in (BH stays 0), the
; other three in three of AL, AH, DL, DH. A step shifts the register by a
; byte, which here costs no move: the four tables hold each byte of the
; table entry apart, so each lands in the register that now holds that
; byte, and four steps in a row rename the registers round to where they
; started. Six instructions a byte and two more every four bytes; the
; tables lie in the code segment, the buffer in DS.
cpu 8086
bits 16
section .text

; One byte, at [si+%1]: c1, c2, c3 in %2, %3, %4; %5 free. After it c1,
; c2, c3 are in %3, %4, %5 and %2 is free.
%macro step 5
  xor bl, [si+%1]
  cs mov %5, [bx+crc_byte3]
  cs xor %2, [bx+crc_byte0]
  cs xor %3, [bx+crc_byte1]
  cs xor %4, [bx+crc_byte2]
  mov bl, %2
%endmacro

global _upd_crc32
_upd_crc32:
  push bp
  mov bp, sp
  push si
  mov ax, [bp+4]
  mov dx, [bp+6]
  not ax
  not dx
  mov bl, al                 ; c0
  mov al, ah                 ; c1
  mov ah, dl                 ; c2
  mov dl, dh                 ; c3
  xor bh, bh
  mov si, [bp+8]
  mov cx, [bp+10]
  shr cx, 1
  shr cx, 1
  jz .rest
.four:
  step 0, al, ah, dl, dh
  step 1, ah, dl, dh, al
  step 2, dl, dh, al, ah
  step 3, dh, al, ah, dl
  add si, 4
  loop .four
.rest:
  mov cx, [bp+10]
  and cx, 3
  jz .done
.one:
  step 0, al, ah, dl, dh
  mov al, ah
  mov ah, dl
  mov dl, dh
  inc si
  loop .one
.done:
  mov dh, dl
  mov dl, ah
  mov ah, al
  mov al, bl
  not ax
  not dx
  pop si
  pop bp
  ret

; Byte %1 of the table entry of every byte value: the effect of that byte
; on the register (reflected polynomial EDB88320).
%macro byte_table 1
%assign value 0
%rep 256
  %assign entry value
  %rep 8
    %if entry & 1
      %assign entry (entry >> 1) ^ 0xEDB88320
    %else
      %assign entry entry >> 1
    %endif
  %endrep
  db (entry >> (8 * %1)) & 0xFF
  %assign value value + 1
%endrep
%endmacro

crc_byte0: byte_table 0
crc_byte1: byte_table 1
crc_byte2: byte_table 2
crc_byte3: byte_table 3
