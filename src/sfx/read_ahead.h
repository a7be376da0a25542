/* Reading the archive's file for the self-extractor: at any position, with
 * a seek only where the file pointer is elsewhere, and in the file's order
 * through a block of memory DOS gives outside the program's segment, one
 * DOS read a block. Without that memory every read goes to the file. */
#ifndef UPDISK_SFX_READ_AHEAD_H
#define UPDISK_SFX_READ_AHEAD_H

#ifdef __cplusplus
extern "C" {
#endif

#define SFX_PIECE 0x4000U        /* DOS moves at most this many bytes a call here */
#define SFX_UNKNOWN 0xFFFFFFFFUL /* a file position not known */

/* The failures a read gives: DOS failed, or the file ended first (an
 * offset of a damaged archive points past it). */
extern const char sfx_read_error[];
extern const char sfx_archive_damaged[];

struct sfx_file {
  int handle;
  unsigned long position;  /* where the handle's file pointer is, or SFX_UNKNOWN */
  unsigned int block;      /* the read-ahead block's segment; 0: none */
  unsigned int block_size; /* its bytes, whole sectors */
  unsigned long block_at;  /* the file position of the block's first byte */
  unsigned int block_held; /* the bytes read into it from there */
};

/* Asks DOS for the block (as large as DOS has, up to 31.5 KB, and at least
 * 2 KB); without one, file->block is 0. DOS takes it back when the program
 * ends. */
void sfx_take_block(struct sfx_file* file);

/* Reads size bytes at position: from the block when it holds them all,
 * else straight from the file; 0 or the failure. */
const char* sfx_read_at(struct sfx_file* file, unsigned long position, unsigned char* buffer,
                        unsigned int size);

/* Reads size bytes at position through the block, filling it where it does
 * not hold them: the reads that go through the file in its order. */
const char* sfx_read_ahead(struct sfx_file* file, unsigned long position, unsigned char* buffer,
                           unsigned int size);

#ifdef __cplusplus
}
#endif

#endif
