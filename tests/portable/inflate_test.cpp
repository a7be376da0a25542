// The extractor's inflate and CRC-32, checked against zlib: streams that
// zlib makes decode to the same bytes, and for damaged streams both agree on
// whether the data is sound and where it ends.
#include "portable/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "portable/crc32.h"
#include "portable/inflate_support.h"

namespace updisk::portable {
namespace {

using testing::RandomBytes;

class InflateMatchesZlib : public ::testing::TestWithParam<StreamCase> {};

TEST_P(InflateMatchesZlib, DecodesWhatZlibMade) {
  const StreamCase& c = GetParam();
  const std::string stream = Deflate(c.data, c.level, c.strategy, c.flushEvery);
  ASSERT_FALSE(stream.empty());
  for (std::size_t piece : {std::size_t{UPD_INPUT_SIZE}, std::size_t{1}, std::size_t{7}}) {
    const Outcome ours = Ours(stream + "trailing bytes", piece);
    ASSERT_TRUE(ours.ok) << "pieces of " << piece;
    EXPECT_TRUE(ours.out == c.data) << "pieces of " << piece;
    EXPECT_EQ(ours.inTotal, stream.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, InflateMatchesZlib, ::testing::ValuesIn(SoundStreams()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Inflate, CopiesAMatchFromTheFarthestDistance) {
  const std::string filler = RandomBytes(32768, 9);
  const std::string stream = FarthestMatchStream(filler);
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
  ++verdicts[reference.ok];
  ASSERT_EQ(ours.ok, reference.ok) << what;
  if (!ours.ok) return;
  ASSERT_EQ(ours.inTotal, reference.inTotal) << what;
  ASSERT_TRUE(ours.out == reference.out) << what;
}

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
      ExpectAgreement(Damaged(stream, trial, random), "trial " + std::to_string(trial), verdicts);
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
  EXPECT_GT(verdicts[1], 10);
}

TEST(Inflate, ReportsTheCallbacksFailures) {
  const std::string stream = Deflate(Text(100000, 17), 6, Z_DEFAULT_STRATEGY);
  auto state = std::make_unique<upd_inflate>();
  Pipe pipe{&stream, UPD_INPUT_SIZE, 0, {}};
  upd_inflate_init(
      state.get(), ReadPiece, [](void*, const unsigned char*, unsigned int) { return 1; }, &pipe);
  EXPECT_EQ(upd_inflate_run(state.get()), UPD_INFLATE_WRITE_FAILED);

  upd_inflate_init(
      state.get(), [](void*, unsigned char*, unsigned int) { return -1; },
      [](void*, const unsigned char*, unsigned int) { return 0; }, nullptr);
  EXPECT_EQ(upd_inflate_run(state.get()), UPD_INFLATE_READ_FAILED);
  EXPECT_STREQ(upd_inflate_message(UPD_INFLATE_READ_FAILED), "read error");
}

// One state for stream after stream, as the extractor and zip2exe keep it
// from entry to entry: the fixed block's codes, kept once built, never
// stand for a dynamic block's, nor a dynamic block's (even one cut short
// while its codes were being built) for the fixed ones.
TEST(Inflate, KeepsNoCodeOfAnEarlierStreamThatItMustNot) {
  const std::string text = Text(3000, 19);
  const std::string dynamic = Deflate(text, 9, Z_DEFAULT_STRATEGY);
  const struct {
    std::string stream;
    int status;
  } streams[] = {
      {Deflate(text, 6, Z_FIXED), UPD_INFLATE_OK},
      {Deflate(text.substr(7), 6, Z_FIXED), UPD_INFLATE_OK},
      {dynamic, UPD_INFLATE_OK},
      {Deflate(text, 6, Z_FIXED), UPD_INFLATE_OK},
      {dynamic.substr(0, 20), UPD_INFLATE_TRUNCATED},
      {Deflate(text.substr(100), 6, Z_FIXED), UPD_INFLATE_OK},
      {dynamic, UPD_INFLATE_OK},
  };
  auto state = std::make_unique<upd_inflate>();
  for (const auto& [stream, status] : streams) {
    const Outcome reference = Zlib(stream);
    Pipe pipe{&stream, UPD_INPUT_SIZE, 0, {}};
    upd_inflate_init(state.get(), ReadPiece, Append, &pipe);
    ASSERT_EQ(upd_inflate_run(state.get()), status);
    if (status == UPD_INFLATE_OK) {
      EXPECT_TRUE(pipe.out == reference.out);
    }
  }
}

TEST(Crc32, MatchesZlibInAnyPieces) {
  const auto* check = reinterpret_cast<const unsigned char*>("123456789");
  EXPECT_EQ(upd_crc32(0, check, 9), 0xCBF43926UL);
  EXPECT_EQ(upd_crc32(0, check, 0), 0UL);
  const std::string data = RandomBytes(100000, 18);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  unsigned long crc = 0;
  for (std::size_t pos = 0, piece = 1; pos < data.size(); pos += piece, piece = piece * 3 + 1) {
    piece = std::min(piece, data.size() - pos);
    crc = upd_crc32(crc, bytes + pos, static_cast<unsigned int>(piece));
  }
  EXPECT_EQ(crc, ::crc32(0, bytes, static_cast<uInt>(data.size())));
}

}  // namespace
}  // namespace updisk::portable
