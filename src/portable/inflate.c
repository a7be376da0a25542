#include "inflate.h"

#include <string.h>

#define FAST_BITS 9
#define FAST_MASK 0x1FF
#define MAX_CODE_BITS 15
#define WINDOW_MASK 0x7FFF
#define MAX_PADDING 4
#define ENTRY_LENGTH_SHIFT 9 /* a fast table entry: the symbol, its code length above */
#define ENTRY_SYMBOL 0x1FF
#define FAST_INPUT_MARGIN 10 /* more than one symbol of the faster loop can take */
#define FAST_HELD_AHEAD 2    /* and of that the bytes it may hold ahead of a symbol */

#ifdef __BCC__
int upd_inflate_fast(struct upd_fast* fast);
int upd_inflate_lengths(struct upd_fast* fast);
#define FAST_LOOP upd_inflate_fast
#define LENGTHS_LOOP upd_inflate_lengths
#else
#define FAST_LOOP 0
#define LENGTHS_LOOP 0
#endif

/* Lengths 3 to 258 for symbols 257 to 285, and distances 1 to 32768 for
 * symbols 0 to 29: a base and a number of extra bits each. */
static const unsigned short length_base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                               15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                               67, 83, 99, 115, 131, 163, 195, 227, 258};
static const unsigned char length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static const unsigned short distance_base[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const unsigned char distance_extra[30] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                 4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

/* The order in which a dynamic block sends the code-length code's lengths. */
static const unsigned char code_length_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                    11, 4,  12, 3, 13, 2, 14, 1, 15};

void upd_inflate_setup(struct upd_inflate* s) {
  s->fixed_codes = 0;
}

void upd_inflate_init(struct upd_inflate* s, upd_read_fn read, upd_write_fn write, void* context) {
  s->read = read;
  s->write = write;
  s->context = context;
  s->in_total = 0;
  s->out_total = 0;
  s->bits = 0;
  s->bit_count = 0;
  s->padding = 0;
  s->ended = 0;
  s->read_total = 0;
  s->in_pos = 0;
  s->in_len = 0;
  s->out_pos = 0;
  s->window_full = 0;
  s->fast = FAST_LOOP;
  s->fast_lengths = LENGTHS_LOOP;
}

/* Adds the next input byte to the bit buffer. Past the end of the data it
 * adds zero bytes, so that a look ahead near the end works; using them is
 * caught by drop_bits. */
static int fill_byte(register struct upd_inflate* s) {
  int got;
  if (s->in_pos == s->in_len) {
    got = s->ended ? 0 : s->read(s->context, s->input, UPD_INPUT_SIZE);
    if (got < 0) return UPD_INFLATE_READ_FAILED;
    if (got == 0) {
      s->ended = 1;
      if (++s->padding > MAX_PADDING) return UPD_INFLATE_TRUNCATED;
      s->bit_count += 8;
      return UPD_INFLATE_OK;
    }
    s->in_pos = 0;
    s->in_len = (unsigned int)got;
    s->read_total += (unsigned long)got;
  }
  s->bits |= (unsigned long)s->input[s->in_pos++] << s->bit_count;
  s->bit_count += 8;
  return UPD_INFLATE_OK;
}

static int need_bits(register struct upd_inflate* s, int count) {
  int status;
  while (s->bit_count < count) {
    status = fill_byte(s);
    if (status != UPD_INFLATE_OK) return status;
  }
  return UPD_INFLATE_OK;
}

static int drop_bits(register struct upd_inflate* s, int count) {
  s->bits >>= count;
  s->bit_count -= count;
  if (s->bit_count < s->padding * 8) return UPD_INFLATE_TRUNCATED;
  return UPD_INFLATE_OK;
}

/* The next count bits (at most 14) as a number, or a negative status. */
static int get_bits(register struct upd_inflate* s, int count) {
  int status, value;
  status = need_bits(s, count);
  if (status != UPD_INFLATE_OK) return status;
  /* In an int: on the 8086 a long's mask and shift are calls. */
  value = (int)((unsigned int)s->bits & ((1U << count) - 1));
  status = drop_bits(s, count);
  if (status != UPD_INFLATE_OK) return status;
  return value;
}

static int flush_window(register struct upd_inflate* s) {
  if (s->out_pos == 0) return UPD_INFLATE_OK;
  if (s->write(s->context, s->window, s->out_pos) != 0) return UPD_INFLATE_WRITE_FAILED;
  s->out_total += (unsigned long)s->out_pos;
  s->out_pos = 0;
  s->window_full = 1;
  return UPD_INFLATE_OK;
}

static int put_byte(register struct upd_inflate* s, int byte) {
  s->window[s->out_pos++] = (unsigned char)byte;
  if (s->out_pos == UPD_WINDOW_SIZE) return flush_window(s);
  return UPD_INFLATE_OK;
}

/* Copies length bytes from distance bytes back; the window keeps exactly
 * the last 32768, so distance 32768 reads the byte about to be replaced. */
static int copy_match(register struct upd_inflate* s, unsigned int length, unsigned int distance) {
  unsigned int from;
  int status;
  if (!s->window_full && distance > s->out_pos) return UPD_INFLATE_BAD_DATA;
  from = (s->out_pos - distance) & WINDOW_MASK;
  while (length > 0) {
    status = put_byte(s, s->window[from]);
    if (status != UPD_INFLATE_OK) return status;
    from = (from + 1) & WINDOW_MASK;
    length--;
  }
  return UPD_INFLATE_OK;
}

#ifndef __BCC__
/* Enters every code of at most FAST_BITS bits into the look-up table. The
 * input holds a code's first bit lowest, so a code of length n fills every
 * slot whose low n bits are the code reversed. The table is made for one
 * bit, then two, and so on: each length doubles it, the codes so far
 * filling both halves alike, and then puts each code of that length in its
 * one slot. The codes are taken in canonical order with the code kept
 * reversed: the next one adds 1 at bit n-1, carrying downwards, and a
 * longer code starts with the same value. Slots no code fills stay 0.
 * The doubling is a block copy, far cheaper than a store a slot. */
static void fill_fast_table(register struct upd_huffman* h) {
  unsigned short* fast = h->fast;
  unsigned int reversed = 0, size = 1, high;
  int length, index = 0, k;
  fast[0] = 0;
  for (length = 1; length <= FAST_BITS; length++) {
    memcpy(fast + size, fast, size * sizeof *fast);
    size <<= 1;
    for (k = (int)h->count[length]; k > 0; k--, index++) {
      fast[reversed] =
          (unsigned short)(h->symbol[index] | ((unsigned int)length << ENTRY_LENGTH_SHIFT));
      high = 1U << (length - 1);
      while (reversed & high) high >>= 1;
      reversed = high ? (reversed & (high - 1)) + high : 0;
    }
  }
}

/* Whether the code lengths make a usable code: never more codes of a length
 * than fit, and no unused codes except for no code at all or one code of
 * one bit (which encoders send for a block with a single distance). */
static int code_is_sound(const struct upd_huffman* h, int codes, int kind) {
  unsigned int left = 1; /* the codes not yet taken: at most 2^15 */
  int length;
  for (length = 1; length <= MAX_CODE_BITS; length++) {
    left <<= 1;
    if (h->count[length] > left) return 0;
    left -= h->count[length];
  }
  if (left == 0 || codes == 0) return 1;
  return kind == UPD_SYMBOL_CODES && codes == 1 && h->count[1] == 1;
}

/* Makes the canonical code for n symbols from their code lengths (0: the
 * symbol is not used). */
int upd_build_code(struct upd_huffman* h, const unsigned char* lengths, int n, int kind) {
  unsigned short next[MAX_CODE_BITS + 1];
  register unsigned short* count = h->count;
  register const unsigned char* at;
  const unsigned char* stop = lengths + n;
  int length;
  /* Pointers, not indexes, in the loops over the symbols, and the two used
   * most in registers: the DOS compiler makes far shorter code of them. */
  for (length = 0; length <= MAX_CODE_BITS; length++) count[length] = 0;
  for (at = lengths; at < stop; at++) count[*at]++;
  if (!code_is_sound(h, n - (int)count[0], kind)) return UPD_INFLATE_BAD_DATA;
  next[1] = 0;
  for (length = 1; length < MAX_CODE_BITS; length++) {
    next[length + 1] = (unsigned short)(next[length] + count[length]);
  }
  for (at = lengths; at < stop; at++) {
    if (*at != 0) h->symbol[next[*at]++] = (unsigned short)(at - lengths);
  }
  fill_fast_table(h);
  return UPD_INFLATE_OK;
}
#endif

/* A code longer than FAST_BITS: walks the lengths bit by bit. Codes of one
 * length are consecutive numbers starting at first. */
static int decode_slowly(register struct upd_inflate* s, const struct upd_huffman* h) {
  unsigned int code = 0, first = 0, index = 0, count, next;
  int length, status;
  status = need_bits(s, MAX_CODE_BITS);
  if (status != UPD_INFLATE_OK) return status;
  /* The code's bits, taken in an int: on the 8086 a long's shift is a
   * loop, and this one runs for the rarer symbols of every block. */
  next = (unsigned int)s->bits;
  for (length = 1; length <= MAX_CODE_BITS; length++) {
    code |= next & 1;
    next >>= 1;
    count = h->count[length];
    if (code - first < count) {
      status = drop_bits(s, length);
      if (status != UPD_INFLATE_OK) return status;
      return (int)h->symbol[index + code - first];
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  /* No code matches: damaged data, or data that ends inside the code. */
  if (s->bit_count - MAX_CODE_BITS < s->padding * 8) return UPD_INFLATE_TRUNCATED;
  return UPD_INFLATE_BAD_DATA;
}

/* The next symbol of code h, or a negative status. */
static int decode_symbol(register struct upd_inflate* s, const struct upd_huffman* h) {
  unsigned int entry;
  int status;
  status = need_bits(s, FAST_BITS);
  if (status != UPD_INFLATE_OK) return status;
  entry = h->fast[(unsigned int)s->bits & FAST_MASK];
  if (entry == 0) return decode_slowly(s, h);
  status = drop_bits(s, (int)(entry >> ENTRY_LENGTH_SHIFT));
  if (status != UPD_INFLATE_OK) return status;
  return (int)(entry & ENTRY_SYMBOL);
}

/* A length and distance pair, its length symbol already read. */
static int decode_match(register struct upd_inflate* s, int symbol) {
  unsigned int length, distance;
  int extra;
  symbol -= 257;
  if (symbol >= 29) return UPD_INFLATE_BAD_DATA;
  extra = get_bits(s, length_extra[symbol]);
  if (extra < 0) return extra;
  length = length_base[symbol] + (unsigned int)extra;
  symbol = decode_symbol(s, &s->distances);
  if (symbol < 0) return symbol;
  if (symbol >= 30) return UPD_INFLATE_BAD_DATA;
  extra = get_bits(s, distance_extra[symbol]);
  if (extra < 0) return extra;
  distance = distance_base[symbol] + (unsigned int)extra;
  return copy_match(s, length, distance);
}

/* What run_fast gives when the C code is to take the next symbol. */
#define FAST_GOES_ON 1

/* Runs a faster loop, fn, where there is one (on f->out to f->out_end,
 * the caller's, as is f->window); f->out then gives where it stopped. The
 * loop starts a symbol only with FAST_INPUT_MARGIN bytes of input behind
 * it: with fewer left the input is topped up, its last bytes moved to its
 * start and a read filling the rest. Once the data has ended, zero bytes
 * stand in the margin, as fill_byte puts them into the bit buffer, and the
 * loop starts symbols up to the data's end (a small file's last symbols are
 * a good part of it): the zeros it took become padding, and a symbol that
 * used their bits makes the data cut short. UPD_INFLATE_OK when the loop
 * ended its task, FAST_GOES_ON, or a failure. */
static int run_fast(register struct upd_inflate* s, upd_fast_fn fn, register struct upd_fast* f) {
  unsigned int left;
  int status = FAST_GOES_ON;
  while (fn && s->bit_count <= 16 && !s->padding && f->out < f->out_end) {
    left = s->in_len - s->in_pos;
    if (left < FAST_INPUT_MARGIN && !s->ended) {
      memmove(s->input, s->input + s->in_pos, left);
      s->in_pos = 0;
      status = s->read(s->context, s->input + left, UPD_INPUT_SIZE - left);
      if (status < 0) return UPD_INFLATE_READ_FAILED;
      s->in_len = left + (unsigned int)status;
      s->read_total += (unsigned long)status;
      if (status == 0) {
        s->ended = 1;
        memset(s->input + left, 0, FAST_INPUT_MARGIN);
      }
      left = s->in_len;
      status = FAST_GOES_ON;
    }
    if (s->ended) {
      /* The zeros behind the data: the loop may start a symbol with the
       * bytes it holds ahead of it taken from them. */
      left += FAST_INPUT_MARGIN + FAST_HELD_AHEAD;
    } else if (left < FAST_INPUT_MARGIN) {
      break; /* a short read */
    }
    f->bits = (unsigned int)s->bits;
    f->bit_count = (unsigned int)s->bit_count;
    f->in = s->input + s->in_pos;
    f->in_end = f->in + (left - FAST_INPUT_MARGIN);
    f->window_full = (unsigned int)s->window_full;
    f->lengths = &s->lengths;
    f->distances = &s->distances;
    status = fn(f) == 0 ? UPD_INFLATE_OK : FAST_GOES_ON;
    s->bits = (unsigned long)f->bits;
    s->bit_count = (int)f->bit_count;
    s->in_pos = (unsigned int)(f->in - s->input);
    if (s->in_pos > s->in_len) {
      s->padding = (int)(s->in_pos - s->in_len);
      s->in_pos = s->in_len;
      if (s->bit_count < s->padding * 8) return UPD_INFLATE_TRUNCATED;
    }
    /* Once more, the input topped up, only where it stopped at its margin. */
    if (status != FAST_GOES_ON || s->ended || s->in_len - s->in_pos >= FAST_INPUT_MARGIN) break;
  }
  return status;
}

/* The faster loop for the body of a Huffman block, as run_fast. It fills
 * the window to its end, but for a match that does not fit, and leaves it
 * full for this to write out. */
static int decode_fast(register struct upd_inflate* s) {
  struct upd_fast f;
  int status;
  f.out = s->window + s->out_pos;
  f.out_end = s->window + UPD_WINDOW_SIZE;
  f.window = s->window;
  status = run_fast(s, s->fast, &f);
  s->out_pos = (unsigned int)(f.out - s->window);
  if (status >= UPD_INFLATE_OK && s->out_pos == UPD_WINDOW_SIZE &&
      flush_window(s) != UPD_INFLATE_OK) {
    return UPD_INFLATE_WRITE_FAILED;
  }
  return status;
}

/* The symbols of one Huffman block, up to its end code. */
static int decode_block_data(register struct upd_inflate* s) {
  int symbol, status;
  for (;;) {
    /* Once into the padding the faster loop cannot run: there its record
     * is not even made. */
    if (!s->padding) {
      status = decode_fast(s);
      if (status != FAST_GOES_ON) return status;
    }
    symbol = decode_symbol(s, &s->lengths);
    if (symbol < 0) return symbol;
    if (symbol == 256) return UPD_INFLATE_OK;
    status = symbol < 256 ? put_byte(s, symbol) : decode_match(s, symbol);
    if (status != UPD_INFLATE_OK) return status;
  }
}

/* Copies as much of a stored block's rest as the input and the window hold
 * at once, and takes it off *length. */
static int copy_input_run(register struct upd_inflate* s, unsigned int* length) {
  unsigned int run = s->in_len - s->in_pos;
  unsigned int room = UPD_WINDOW_SIZE - s->out_pos;
  if (run > *length) run = *length;
  if (run > room) run = room;
  memcpy(s->window + s->out_pos, s->input + s->in_pos, run);
  s->in_pos += run;
  s->out_pos += run;
  *length -= run;
  if (s->out_pos == UPD_WINDOW_SIZE) return flush_window(s);
  return UPD_INFLATE_OK;
}

/* A stored block: from the next byte boundary, its length, the length's
 * complement, and that many bytes as they are. */
static int copy_stored_block(register struct upd_inflate* s) {
  unsigned int length, check;
  int part[4], i, status;
  status = drop_bits(s, s->bit_count & 7);
  if (status != UPD_INFLATE_OK) return status;
  for (i = 0; i < 4; i++) {
    part[i] = get_bits(s, 8);
    if (part[i] < 0) return part[i];
  }
  length = (unsigned int)part[0] | ((unsigned int)part[1] << 8);
  check = (unsigned int)part[2] | ((unsigned int)part[3] << 8);
  if ((length ^ check) != 0xFFFFU) return UPD_INFLATE_BAD_DATA;
  /* The bytes already in the bit buffer come first; then, while the input
   * holds some, runs go straight from the input to the window. */
  while (length > 0) {
    if (s->bit_count >= 8 || s->in_pos == s->in_len) {
      i = get_bits(s, 8);
      if (i < 0) return i;
      status = put_byte(s, i);
      if (status != UPD_INFLATE_OK) return status;
      length--;
      continue;
    }
    status = copy_input_run(s, &length);
    if (status != UPD_INFLATE_OK) return status;
  }
  return UPD_INFLATE_OK;
}

/* The fixed block's codes are built once and kept while no dynamic block
 * replaces them: building them costs more than a small file's data. */
static int decode_fixed_block(register struct upd_inflate* s) {
  unsigned char* lengths = s->code_lengths;
  int symbol, status;
  if (s->fixed_codes) return decode_block_data(s);
  for (symbol = 0; symbol < 288; symbol++) {
    lengths[symbol] = (unsigned char)(symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8);
  }
  status = upd_build_code(&s->lengths, lengths, 288, UPD_SYMBOL_CODES);
  if (status != UPD_INFLATE_OK) return status;
  /* 32 five-bit codes, of which 30 and 31 never occur in sound data. */
  for (symbol = 0; symbol < 32; symbol++) lengths[symbol] = 5;
  status = upd_build_code(&s->distances, lengths, 32, UPD_SYMBOL_CODES);
  if (status != UPD_INFLATE_OK) return status;
  s->fixed_codes = 1;
  return decode_block_data(s);
}

/* The code lengths of a dynamic block's two codes, sent with the
 * code-length code (held meanwhile in the distance table): 0 to 15 are
 * lengths, 16 repeats the previous one 3 to 6 times, 17 and 18 give 3 to 10
 * and 11 to 138 zeros. */
static int read_code_lengths(register struct upd_inflate* s, int total) {
  unsigned char* lengths = s->code_lengths;
  int i = 0, symbol, repeat, value, status;
  struct upd_fast f;
  f.window = lengths;
  f.out_end = lengths + total;
  while (i < total) {
    f.out = lengths + i;
    status = run_fast(s, s->fast_lengths, &f);
    if (status != FAST_GOES_ON) return status;
    i = (int)(f.out - lengths);
    symbol = decode_symbol(s, &s->distances);
    if (symbol < 0) return symbol;
    if (symbol < 16) {
      lengths[i++] = (unsigned char)symbol;
      continue;
    }
    if (symbol == 16 && i == 0) return UPD_INFLATE_BAD_DATA;
    value = symbol == 16 ? lengths[i - 1] : 0;
    repeat = get_bits(s, symbol == 16 ? 2 : symbol == 17 ? 3 : 7);
    if (repeat < 0) return repeat;
    repeat += symbol == 18 ? 11 : 3;
    if (repeat > total - i) return UPD_INFLATE_BAD_DATA;
    while (repeat-- > 0) lengths[i++] = (unsigned char)value;
  }
  return UPD_INFLATE_OK;
}

static int decode_dynamic_block(register struct upd_inflate* s) {
  unsigned char code_code_lengths[19];
  int literal_count, distance_count, code_count, i, value, status;
  /* The three counts in one read, and the code-length code's lengths four
   * at a time: each read costs the DOS build far more than its bits. */
  value = get_bits(s, 14);
  if (value < 0) return value;
  literal_count = (value & 0x1F) + 257;
  distance_count = ((value >> 5) & 0x1F) + 1;
  code_count = (value >> 10) + 4;
  if (literal_count > 286 || distance_count > 30) return UPD_INFLATE_BAD_DATA;
  s->fixed_codes = 0; /* the codes are built anew from here on */
  memset(code_code_lengths, 0, sizeof code_code_lengths);
  for (i = 0; i < code_count; i++) {
    if ((i & 3) == 0) {
      value = get_bits(s, code_count - i < 4 ? 3 * (code_count - i) : 12);
      if (value < 0) return value;
    }
    code_code_lengths[code_length_order[i]] = (unsigned char)(value & 7);
    value >>= 3;
  }
  status = upd_build_code(&s->distances, code_code_lengths, 19, UPD_CODE_LENGTH_CODES);
  if (status == UPD_INFLATE_OK) status = read_code_lengths(s, literal_count + distance_count);
  if (status != UPD_INFLATE_OK) return status;
  if (s->code_lengths[256] == 0) return UPD_INFLATE_BAD_DATA; /* a block must be able to end */
  status = upd_build_code(&s->lengths, s->code_lengths, literal_count, UPD_SYMBOL_CODES);
  if (status != UPD_INFLATE_OK) return status;
  status = upd_build_code(&s->distances, s->code_lengths + literal_count, distance_count,
                          UPD_SYMBOL_CODES);
  if (status != UPD_INFLATE_OK) return status;
  return decode_block_data(s);
}

/* The input bytes taken: all read, less those still buffered; the bits
 * left over belong to the last byte taken. */
static void count_input_taken(struct upd_inflate* s) {
  int real_bits = s->bit_count - s->padding * 8;
  s->in_total =
      s->read_total - (unsigned long)(s->in_len - s->in_pos) - (unsigned long)(real_bits >> 3);
}

int upd_inflate_run(struct upd_inflate* s) {
  int last, type, status;
  do {
    type = get_bits(s, 3); /* whether the block is the last, and its type */
    if (type < 0) return type;
    last = type & 1;
    type >>= 1;
    if (type == 0) {
      status = copy_stored_block(s);
    } else if (type == 1) {
      status = decode_fixed_block(s);
    } else if (type == 2) {
      status = decode_dynamic_block(s);
    } else {
      status = UPD_INFLATE_BAD_DATA;
    }
    if (status != UPD_INFLATE_OK) return status;
  } while (!last);
  status = flush_window(s);
  if (status != UPD_INFLATE_OK) return status;
  count_input_taken(s);
  return UPD_INFLATE_OK;
}

const char* upd_inflate_message(int status) {
  switch (status) {
    case UPD_INFLATE_OK:
      return "ok";
    case UPD_INFLATE_BAD_DATA:
      return "data damaged";
    case UPD_INFLATE_TRUNCATED:
      return "data cut short";
    case UPD_INFLATE_READ_FAILED:
      return "read error";
    case UPD_INFLATE_WRITE_FAILED:
      return "write error";
    default:
      return "unknown error";
  }
}
