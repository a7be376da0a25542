/* Unpacking the archive that follows the self-extractor in its own file
 * into the current directory. Reaches DOS only through dos_io.h. */
#ifndef UPDISK_SFX_EXTRACT_H
#define UPDISK_SFX_EXTRACT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Extracts every entry of the ZIP archive in the file named archive
 * (stored and deflated entries, subdirectories included), checking each
 * one's CRC-32 and size, and printing each name as it goes. Every file is
 * written under a temporary name and renamed when it is whole, replacing a
 * file of its name. Stops at the first failure with one line naming the
 * file and the cause. Returns the exit status: 0 when all was extracted, 1
 * otherwise. */
int sfx_extract(const char* archive);

#ifdef __cplusplus
}
#endif

#endif
