/* Code page 437, the character set DOS names are written in: the
 * characters its bytes 128 to 255 show, and the bytes no DOS name may hold.
 * The DOS layer shows and checks names by these, and the extractor makes
 * and checks an archive's names by them, so both agree on every name.
 *
 * Portable C for the host and for the 16-bit extractor (an int of 16 bits,
 * no library calls, no prototype the pre-ANSI compiler's converter cannot
 * take). */
#ifndef UPDISK_PORTABLE_CP437_H
#define UPDISK_PORTABLE_CP437_H

#ifdef __cplusplus
extern "C" {
#endif

/* The code page 437 byte (128 to 255) that shows the character code, 0
 * when there is none. */
unsigned int upd_cp437_byte(unsigned long code);

/* The character code page 437 shows for a byte of 128 to 255, 0 for any
 * other byte; on the host only. */
unsigned long upd_cp437_character(unsigned int byte);

/* Whether no DOS name may hold the byte: a control character (0 to 31),
 * DEL, one of "+,:;<=>[]| or a path separator (\ or /). Every other byte
 * may stand in a name, the letters and signs of bytes 128 to 255 among
 * them; the blank and the wildcards * and ? are for the caller to judge. */
int upd_dos_name_refuses(unsigned int byte);

#ifdef __cplusplus
}
#endif

#endif
