// The extractor's inflate and CRC-32, checked against zlib: streams that
// zlib makes decode to the same bytes, and for damaged streams both agree on
// whether the data is sound and where it ends.
#include "sfx/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "sfx/crc32.h"

namespace updisk::sfx {
namespace {

using testing::RandomBytes;

struct Outcome {
  bool ok = false;
  std::string out;
  unsigned long inTotal = 0;
};

// Feeds the stream in pieces of at most `piece` bytes and collects the
// decompressed bytes.
struct Pipe {
  const std::string* data;
  std::size_t piece;
  std::size_t pos = 0;
  std::string out;
};

int ReadPiece(void* context, unsigned char* buffer, unsigned int size) {
  auto* pipe = static_cast<Pipe*>(context);
  const std::size_t n =
      std::min({static_cast<std::size_t>(size), pipe->piece, pipe->data->size() - pipe->pos});
  std::copy_n(pipe->data->data() + pipe->pos, n, buffer);
  pipe->pos += n;
  return static_cast<int>(n);
}

int Append(void* context, const unsigned char* buffer, unsigned int size) {
  static_cast<Pipe*>(context)->out.append(reinterpret_cast<const char*>(buffer), size);
  return 0;
}

int Status(const std::string& stream, std::string& out, unsigned long* inTotal = nullptr,
           std::size_t piece = UPD_INPUT_SIZE) {
  auto state = std::make_unique<upd_inflate>();
  Pipe pipe{&stream, piece, 0, {}};
  upd_inflate_init(state.get(), ReadPiece, Append, &pipe);
  const int status = upd_inflate_run(state.get());
  out = std::move(pipe.out);
  if (inTotal) *inTotal = state->in_total;
  return status;
}

Outcome Ours(const std::string& stream, std::size_t piece = UPD_INPUT_SIZE) {
  Outcome outcome;
  outcome.ok = Status(stream, outcome.out, &outcome.inTotal, piece) == UPD_INFLATE_OK;
  return outcome;
}

Outcome Zlib(const std::string& stream) {
  Outcome outcome;
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return outcome;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  std::vector<unsigned char> block(65536);
  int status;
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

// Raw deflate data as zlib makes it; a positive flushEvery ends a block
// (with an empty stored block behind it) after every so many bytes.
std::string Deflate(const std::string& data, int level, int strategy, std::size_t flushEvery = 0) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy) != Z_OK) return {};
  std::string out;
  std::vector<unsigned char> block(deflateBound(&z, data.size()) + 64);
  std::size_t pos = 0;
  int status;
  do {
    const std::size_t n = flushEvery ? std::min(flushEvery, data.size() - pos) : data.size() - pos;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + pos));
    z.avail_in = static_cast<uInt>(n);
    pos += n;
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
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += kWords[random() % 8];
  text.resize(size);
  return text;
}

// Deflate bits as the format packs them: first bit lowest in each byte.
struct BitWriter {
  std::string bytes;
  int used = 8;
  void Bits(unsigned value, int count) {  // extra bits and header fields: low bit first
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  void Code(unsigned code, int length) {  // Huffman codes: high bit first
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  void Bit(unsigned bit) {
    if (used == 8) bytes += '\0', used = 0;
    bytes.back() = static_cast<char>(bytes.back() | (bit << used++));
  }
};

// A stored block of `filler` (not last), then a fixed block copying 258
// bytes from exactly 32768 back: the farthest a match may reach.
std::string FarthestMatchStream(const std::string& filler) {
  BitWriter w;
  w.Bits(0, 1), w.Bits(0, 2);  // not last, stored
  w.used = 8;
  for (int shift : {0, 8}) w.bytes += static_cast<char>(filler.size() >> shift);
  for (int shift : {0, 8}) w.bytes += static_cast<char>(~filler.size() >> shift);
  w.bytes += filler;
  w.Bits(1, 1), w.Bits(1, 2);       // last, fixed
  w.Code(0xC5, 8);                  // length symbol 285: 258
  w.Code(29, 5), w.Bits(8191, 13);  // distance 24577 + 8191
  w.Code(0, 7);                     // end of block
  return w.bytes;
}

struct StreamCase {
  const char* name;
  std::string data;
  int level;
  int strategy;
  std::size_t flushEvery;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

class InflateMatchesZlib : public ::testing::TestWithParam<StreamCase> {};

// The trailing bytes check that decoding stops at the final block and that inTotal leaves out
// input beyond it. Pieces of 1 and 7 bytes make the input run dry in the middle of headers and
// codes.
TEST_P(InflateMatchesZlib, DecodesWhatZlibMade) {
  const StreamCase& c = GetParam();
  const std::string stream = Deflate(c.data, c.level, c.strategy, c.flushEvery);
  // Deflate returns an empty string when zlib can't be set up; even empty data compresses to at
  // least one byte.
  ASSERT_FALSE(stream.empty());
  for (std::size_t piece : {std::size_t{UPD_INPUT_SIZE}, std::size_t{1}, std::size_t{7}}) {
    const Outcome ours = Ours(stream + "trailing bytes", piece);
    ASSERT_TRUE(ours.ok) << "pieces of " << piece;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole data.
    EXPECT_TRUE(ours.out == c.data) << "pieces of " << piece;
    EXPECT_EQ(ours.inTotal, stream.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, InflateMatchesZlib,
    ::testing::Values(
        StreamCase{"Empty", "", 6, Z_DEFAULT_STRATEGY, 0},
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
        StreamCase{"ManyBlocksWithFlushes", Text(100000, 8), 6, Z_DEFAULT_STRATEGY, 3000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Inflate, CopiesAMatchFromTheFarthestDistance) {
  const std::string filler = RandomBytes(32768, 9);
  const std::string stream = FarthestMatchStream(filler);
  // Zlib judges the hand-made stream first, so a mistake in the bit packing shows up here and
  // isn't blamed on the decoder.
  const Outcome reference = Zlib(stream);
  ASSERT_TRUE(reference.ok);
  ASSERT_EQ(reference.out, filler + filler.substr(0, 258));
  const Outcome ours = Ours(stream);
  ASSERT_TRUE(ours.ok);
  EXPECT_TRUE(ours.out == reference.out);
  // One byte less before it and the distance reaches before the start.
  EXPECT_FALSE(Ours(FarthestMatchStream(filler.substr(1))).ok);
}

// Compares the two decoders on one stream: both must call it sound or
// damaged, and a sound one must give the same bytes and length. Counts
// the verdicts, so that a test can see that it met both.
void ExpectAgreement(const std::string& stream, const std::string& what, int verdicts[2]) {
  const Outcome reference = Zlib(stream);
  const Outcome ours = Ours(stream);
  // The bool serves as index: 0 counts damaged streams, 1 sound ones.
  ++verdicts[reference.ok];
  // A failed ASSERT leaves just this helper; the caller's loop goes on to its next trial.
  ASSERT_EQ(ours.ok, reference.ok) << what;
  // For damaged streams the verdict is enough: the output and input position at the point of
  // failure aren't compared.
  if (!ours.ok) return;
  ASSERT_EQ(ours.inTotal, reference.inTotal) << what;
  ASSERT_TRUE(ours.out == reference.out) << what;
}

// Tries each proper prefix, from empty to one byte short, and wants the truncated status rather
// than some other error. Level 0 covers stored blocks, level 9 compressed ones.
TEST(Inflate, EveryShortenedStreamIsCutShort) {
  const std::string data = Text(3000, 10) + RandomBytes(300, 11);
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    for (int level : {0, 9}) {
      const std::string stream = Deflate(data, level, strategy);
      for (std::size_t size = 0; size < stream.size(); ++size) {
        std::string out;
        EXPECT_EQ(Status(stream.substr(0, size), out), UPD_INFLATE_TRUNCATED) << size;
      }
    }
  }
}

TEST(Inflate, DamagedStreamsAgreeWithZlib) {
  std::vector<std::string> streams = {Deflate(Text(20000, 12), 9, Z_DEFAULT_STRATEGY),
                                      Deflate(Text(5000, 13), 6, Z_FIXED),
                                      Deflate(RandomBytes(2000, 14), 0, Z_DEFAULT_STRATEGY)};
  std::mt19937 random(15);
  int verdicts[2] = {0, 0};
  for (const std::string& stream : streams) {
    for (int trial = 0; trial < 1500; ++trial) {
      std::string damaged = stream;
      const int changes = 1 + static_cast<int>(random() % 3);
      for (int i = 0; i < changes; ++i) {
        // Mostly near the start, where the block headers and code tables lie.
        const std::size_t at =
            random() % std::min<std::size_t>(damaged.size(), trial % 2 ? 64 : damaged.size());
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
      }
      ExpectAgreement(damaged, "trial " + std::to_string(trial), verdicts);
    }
  }
  EXPECT_GT(verdicts[0], 500);
  EXPECT_GT(verdicts[1], 500);
}

TEST(Inflate, RandomBytesAgreeWithZlib) {
  std::mt19937 random(16);
  int verdicts[2] = {0, 0};
  for (int trial = 0; trial < 3000; ++trial) {
    ExpectAgreement(RandomBytes(1 + random() % 200, static_cast<unsigned>(trial)),
                    "trial " + std::to_string(trial), verdicts);
  }
  // Random bytes seldom form a complete stream, so a low bound on the sound ones is enough to show
  // that they occur.
  EXPECT_GT(verdicts[1], 10);
}

TEST(Inflate, ReportsTheCallbacksFailures) {
  const std::string stream = Deflate(Text(100000, 17), 6, Z_DEFAULT_STRATEGY);
  auto state = std::make_unique<upd_inflate>();
  Pipe pipe{&stream, UPD_INPUT_SIZE, 0, {}};
  upd_inflate_init(
      state.get(), ReadPiece, [](void*, const unsigned char*, unsigned int) { return 1; }, &pipe);
  EXPECT_EQ(upd_inflate_run(state.get()), UPD_INFLATE_WRITE_FAILED);

  // Sets up the same state again after the failed run. The context can be null because neither
  // lambda uses it.
  upd_inflate_init(
      state.get(), [](void*, unsigned char*, unsigned int) { return -1; },
      [](void*, const unsigned char*, unsigned int) { return 0; }, nullptr);
  EXPECT_EQ(upd_inflate_run(state.get()), UPD_INFLATE_READ_FAILED);
  EXPECT_STREQ(upd_inflate_message(UPD_INFLATE_READ_FAILED), "read error");
}

TEST(Crc32, MatchesZlibInAnyPieces) {
  const auto* check = reinterpret_cast<const unsigned char*>("123456789");
  // The well-known check value of CRC-32 for these nine digits.
  EXPECT_EQ(upd_crc32(0, check, 9), 0xCBF43926UL);
  EXPECT_EQ(upd_crc32(0, check, 0), 0UL);
  const std::string data = RandomBytes(100000, 18);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  unsigned long crc = 0;
  // Pieces grow as 1, 4, 13, 40 and so on. After ten of them pos is 44281, and the eleventh is cut
  // from 88573 to the 55719 bytes left. The crc returned for one piece is the start value for the
  // next.
  for (std::size_t pos = 0, piece = 1; pos < data.size(); pos += piece, piece = piece * 3 + 1) {
    piece = std::min(piece, data.size() - pos);
    crc = upd_crc32(crc, bytes + pos, static_cast<unsigned int>(piece));
  }
  EXPECT_EQ(crc, ::crc32(0, bytes, static_cast<uInt>(data.size())));
}

}  // namespace
}  // namespace updisk::sfx
