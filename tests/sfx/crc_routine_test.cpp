// The DOS build's CRC-32 routine (src/sfx/crc32.asm), run in the real-mode
// runner on buffers of every length class the unrolled loop and its tail
// can meet, against zlib's crc32: whole, continued from a CRC so far, and
// with the caller's registers kept as the C compiler expects.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>

#include "e2e/e2e_support.h"
#include "sfx/real_mode_support.h"

namespace updisk::testing {
namespace {

constexpr std::uint16_t kCode = 0x1000, kBuffer = 0x2000, kStack = 0x3000, kExtra = 0x4000;

std::vector<std::uint8_t> Bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

unsigned long Zlib(unsigned long crc, const std::vector<std::uint8_t>& bytes) {
  return ::crc32(crc, bytes.data(), static_cast<uInt>(bytes.size()));
}

class CrcRoutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RealModeMachine::Available()) {
      GTEST_SKIP() << "needs libx86emu-dev (scripts/test installs it)";
    }
    const auto made = AssembleFlat(std::filesystem::path(UPDISK_SOURCE_DIR) / "src/sfx/crc32.asm",
                                   workspace_.root());
    if (made.failure.find("no nasm") == 0) GTEST_SKIP() << made.failure;
    ASSERT_EQ(made.failure, "");
    machine_.Write(kCode, 0, made.bytes);
  }

  // The routine's CRC of the bytes, placed at kBuffer:offset, continuing
  // from crc.
  unsigned long Run(unsigned long crc, const std::vector<std::uint8_t>& bytes,
                    std::uint16_t offset = 0) {
    machine_.Write(kBuffer, offset, bytes);
    auto& r = machine_.registers();
    r = {};
    r.ds = kBuffer;
    r.ss = kStack;
    r.es = kExtra;
    r.si = 0x5151;
    r.di = 0xD1D1;
    r.bp = 0xB0B0;
    r.bx = r.cx = r.dx = r.ax = 0xFFFF;  // nothing may be taken from them
    const auto run = machine_.CallNear(
        kCode, 0,
        {static_cast<std::uint16_t>(crc & 0xFFFF), static_cast<std::uint16_t>(crc >> 16), offset,
         static_cast<std::uint16_t>(bytes.size())});
    EXPECT_TRUE(run.returned) << run.failure;
    EXPECT_EQ(r.si, 0x5151);
    EXPECT_EQ(r.di, 0xD1D1);
    EXPECT_EQ(r.bp, 0xB0B0);
    EXPECT_EQ(r.es, kExtra);
    EXPECT_EQ(r.ds, kBuffer);
    // Six and a half instructions a byte, the call's own aside: far from
    // the forty of the C loop it replaces, and a change that loses that
    // shows here.
    EXPECT_LE(run.instructions, 13 * bytes.size() / 2 + 64) << bytes.size() << " bytes";
    return static_cast<unsigned long>(r.dx) << 16 | r.ax;
  }

  Workspace workspace_;
  RealModeMachine machine_;
};

TEST_F(CrcRoutineTest, GivesZlibsCrcForEveryLength) {
  const std::vector<std::uint8_t> check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Run(0, check), 0xCBF43926UL);
  // Empty, the tail alone (1-3), one block with and without a tail, odd
  // lengths, and the most one call can be given.
  for (const std::size_t size : {0, 1, 2, 3, 4, 5, 7, 8, 255, 256, 1001, 32768, 65535}) {
    const auto bytes = Bytes(size, static_cast<unsigned>(size) + 7);
    EXPECT_EQ(Run(0, bytes), Zlib(0, bytes)) << size << " bytes";
  }
  for (const std::uint8_t fill : {0x00, 0xFF}) {
    const std::vector<std::uint8_t> bytes(1000, fill);
    EXPECT_EQ(Run(0, bytes), Zlib(0, bytes)) << "all " << int(fill);
  }
}

TEST_F(CrcRoutineTest, ContinuesFromTheCrcSoFarAndAtAnyOffset) {
  const auto bytes = Bytes(3001, 99);
  unsigned long crc = 0;
  std::size_t at = 0;
  for (std::size_t piece : {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 2016}) {
    const std::vector<std::uint8_t> part(bytes.begin() + at, bytes.begin() + at + piece);
    // Odd offsets too: the routine reads bytes, not words.
    crc = Run(crc, part, static_cast<std::uint16_t>(0x7001 + at));
    at += piece;
  }
  ASSERT_EQ(at, bytes.size());
  EXPECT_EQ(crc, Zlib(0, bytes));
  for (const unsigned long start : {0xFFFFFFFFUL, 0x80000000UL, 0x00000001UL, 0x12345678UL}) {
    const auto more = Bytes(77, static_cast<unsigned>(start));
    EXPECT_EQ(Run(start, more), Zlib(start, more)) << std::hex << start;
  }
}

}  // namespace
}  // namespace updisk::testing
