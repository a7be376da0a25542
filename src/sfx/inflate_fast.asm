; The DOS build's inflate in 8086 code where bcc's is slow: the body of a
; Huffman block, a dynamic block's code lengths (upd_inflate_lengths) and
; the building of a code (upd_build_code), each described where it starts.
;
; The body of a Huffman block (portable/inflate.c's decode_fast):
; int upd_inflate_fast(struct upd_fast* f), for the 16-bit C compiler's
; calling convention (the record at [bp+4], result in AX; SI, DI, BP, DS
; and ES kept). It decodes literals and matches through the two 9-bit
; look-up tables while a symbol cannot run out of input or window: it
; starts one only with at least 10 input bytes left (f->in_end) and room
; in the window before f->out_end, and copies a match only where the window
; has room for all of it. Codes longer than 9 bits it walks bit
; by bit through the code's counts and symbols. It returns 0 when it took
; the block's end code, and 1 when the C code is to take the next symbol:
; at those limits and for anything damaged (the C code finds the fault and
; says what it is). The record then holds the state before that symbol.
;
; Registers in the loop: DX the bit buffer (the next bit lowest, the bits
; above the count zero), CH the bits it holds, SI the next input byte, DI
; the next window byte; BP, once the record is read, a spare. A look-up
; table entry is the symbol with its code
; length times 512: 0 for a code the table does not hold. The constant
; tables and the routine's own variables lie in the code segment, the data
; (input, window, codes, the record) in DS; ES is set to DS for the string
; moves.
cpu 8086
bits 16
section .text

; The record's fields (all 16 bits; portable/inflate.h).
F_BITS equ 0
F_COUNT equ 2
F_IN equ 4
F_IN_END equ 6
F_OUT equ 8
F_OUT_END equ 10
F_WINDOW equ 12
F_FULL equ 14
F_LENGTHS equ 16
F_DISTANCES equ 18

; A code's fields (struct upd_huffman, 16-bit words).
H_COUNT equ 0
H_SYMBOL equ 32
H_FAST equ 608

; AX = the next CL bits of the buffer (DX, CH bits held), taken from it.
%macro take_bits 0
  mov ax, 1
  shl ax, cl
  dec ax
  and ax, dx
  shr dx, cl
  sub ch, cl
%endmacro

; Adds the next input byte above the bits held. Uses AX and CL.
%macro refill 0
  lodsb
  xor ah, ah
  mov cl, ch
  shl ax, cl
  or dx, ax
  add ch, 8
%endmacro

; The state before a symbol, for going back to it.
%macro keep_state 0
  mov [cs:keep_in], si
  mov [cs:keep_bits], dx
  mov [cs:keep_count], cx
%endmacro

; At least 9 bits held afterwards (at most two bytes added).
%macro refill_9 0
  cmp ch, 8
  ja %%done
  refill
  cmp ch, 8
  ja %%done
  refill
%%done:
%endmacro

; The next code's entry in the 9-bit table of code table %1 (lengths or
; distances) in AX, its length in bits in CL (0: a longer code).
%macro look_up 1
  refill_9
  mov bx, dx
  and bx, 0x1FF
  shl bx, 1
  add bx, [cs:%1]
  mov ax, [bx+H_FAST]
  mov cl, ah
  shr cl, 1
%endmacro

; The entry of both routines: the C caller's registers kept, the record
; (at [bp+4]) in BX and [cs:record], its limits and tables in the code
; segment's words, its bit buffer in DX and CH, its pointers in SI and DI.
%macro enter_with_record 0
  push bp
  mov bp, sp
  push si
  push di
  push es
  mov bx, [bp+4]
  mov [cs:record], bx
  mov ax, [bx+F_IN_END]
  mov [cs:in_end], ax
  mov ax, [bx+F_OUT_END]
  mov [cs:out_end], ax
  mov ax, [bx+F_WINDOW]
  mov [cs:window], ax
  mov ax, [bx+F_DISTANCES]
  mov [cs:distances], ax
  mov dx, [bx+F_BITS]
  mov ch, [bx+F_COUNT]
  mov si, [bx+F_IN]
  mov di, [bx+F_OUT]
%endmacro

global _upd_inflate_fast
_upd_inflate_fast:
  enter_with_record
  mov ax, [bx+F_FULL]
  mov [cs:full], ax
  mov ax, [bx+F_LENGTHS]
  mov [cs:lengths], ax
  add ax, H_FAST             ; the literal and length code's 9-bit table
  mov [cs:lengths_fast], ax  ; goes into its look-up
  push ds
  pop es
  cld

; A literal goes round from its byte to the next code's look-up, whose
; instruction holds the table's address.
next:
  cmp di, [cs:out_end]
  jae stop
  cmp si, [cs:in_end]
  ja stop
next_checked:
  refill_9
  mov bx, dx
  and bx, 0x1FF
  shl bx, 1
  mov ax, [word bx+0]
lengths_fast equ $-2
  mov cl, ah
  shr cl, 1
  jz long_length_code
  test ah, 1
  jnz length_symbol
  shr dx, cl
  sub ch, cl
  stosb
  cmp di, [cs:out_end]
  jae stop
  cmp si, [cs:in_end]
  jbe next_checked
  jmp stop

long_length_code:
  keep_state
  mov bx, [cs:lengths]
  call decode_slowly
  jc back_up
  test ah, 1
  jnz length_taken
  stosb
  jmp next

; A symbol of 256 or more: the block's end, or a match's length. From here
; on a stop goes back to the state before the symbol.
length_symbol:
  keep_state
  shr dx, cl
  sub ch, cl
length_taken:
  and ax, 0x1FF
  sub ax, 257
  jb end_of_block
  cmp ax, 29
  jae back_up                ; 286 and 287 are no lengths
  mov bx, ax
  refill_9
  mov cl, [cs:bx+length_extra]
  shl bx, 1
  mov ax, [cs:bx+length_base]
  mov bx, [cs:bx+length_mask]
  and bx, dx
  add ax, bx
  mov bx, [cs:out_end]
  sub bx, di
  cmp ax, bx
  ja back_up                 ; no room in the window: the C code's match
  shr dx, cl
  sub ch, cl
  push ax                    ; the length

  look_up distances
  jz long_distance_code
  shr dx, cl
  sub ch, cl
distance_taken:
  and ax, 0x1FF
  cmp ax, 30
  jae back_up_length         ; 30 and 31 are no distances
  mov bx, ax
  cmp ch, 8
  ja .held
  refill
.held:
  mov cl, [cs:bx+distance_extra]
  shl bx, 1
  mov ax, [cs:bx+distance_base]
  cmp cl, ch
  ja .split
  mov bx, [cs:bx+distance_mask]
  and bx, dx
  add ax, bx
  shr dx, cl
  sub ch, cl
  jmp copy

; More extra bits (9 to 13) than held (8 to 12): the low 8 first, then the
; rest after a byte more.
.split:
  sub cl, 8
  mov bl, dl
  xor bh, bh
  add ax, bx
  push ax
  mov dl, dh
  xor dh, dh
  sub ch, 8
  mov bl, cl
  refill
  mov cl, bl
  take_bits
  mov cl, 8
  shl ax, cl
  pop bx
  add ax, bx

; AX the distance, the length on the stack. A match that reaches back
; past the window's start continues from its end: the previous window's
; bytes, there only once the window was filled.
copy:
  mov bx, di
  sub bx, [cs:window]
  cmp ax, bx
  ja far_copy
  mov bx, si
  mov si, di
  sub si, ax
  cmp ax, 1
  mov ah, ch
  pop cx
  je .run
  shr cx, 1                  ; a word at a time: its second byte is one
  rep movsw                  ; already written whenever the distance is 2
  adc cx, cx                 ; or more
  rep movsb
  mov si, bx
  mov ch, ah
  jmp next
.run:
  rep movsb                  ; distance 1: the last byte again and again
  mov si, bx
  mov ch, ah
  jmp next

far_copy:
  cmp word [cs:full], 0
  je back_up_length
  sub ax, bx                 ; the bytes from the start to the window's end
  mov bp, cx                 ; CH, the bits held, for after the copy
  mov bx, si
  mov si, [cs:window]
  add si, 0x8000
  sub si, ax
  pop cx
  cmp cx, ax
  jbe .last
  sub cx, ax
  xchg cx, ax
  rep movsb
  mov cx, ax
  mov si, [cs:window]
; A word at a time as above, but for a distance of 1 from the window's
; start (from its end the source lies ahead of the bytes written).
.last:
  mov ax, di
  sub ax, [cs:window]
  cmp ax, 1
  je .bytes
  shr cx, 1
  rep movsw
  adc cx, cx
.bytes:
  rep movsb
  mov si, bx
  mov cx, bp
  jmp next

long_distance_code:
  mov bx, [cs:distances]
  call decode_slowly
  jnc distance_taken
back_up_length:
  pop ax
back_up:
  mov si, [cs:keep_in]
  mov dx, [cs:keep_bits]
  mov cx, [cs:keep_count]
stop:
  mov ax, 1
  jmp leave
end_of_block:
  xor ax, ax
leave:
  mov bx, [cs:record]
  mov [bx+F_BITS], dx
  mov cl, ch
  xor ch, ch
  mov [bx+F_COUNT], cx
  mov [bx+F_IN], si
  mov [bx+F_OUT], di
  pop es
  pop di
  pop si
  pop bp
  ret

; int upd_inflate_lengths(struct upd_fast* f): a dynamic block's code
; lengths (portable/inflate.c's read_code_lengths), through the code-length
; code in f->distances, whose codes the 9-bit table holds all (it is a
; complete code, at most 7 bits a code: an entry of 0 is an empty code,
; for the C code to refuse). 0 to 15 is a length; 16 repeats the previous
; one 3 to 6 times, 17 and 18 give 3 to 10 and 11 to 138 zeros. It stops
; as the loop above does, and at anything damaged: a repeat with no length
; before it (at f->window) or running past f->out_end.
global _upd_inflate_lengths
_upd_inflate_lengths:
  enter_with_record
  push ds
  pop es
  cld

.next:
  cmp di, [cs:out_end]
  jae end_of_block
  cmp si, [cs:in_end]
  ja stop
  look_up distances
  jz stop
  cmp al, 16
  jae .repeat
  shr dx, cl
  sub ch, cl
  stosb
  jmp .next

.repeat:
  keep_state
  shr dx, cl
  sub ch, cl
  mov bl, al
  sub bl, 16
  xor bh, bh
  refill_9
  mov cl, [cs:bx+repeat_extra]
  take_bits
  add al, [cs:bx+repeat_least]
  mov cl, al                 ; how many
  xor al, al
  test bl, bl
  jnz .zeros
  cmp di, [cs:window]
  je back_up
  mov al, [di-1]
.zeros:
  mov ah, ch
  xor ch, ch
  mov bx, [cs:out_end]
  sub bx, di
  cmp cx, bx
  ja back_up
  rep stosb
  mov ch, ah
  jmp .next

; A code longer than the table's, of the code at BX: its symbol in AX, its
; bits taken, or the carry set when no code of up to 15 bits matches (the
; bits are then lost: the caller backs up). Codes of one length are
; consecutive numbers, so the walk keeps only how far the bits so far lie
; past the first code of their length (AX) and how many symbols the shorter
; lengths hold (BX); BP steps through the counts. Uses AX, BX, CL and BP.
; The table had no code for the first 9 bits, which the look-up holds: no
; length up to 9 can match, so those bits are walked without comparing.
decode_slowly:
  mov [cs:slow_code], bx
  lea bp, [bx+H_COUNT+2]
  xor ax, ax
  xor bx, bx
  mov cl, 9
.prefix:
  shr dx, 1
  rcl ax, 1
  sub ax, [ds:bp]
  add bx, [ds:bp]
  inc bp
  inc bp
  dec cl
  jnz .prefix
  mov cl, 6
  sub ch, 9
  jnz .bit
  mov dl, [si]               ; the buffer is empty: its next byte
  inc si
  mov ch, 8
.bit:
  shr dx, 1
  rcl ax, 1
  dec ch
  jnz .held
  mov dl, [si]               ; the buffer is empty: its next byte
  inc si
  mov ch, 8
.held:
  cmp ax, [ds:bp]
  jb .found
  sub ax, [ds:bp]
  add bx, [ds:bp]
  inc bp
  inc bp
  dec cl
  jnz .bit
  stc
  ret
.found:
  add bx, ax
  shl bx, 1
  add bx, [cs:slow_code]
  mov ax, [bx+H_SYMBOL]
  clc
  ret

;int upd_build_code(struct upd_huffman* h, const unsigned char* lengths,
; int n, int kind) of portable/inflate.h: the counts of each length, the
; symbols in code order, and the 9-bit table, entry for entry as the
; portable C makes them. The table is made for one bit, then two, and so
; on: each length doubles it with a block copy, the codes so far filling
; both halves alike, and then puts each code of that length in its one
; slot. The input holds a code's first bit lowest, so the slot is the code
; reversed; the codes are taken in canonical order with the code kept
; reversed: the next one adds 1 at bit n-1, carrying downwards, and a
; longer code starts with the same value. Slots no code fills stay 0.
B_H equ 4
B_LENGTHS equ 6
B_N equ 8
B_KIND equ 10
B_NEXT equ -38               ; where the symbols of each length go next

global _upd_build_code
_upd_build_code:
  push bp
  mov bp, sp
  push si
  push di
  push es
  sub sp, 32
  push ds
  pop es
  cld
  mov bx, [bp+B_H]
  mov di, bx
  xor ax, ax
  mov cx, 16
  rep stosw
; The counts: SCASB passes over the unused symbols (most of a small
; file's), which then count all at once.
  mov di, [bp+B_LENGTHS]
  mov cx, [bp+B_N]
  xor dx, dx                 ; the symbols with a code
.count:
  jcxz .counted
  repe scasb
  je .counted
  mov al, [di-1]
  mov si, ax
  shl si, 1
  inc word [bx+si+H_COUNT]
  inc dx
  xor al, al
  jmp .count
.counted:
  mov ax, [bp+B_N]
  sub ax, dx
  mov [bx+H_COUNT], ax

; Never more codes of a length than fit; no code left over but for no
; code at all, or (kind UPD_SYMBOL_CODES) one code of one bit.
  mov ax, 1
  mov di, 2
.sound:
  shl ax, 1
  sub ax, [bx+di+H_COUNT]
  jb .bad
  mov [bp+di+B_NEXT], cx     ; CX: the symbols of the shorter lengths
  add cx, [bx+di+H_COUNT]
  inc di
  inc di
  cmp di, 32
  jb .sound
  test ax, ax
  jz .sound_code
  mov ax, [bp+B_N]
  sub ax, [bx+H_COUNT]
  jz .sound_code
  dec ax
  jnz .bad
  cmp [bp+B_KIND], ax        ; UPD_CODE_LENGTH_CODES
  je .bad
  cmp word [bx+H_COUNT+2], 1
  jne .bad

.sound_code:
  mov di, [bp+B_LENGTHS]
  mov cx, [bp+B_N]
  xor ax, ax
.place:
  jcxz .placed
  repe scasb
  je .placed
  mov al, [di-1]
  mov si, ax
  shl si, 1
  mov dx, di
  dec dx
  sub dx, [bp+B_LENGTHS]     ; the symbol
  mov ax, [bp+si+B_NEXT]
  inc word [bp+si+B_NEXT]
  mov si, ax
  shl si, 1
  mov [bx+si+H_SYMBOL], dx
  xor ax, ax
  jmp .place
.placed:

  push bp
  lea si, [bx+H_SYMBOL]      ; the next code's symbol
  xor bp, bp                 ; the next code, reversed
  mov dx, 1                  ; the table's words so far
  mov word [bx+H_FAST], bp
  mov word [cs:entry_length], 0x200
.length:
  push si
  lea si, [bx+H_FAST]
  mov di, dx
  shl di, 1
  add di, si
  mov cx, dx
  rep movsw
  pop si
  shl dx, 1
  mov ax, [cs:entry_length]
  mov al, ah
  xor ah, ah                 ; the length times 2: its count's place
  xchg ax, di
  mov cx, [bx+di+H_COUNT]
  jcxz .longer
.code:
  lodsw
  or ax, [cs:entry_length]
  mov di, bp
  shl di, 1
  mov [bx+di+H_FAST], ax
  mov ax, dx                 ; the code's first bit
  shr ax, 1
.carry:
  xor bp, ax
  test bp, ax
  jnz .next_code             ; it was 0: that bit is set, the rest kept
  shr ax, 1
  jnz .carry
.next_code:
  loop .code
.longer:
  add word [cs:entry_length], 0x200
  cmp word [cs:entry_length], 0x1400
  jb .length
  pop bp
  xor ax, ax
  jmp .done
.bad:
  mov ax, -1                 ; UPD_INFLATE_BAD_DATA
.done:
  add sp, 32
  pop es
  pop di
  pop si
  pop bp
  ret

; Working copies of the record's fields, and the state before a symbol.
record dw 0
in_end dw 0
out_end dw 0
window dw 0
full dw 0
lengths dw 0
distances dw 0
keep_in dw 0
keep_bits dw 0
keep_count dw 0
slow_code dw 0
entry_length dw 0            ; upd_build_code: the length of the codes entered, times 512

; Code-length symbols 16, 17 and 18: the extra bits, and the least count.
repeat_extra db 2, 3, 7
repeat_least db 3, 3, 11

; Lengths 3 to 258 for symbols 257 to 285, distances 1 to 32768 for 0 to
; 29: the extra bits (a byte each), the base and the extra bits' mask (a
; word each).
length_base dw 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31
  dw 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258
length_extra db 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2
  db 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0
length_mask dw 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 3, 3, 3, 3
  dw 7, 7, 7, 7, 15, 15, 15, 15, 31, 31, 31, 31, 0
distance_base dw 1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193
  dw 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289
  dw 16385, 24577
distance_extra db 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6
  db 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13
distance_mask dw 0, 0, 0, 0, 1, 1, 3, 3, 7, 7, 15, 15, 31, 31, 63, 63
  dw 127, 127, 255, 255, 511, 511, 1023, 1023, 2047, 2047, 4095, 4095
  dw 8191, 8191
