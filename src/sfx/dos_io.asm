; The self-extractor's DOS services (see dos_io.h), for the 16-bit C
; compiler's calling convention: arguments on the stack from [bp+4] on,
; result in AX (DX:AX for a long), SI, DI, BP and ES kept. A failed call
; (carry set) returns minus the DOS error code.
cpu 8086
bits 16
section .text

%macro entry 0
  push bp
  mov bp, sp
%endmacro

; Ends a call: AX as it is, or minus AX when DOS set the carry flag.
finish:
  jnc .done
  neg ax
.done:
  pop bp
  ret

; Ends a call that returns 0 on success.
finish_zero:
  jc finish
  xor ax, ax
  jmp finish

; Calls with a name as the only argument, function in AH.
name_call:
  mov dx, [bp+4]
  int 0x21
  ret

global _dos_open_read
_dos_open_read:
  entry
  mov ax, 0x3D00
  call name_call
  jmp finish

global _dos_create
_dos_create:
  entry
  xor cx, cx
  mov ah, 0x3C
  call name_call
  jmp finish

global _dos_delete
_dos_delete:
  entry
  mov ah, 0x41
  call name_call
  jmp finish_zero

global _dos_mkdir
_dos_mkdir:
  entry
  mov ah, 0x39
  call name_call
  jmp finish_zero

global _dos_set_attributes
_dos_set_attributes:
  entry
  mov cx, [bp+6]
  mov ax, 0x4301
  call name_call
  jmp finish_zero

; Get free disk space (36h) of the current drive: AX sectors per cluster
; (FFFFh for a drive that is not there), BX free clusters, CX bytes per
; sector.
global _dos_disk_space
_dos_disk_space:
  entry
  mov ah, 0x36
  xor dl, dl
  int 0x21
  cmp ax, 0xFFFF
  je .none
  push si
  mov si, [bp+4]
  mov [si], ax
  mov [si+2], bx
  mov [si+4], cx
  pop si
  xor ax, ax
  pop bp
  ret
.none:
  mov ax, -15                ; invalid drive
  pop bp
  ret

; Calls on a handle: BX the first argument, DX the second, CX the third,
; function in AH (AX).
handle_call:
  mov bx, [bp+4]
  mov dx, [bp+6]
  mov cx, [bp+8]
  int 0x21
  ret

global _dos_read
_dos_read:
  entry
  mov ah, 0x3F
  call handle_call
  jmp finish

global _dos_write
_dos_write:
  entry
  mov ah, 0x40
  call handle_call
  jmp finish

global _dos_set_time
_dos_set_time:
  entry
  mov ax, 0x5701
  call handle_call
  jmp finish_zero

global _dos_close
_dos_close:
  entry
  mov ah, 0x3E
  call handle_call
  jmp finish_zero

global _dos_seek
_dos_seek:
  entry
  mov bx, [bp+4]
  mov dx, [bp+6]
  mov cx, [bp+8]
  mov al, [bp+10]
  mov ah, 0x42
  int 0x21
  jnc .done
  neg ax
  mov dx, -1
.done:
  pop bp
  ret

; Rename (56h) takes the new name in ES:DI; ES is DS in this program.
global _dos_rename
_dos_rename:
  entry
  push di
  push es
  push ds
  pop es
  mov dx, [bp+4]
  mov di, [bp+6]
  mov ah, 0x56
  int 0x21
  pop es
  pop di
  jmp finish_zero

global _dos_is_console
_dos_is_console:
  entry
  mov bx, [bp+4]
  mov ax, 0x4400
  int 0x21
  mov ax, 0
  jc .done
  and dx, 0x82               ; a device, and the console output one
  cmp dx, 0x82
  jne .done
  inc ax
.done:
  pop bp
  ret

global _dos_wait_key
_dos_wait_key:
  mov ah, 0x08
  int 0x21
  ret

; unsigned int dos_allocate(unsigned int paragraphs): a block of memory
; outside the program's (48h): its segment, or 0 when DOS has none that
; large.
global _dos_allocate
_dos_allocate:
  entry
  mov bx, [bp+4]
  mov ah, 0x48
  int 0x21
  jnc .done
  xor ax, ax
.done:
  pop bp
  ret

; unsigned int dos_largest_block(void): the paragraphs of the largest block
; DOS could give, which 48h tells when asked for more than there is.
global _dos_largest_block
_dos_largest_block:
  mov bx, 0xFFFF
  mov ah, 0x48
  int 0x21
  mov ax, bx
  jc .done
  xor ax, ax                 ; it gave a megabyte: nothing to trust
.done:
  ret

; int dos_read_far(int handle, unsigned int segment, unsigned int size):
; reads (3Fh) into segment:0000.
global _dos_read_far
_dos_read_far:
  entry
  push ds
  mov bx, [bp+4]
  mov cx, [bp+8]
  mov ds, [bp+6]
  xor dx, dx
  mov ah, 0x3F
  int 0x21
  pop ds
  jmp finish

; void dos_copy_far(unsigned char* buffer, unsigned int segment,
; unsigned int offset, unsigned int size): size bytes from segment:offset
; to the buffer in the program's segment, a word at a time.
global _dos_copy_far
_dos_copy_far:
  entry
  push si
  push di
  push ds
  push es
  push ds
  pop es
  mov di, [bp+4]
  mov si, [bp+8]
  mov cx, [bp+10]
  mov ds, [bp+6]
  cld
  shr cx, 1
  rep movsw
  adc cx, cx                 ; the odd byte
  rep movsb
  pop es
  pop ds
  pop di
  pop si
  pop bp
  ret

; unsigned int dos_far_byte(unsigned int segment, unsigned int offset):
; one byte outside the program's segment (the environment block).
global _dos_far_byte
_dos_far_byte:
  entry
  push es
  mov es, [bp+4]
  mov bx, [bp+6]
  mov al, [es:bx]
  xor ah, ah
  pop es
  pop bp
  ret

; unsigned int dos_data_segment(void): DS, where the program's data lies.
global _dos_data_segment
_dos_data_segment:
  mov ax, ds
  ret

; unsigned int dos_stack_pointer(void): SP, which the start-up code put at
; the top of the memory the program has.
global _dos_stack_pointer
_dos_stack_pointer:
  mov ax, sp
  ret
