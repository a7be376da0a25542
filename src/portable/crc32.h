/* CRC-32 as ZIP archives record it (reflected polynomial EDB88320, all ones
 * in and out). The host builds crc32.c; the DOS build has sfx/crc32.asm, in
 * 8086 code, for the same function. */
#ifndef UPDISK_PORTABLE_CRC32_H
#define UPDISK_PORTABLE_CRC32_H

#ifdef __cplusplus
extern "C" {
#endif

/* The CRC of the data so far followed by size more bytes; start with 0.
 * The result always fits in 32 bits. */
unsigned long upd_crc32(unsigned long crc, const unsigned char* buffer, unsigned int size);

#ifdef __cplusplus
}
#endif

#endif
