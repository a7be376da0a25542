/*
 * Runs one raw deflate stream through two decoders, upd_inflate and zlib, and puts both results
 * into the same Outcome, so that a test can compare verdict, bytes and consumed input. The streams
 * come from zlib's compressor or are written bit by bit, and can have bits flipped afterwards.
 * Input and output of upd_inflate pass through a Pipe, whose position and collected bytes the two
 * callbacks keep up to date during a run. Generated text and damage follow from their seeds, so a
 * failing case can be repeated.
 */
#include "portable/inflate_support.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "e2e/e2e_support.h"

namespace updisk::portable {

int ReadPiece(void* context, unsigned char* buffer, unsigned int size) {
  auto* pipe = static_cast<Pipe*>(context);
  // The smallest of three limits wins. With a 10-byte stream and a piece of 7, the calls give 7, 3
  // and then 0 bytes; 0 tells the decoder that the input has ended.
  const std::size_t n =
      std::min({static_cast<std::size_t>(size), pipe->piece, pipe->data->size() - pipe->pos});
  std::copy_n(pipe->data->data() + pipe->pos, n, buffer);
  pipe->pos += n;
  return static_cast<int>(n);
}

int Append(void* context, const unsigned char* buffer, unsigned int size) {
  static_cast<Pipe*>(context)->out.append(reinterpret_cast<const char*>(buffer), size);
  // Zero means the bytes were taken; another value would end the run with a write failure.
  return 0;
}

int Status(const std::string& stream, std::string& out, unsigned long* inTotal, std::size_t piece,
           const Prepare& prepare) {
  auto state = std::make_unique<upd_inflate>();
  Pipe pipe{&stream, piece, 0, {}};
  upd_inflate_init(state.get(), ReadPiece, Append, &pipe);
  // Calling an empty std::function throws, so the default Prepare has to be passed over.
  if (prepare) prepare(*state);
  const int status = upd_inflate_run(state.get());
  // Handed over whatever the status, so after a failure out holds what was decoded up to then.
  out = std::move(pipe.out);
  if (inTotal) *inTotal = state->in_total;
  return status;
}

Outcome Ours(const std::string& stream, std::size_t piece, const Prepare& prepare) {
  Outcome outcome;
  outcome.status = Status(stream, outcome.out, &outcome.inTotal, piece, prepare);
  outcome.ok = outcome.status == UPD_INFLATE_OK;
  return outcome;
}

Outcome Zlib(const std::string& stream) {
  Outcome outcome;
  z_stream z{};
  // Negative window bits select raw deflate with a 32K window: no zlib header and no checksum, so
  // the verdict rests on the deflate data alone.
  if (inflateInit2(&z, -15) != Z_OK) return outcome;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  std::vector<unsigned char> block(65536);
  int status;
  // Goes on while input is left or the block came back full, as more output may then be waiting. A
  // stream cut short uses up its input with room left in the block and leaves the loop without
  // Z_STREAM_END, hence not ok.
  do {
    z.next_out = block.data();
    z.avail_out = static_cast<uInt>(block.size());
    status = inflate(&z, Z_NO_FLUSH);
    outcome.out.append(reinterpret_cast<char*>(block.data()), block.size() - z.avail_out);
  } while (status == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
  outcome.ok = status == Z_STREAM_END;
  outcome.inTotal = z.total_in;
  inflateEnd(&z);
  return outcome;
}

std::string Deflate(const std::string& data, int level, int strategy, std::size_t flushEvery) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy) != Z_OK) return {};
  std::string out;
  // The bound is meant for a single pass; flushes can add to it, so the inner loop empties the
  // block as often as it fills.
  std::vector<unsigned char> block(deflateBound(&z, data.size()) + 64);
  std::size_t pos = 0;
  int status;
  do {
    // With flushEvery 3000, 100000 bytes go in as 33 pieces of 3000 and one of 1000; zero hands
    // over everything at once.
    const std::size_t n = flushEvery ? std::min(flushEvery, data.size() - pos) : data.size() - pos;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + pos));
    z.avail_in = static_cast<uInt>(n);
    pos += n;
    // Empty data is at its end from the start, so it gets Z_FINISH in the first round and still
    // yields a valid stream.
    const int flush = pos == data.size() ? Z_FINISH : Z_SYNC_FLUSH;
    do {
      z.next_out = block.data();
      z.avail_out = static_cast<uInt>(block.size());
      status = deflate(&z, flush);
      out.append(reinterpret_cast<char*>(block.data()), block.size() - z.avail_out);
    } while (z.avail_out == 0);
  } while (status != Z_STREAM_END && status >= 0);
  deflateEnd(&z);
  return out;
}

std::string Text(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"update ", "diskette ", "customer ", "archive ",
                                       "\r\n",    "QUORVALE ", "0123 ",     "index "};
  // The standard fixes mt19937's sequence, and the plain remainder keeps the words the same with
  // any library. The 8 must match the number of words.
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += kWords[random() % 8];
  text.resize(size);
  return text;
}

std::string Damaged(const std::string& stream, int trial, std::mt19937& random) {
  std::string damaged = stream;
  const int changes = 1 + static_cast<int>(random() % 3);
  for (int i = 0; i < changes; ++i) {
    // The stream must not be empty, as the draw is a remainder by its size. Two draws can hit the
    // same bit and cancel out, so a result may still be sound.
    const std::size_t at =
        random() % std::min<std::size_t>(damaged.size(), trial % 2 ? 64 : damaged.size());
    damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
  }
  return damaged;
}

std::string FarthestMatchStream(const std::string& filler) {
  BitWriter w;
  w.Bits(0, 1), w.Bits(0, 2);  // not last, stored
  // Stored lengths start on a byte boundary. Marking the byte as full leaves its five unused bits
  // zero and makes the next Bit open a new byte.
  w.used = 8;
  // Length and then its complement, low byte first: 32768 gives 00 80 and FF 7F. The filler must
  // fit in 16 bits.
  for (int shift : {0, 8}) w.bytes += static_cast<char>(filler.size() >> shift);
  for (int shift : {0, 8}) w.bytes += static_cast<char>(~filler.size() >> shift);
  w.bytes += filler;
  w.Bits(1, 1), w.Bits(1, 2);       // last, fixed
  // Fixed codes for symbols 280 to 287 are eight bits long and start at 0xC0, so 285 is 0xC0 + 5.
  w.Code(0xC5, 8);                  // length symbol 285: 258
  w.Code(29, 5), w.Bits(8191, 13);  // distance 24577 + 8191
  w.Code(0, 7);                     // end of block
  return w.bytes;
}

std::vector<StreamCase> SoundStreams() {
  using testing::RandomBytes;
  // The names become test name suffixes, so they must be unique and made of letters and digits.
  // Level 0 makes stored blocks, which hold at most 65535 bytes, so 150000 bytes need several.
  return {StreamCase{"Empty", "", 6, Z_DEFAULT_STRATEGY, 0},
          StreamCase{"EmptyStored", "", 0, Z_DEFAULT_STRATEGY, 0},
          StreamCase{"EmptyFixed", "", 6, Z_FIXED, 0},
          StreamCase{"OneByte", "x", 9, Z_DEFAULT_STRATEGY, 0},
          StreamCase{"StoredBlocks", RandomBytes(150000, 1), 0, Z_DEFAULT_STRATEGY, 0},
          StreamCase{"FixedBlocks", Text(90000, 2), 6, Z_FIXED, 0},
          StreamCase{"DynamicBlocks", Text(300000, 3), 9, Z_DEFAULT_STRATEGY, 0},
          StreamCase{"HuffmanOnly", RandomBytes(5000, 4) + Text(70000, 5), 6, Z_HUFFMAN_ONLY, 0},
          // Long runs: matches of 258 bytes at distance 1.
          StreamCase{"LongMatches", std::string(200000, 'a') + Text(1000, 6), 6, Z_RLE, 0},
          // Random data repeated just inside zlib's reach.
          StreamCase{"FarMatches",
                     RandomBytes(32000, 7) + RandomBytes(32000, 7) + RandomBytes(32000, 7), 9,
                     Z_DEFAULT_STRATEGY, 0},
          StreamCase{"ManyBlocksWithFlushes", Text(100000, 8), 6, Z_DEFAULT_STRATEGY, 3000}};
}

// GoogleTest finds this by argument lookup and prints the name in place of the data.
void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

}  // namespace updisk::portable
