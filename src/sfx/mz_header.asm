; An MZ header for the extractor's .COM image IMAGE: the load module is the
; image alone, so DOS loads only the program and whatever is appended to the
; file (the archive) stays on the disk. CS:IP and SS:SP point one paragraph
; before the load module, so the image sits at PSP:0100 as a .COM expects.
; Behind the image DOS must give the program room for its uninitialised
; data (about 1.2 KB) and the stack its start-up code runs on, the minimum
; allocation, and the stack starts at its top, so nothing is written
; outside the program's memory; it gives as much more as there is (the
; maximum allocation). The start-up code keeps what reaches to the end of
; its 64 KB data segment, and the program checks that its decoder's
; buffers fit there (stub_main.c).
cpu 8086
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
  dw 0xFFFF                   ; maximum allocation
  dw 0xFFF0, stack_top        ; SS:SP
  dw 0                        ; checksum
  dw 0x0100, 0xFFF0           ; IP, CS
  dw 0x1C                     ; relocation table
  dw 0                        ; overlay
  align 16, db 0
image:
  incbin IMAGE
image_end:

file_size equ image_end - header
extra_paragraphs equ 0x200    ; 8 KB
stack_top equ 0x100 + (image_end - image + 15) / 16 * 16 + extra_paragraphs * 16 - 2
