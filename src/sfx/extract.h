/* Unpacking the archive that follows the self-extractor in its own file
 * into the current directory. Reaches DOS only through dos_io.h. */
#ifndef UPDISK_SFX_EXTRACT_H
#define UPDISK_SFX_EXTRACT_H

#ifdef __cplusplus
extern "C" {
#endif

struct upd_inflate;

/* Extracts every entry of the ZIP archive in the file named archive
 * (stored and deflated entries, subdirectories included), by the rules of
 * portable/zipdir.h: the whole central directory is read and checked first,
 * each local header against its central record, each file's CRC-32 and size
 * as it is unpacked, each name printed as it goes. Every file is written
 * under a temporary name and renamed when it is whole, replacing a file of
 * its name, then given the DOS attributes the archive records. Where the
 * disk has no room for the temporary beside the old file but the new file
 * fits in the old one's place, the old file is overwritten. Stops at the
 * first failure with one line naming the file and the cause. work is the
 * decoder's state, which is also the buffer for everything else; the
 * entries are read ahead in blocks in memory asked of DOS, when it has
 * some (dos_allocate), and straight into the decoder's buffer when not.
 * Returns
 * the exit status: 0 when all was extracted, 1 otherwise. */
int sfx_extract(const char* archive, struct upd_inflate* work);

#ifdef __cplusplus
}
#endif

#endif
