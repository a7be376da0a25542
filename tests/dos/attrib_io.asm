; The test ATTRIB's own DOS calls (it shares the rest with the extractor's
; dos_io.asm), for the 16-bit C compiler's calling convention. Each returns
; minus the DOS error when DOS sets the carry flag.
bits 16
section .text

finish:
  jnc .done
  neg ax
.done:
  pop bp
  ret

; int dos_attributes(const char* name): the attributes (4300h).
global _dos_attributes
_dos_attributes:
  push bp
  mov bp, sp
  mov dx, [bp+4]
  mov ax, 0x4300
  int 0x21
  jc finish
  mov ax, cx
  jmp finish

; int dos_open_write(const char* name): a handle for writing (3D01h).
global _dos_open_write
_dos_open_write:
  push bp
  mov bp, sp
  mov dx, [bp+4]
  mov ax, 0x3D01
  int 0x21
  jmp finish

; int dos_set_attributes(const char* name, int attributes) (4301h): 0.
global _dos_set_attributes
_dos_set_attributes:
  push bp
  mov bp, sp
  mov dx, [bp+4]
  mov cx, [bp+6]
  mov ax, 0x4301
  int 0x21
  jc finish
  xor ax, ax
  jmp finish

; void dos_set_transfer_area(void* area) (1Ah): where finds put their result.
global _dos_set_transfer_area
_dos_set_transfer_area:
  push bp
  mov bp, sp
  mov dx, [bp+4]
  mov ah, 0x1A
  int 0x21
  pop bp
  ret

; int dos_find(const char* pattern, int first): the first (4Eh) or next
; (4Fh) file for the pattern (read-only ones included), its name at offset
; 1Eh of the transfer area: 0.
global _dos_find
_dos_find:
  push bp
  mov bp, sp
  mov dx, [bp+4]
  mov cx, 1
  mov ah, 0x4F
  cmp word [bp+6], 0
  je .call
  mov ah, 0x4E
.call:
  int 0x21
  jc finish
  xor ax, ax
  jmp finish
