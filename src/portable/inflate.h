/* Decompression of deflate data (stored, fixed and dynamic Huffman blocks,
 * a 32 KB window), streaming through two callbacks of the caller.
 *
 * The same source builds for the host and for the DOS self-extractor, a
 * 16-bit program in a 64 KB segment: nothing here assumes more than 16 bits
 * in an int, the state is one record the caller places (it holds the
 * window, so on DOS it is a static, never a local), and no prototype needs
 * more than the pre-ANSI compiler can be given through its prototype
 * converter. */
#ifndef UPDISK_PORTABLE_INFLATE_H
#define UPDISK_PORTABLE_INFLATE_H

#ifdef __cplusplus
extern "C" {
#endif

/* What upd_inflate_run returns. */
#define UPD_INFLATE_OK 0
#define UPD_INFLATE_BAD_DATA (-1)     /* the data is not a valid deflate stream */
#define UPD_INFLATE_TRUNCATED (-2)    /* the data ends before its last block does */
#define UPD_INFLATE_READ_FAILED (-3)  /* the read callback reported a failure */
#define UPD_INFLATE_WRITE_FAILED (-4) /* the write callback reported a failure */

#define UPD_WINDOW_SIZE 0x8000U
#define UPD_INPUT_SIZE 512

/* Reads at most size bytes of compressed data into buffer: the number read,
 * 0 at the end of the data, a negative number on failure. size is never more
 * than UPD_INPUT_SIZE. */
typedef int (*upd_read_fn)(void* context, unsigned char* buffer, unsigned int size);

/* Takes size bytes of decompressed data: 0 when they were taken, anything
 * else on failure. size is never more than UPD_WINDOW_SIZE. */
typedef int (*upd_write_fn)(void* context, const unsigned char* buffer, unsigned int size);

/* A canonical Huffman code: how many codes of each length, the symbols in
 * code order, and a table of the codes of at most 9 bits indexed by the
 * next 9 bits of input: the symbol plus its code length times 512 (0: the
 * code is longer, or unused). */
struct upd_huffman {
  unsigned short count[16];
  unsigned short symbol[288];
  unsigned short fast[512];
};

/* Makes the canonical code for n symbols (at most 288) from their code
 * lengths (0: the symbol is not used, at most 15): the counts, the symbols
 * in code order and the 9-bit table. kind UPD_CODE_LENGTH_CODES asks for a
 * complete code, or none; UPD_SYMBOL_CODES also takes a lone code of one
 * bit (which encoders send for a block with a single distance).
 * UPD_INFLATE_OK, or UPD_INFLATE_BAD_DATA for lengths that make no usable
 * code. On DOS it is 8086 code (sfx/inflate_fast.asm). */
#define UPD_CODE_LENGTH_CODES 0
#define UPD_SYMBOL_CODES 1
int upd_build_code(struct upd_huffman* h, const unsigned char* lengths, int n, int kind);

/* What a faster loop for the body of a Huffman block is given: the bit
 * buffer (at most 16 bits held), the input and window positions and the
 * two codes. It starts a symbol while the input is not past in_end, which
 * leaves 10 bytes behind it (at the data's end zero bytes, whose use the C
 * code then finds), and while the window has room before out_end, a match
 * only where all of it fits there, and leaves the rest to the C code: it
 * returns 0 once
 * it took the block's end code, 1 when the C code is to decode the next
 * symbol (damaged data, or a limit), the fields then giving the state
 * before that symbol. On DOS it is 8086 code (sfx/inflate_fast.asm), whose
 * record this is field by field: every field 16 bits there.
 *
 * A faster loop for a dynamic block's code lengths takes the same record:
 * it decodes them through the code-length code in distances, out and
 * out_end the lengths still to come, window where the first length goes
 * (a repeat of the previous length cannot come first). It returns 0 once
 * it reached out_end, and 1 as the loop for the body does. */
struct upd_fast {
  unsigned int bits;
  unsigned int bit_count;
  unsigned char* in;
  unsigned char* in_end;
  unsigned char* out;
  unsigned char* out_end;
  unsigned char* window;
  unsigned int window_full;
  struct upd_huffman* lengths;
  struct upd_huffman* distances;
};

typedef int (*upd_fast_fn)(struct upd_fast* fast);

struct upd_inflate {
  upd_read_fn read;
  upd_write_fn write;
  void* context;

  /* After upd_inflate_run returned UPD_INFLATE_OK: the bytes of compressed
   * data the stream took (the read callback may have been asked for more)
   * and the bytes written. */
  unsigned long in_total;
  unsigned long out_total;

  /* The faster loops, or 0 for the C code alone: upd_inflate_init sets
   * the DOS build's and none on the host, where a test may set them. */
  upd_fast_fn fast;
  upd_fast_fn fast_lengths; /* and the one for the code lengths */

  /* The rest is the decoder's own. */
  unsigned long bits; /* input bits not yet used, the next one lowest */
  int bit_count;
  int padding; /* zero bytes put in after the end of the data */
  int ended;   /* the read callback gave 0: the data has ended */
  unsigned long read_total;
  unsigned int in_pos;
  unsigned int in_len;
  unsigned int out_pos; /* next byte of the window */
  int window_full;      /* the window has been filled at least once */
  /* The two codes are the fixed block's, built for an earlier block, of
   * this stream or an earlier one: kept, since small files each send one. */
  int fixed_codes;
  struct upd_huffman lengths;
  struct upd_huffman distances;
  unsigned char code_lengths[320];
  unsigned char input[UPD_INPUT_SIZE];
  unsigned char window[UPD_WINDOW_SIZE];
};

/* Readies a state for its first stream: one in memory that was not
 * zeroed (a static, or a record value-initialised, is ready). */
void upd_inflate_setup(struct upd_inflate* state);

/* Readies the state for the next stream, keeping the codes that it can use
 * again. */
void upd_inflate_init(struct upd_inflate* state, upd_read_fn read, upd_write_fn write,
                      void* context);

/* Decompresses one deflate stream, to its last block. */
int upd_inflate_run(struct upd_inflate* state);

/* A short text for a status of upd_inflate_run, e.g. "data damaged". */
const char* upd_inflate_message(int status);

#ifdef __cplusplus
}
#endif

#endif
