; An MZ header for the extractor's .COM image IMAGE: the load module is the
; image alone, so DOS loads only the program and whatever is appended to the
; file (the archive) stays on the disk. CS:IP and SS:SP point one paragraph
; before the load module, so the image sits at PSP:0100 as a .COM expects.
; The compiler's start-up code then puts a 64 KB data and stack segment
; right behind the code and sizes the memory block to it: 64 KB beyond the
; load module always covers that, and the program asks for no more, so DOS
; refuses to start it (instead of letting it run short) with less free.
%ifndef IMAGE
%error "IMAGE must name the program image"
%endif

header:
  db 'MZ'
  dw file_size % 512          ; bytes in the last page
  dw (file_size + 511) / 512  ; pages
  dw 0                        ; relocations
  dw (image - header) / 16    ; header paragraphs
  dw extra_paragraphs         ; minimum allocation
  dw extra_paragraphs         ; maximum allocation
  dw 0xFFF0, 0xFFFE           ; SS:SP
  dw 0                        ; checksum
  dw 0x0100, 0xFFF0           ; IP, CS
  dw 0x1C                     ; relocation table
  dw 0                        ; overlay
  align 16, db 0
image:
  incbin IMAGE
image_end:

file_size equ image_end - header
extra_paragraphs equ 0x1000
