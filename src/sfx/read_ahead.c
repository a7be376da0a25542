#include "read_ahead.h"

#include "dos_io.h"

/* The entries' headers and data are read ahead in blocks of whole sectors
 * into memory DOS gives outside the program's segment: as large as DOS
 * has, up to BLOCK_MOST, and at least BLOCK_LEAST, or else not at all
 * (then each read goes straight to its buffer, as the decoder asks). */
#define SECTOR 512U
#define BLOCK_MOST 0x7E00U /* one read moves less than 32 KB here */
#define BLOCK_LEAST 0x0800U
#define PARAGRAPHS(bytes) ((bytes) / 16U)

const char sfx_read_error[] = "read error";
const char sfx_archive_damaged[] = "archive damaged";

/* Reads exactly size bytes: 0, or the failure. */
static const char* read_exactly(int handle, unsigned char* buffer, unsigned int size) {
  unsigned int piece;
  int got;
  while (size > 0) {
    piece = size < SFX_PIECE ? size : SFX_PIECE;
    got = dos_read(handle, buffer, piece);
    if (got < 0) return sfx_read_error;
    if (got == 0) return sfx_archive_damaged;
    buffer += got;
    size -= (unsigned int)got;
  }
  return 0;
}

/* Whether the read-ahead block holds the size bytes at position. */
static int block_holds(register struct sfx_file* file, unsigned long position, unsigned int size) {
  return size <= file->block_held && position >= file->block_at &&
         position - file->block_at <= file->block_held - size;
}

/* Reads size bytes at position: from the block when it holds them, else
 * straight from the file, seeking only where the file pointer is
 * elsewhere, so that reads in the order of the file make no seeks. */
const char* sfx_read_at(register struct sfx_file* file, unsigned long position,
                        unsigned char* buffer, unsigned int size) {
  const char* failure;
  if (block_holds(file, position, size)) {
    dos_copy_far(buffer, file->block, (unsigned int)(position - file->block_at), size);
    return 0;
  }
  if (file->position != position) {
    file->position = SFX_UNKNOWN;
    if (dos_seek(file->handle, (long)position, DOS_SEEK_SET) < 0) return sfx_read_error;
  }
  failure = read_exactly(file->handle, buffer, size);
  file->position = failure ? SFX_UNKNOWN : position + size;
  return failure;
}

/* Fills the block, in one read, from the sector that holds position on. */
static const char* fill_block(register struct sfx_file* file, unsigned long position) {
  unsigned long start = position - position % SECTOR;
  int got;
  file->block_held = 0;
  if (file->position != start) {
    file->position = SFX_UNKNOWN;
    if (dos_seek(file->handle, (long)start, DOS_SEEK_SET) < 0) return sfx_read_error;
  }
  got = dos_read_far(file->handle, file->block, file->block_size);
  if (got < 0) {
    file->position = SFX_UNKNOWN;
    return sfx_read_error;
  }
  file->position = start + (unsigned long)got;
  file->block_at = start;
  file->block_held = (unsigned int)got;
  return position - start < (unsigned long)got ? 0 : sfx_archive_damaged;
}

/* Reads size bytes at position through the block, filling it where it
 * does not hold them: the reads of the entries, in the file's order. What
 * the block does not hold of a read as large as the block goes straight
 * to the buffer. */
const char* sfx_read_ahead(register struct sfx_file* file, unsigned long position,
                           unsigned char* buffer, unsigned int size) {
  unsigned int offset, piece;
  const char* failure;
  while (size > 0) {
    if (position < file->block_at || position - file->block_at >= file->block_held) {
      if (size >= file->block_size) return sfx_read_at(file, position, buffer, size);
      failure = fill_block(file, position);
      if (failure) return failure;
    }
    offset = (unsigned int)(position - file->block_at);
    piece = file->block_held - offset < size ? file->block_held - offset : size;
    dos_copy_far(buffer, file->block, offset, piece);
    buffer += piece;
    position += piece;
    size -= piece;
  }
  return 0;
}

void sfx_take_block(struct sfx_file* file) {
  unsigned int paragraphs = dos_largest_block();
  if (paragraphs > PARAGRAPHS(BLOCK_MOST)) paragraphs = PARAGRAPHS(BLOCK_MOST);
  paragraphs -= paragraphs % PARAGRAPHS(SECTOR);
  file->block = paragraphs >= PARAGRAPHS(BLOCK_LEAST) ? dos_allocate(paragraphs) : 0;
  file->block_size = file->block ? paragraphs * 16U : 0;
  file->block_at = 0;
  file->block_held = 0;
}
