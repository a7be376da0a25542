; An MZ header for the tiny-model extractor image IMAGE: the load module is
; the image alone, so DOS loads only the program and whatever is appended
; to the file (the archive) stays on the disk. CS:IP and SS:SP point one
; paragraph before the load module, so the image sits at PSP:0100 as it
; expects, with DS = ES = SS = CS = the PSP; the minimum allocation makes
; the one 64 KB segment the program lives in, and it asks for no more.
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
; 64 KB less the PSP and the image, in paragraphs.
extra_paragraphs equ 0x1000 - 0x10 - ((image_end - image) + 15) / 16
