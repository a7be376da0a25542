// The DOS services of src/sfx/dos_io.asm that reach outside the program's
// segment, run in the real-mode runner: the far copy moves exactly its
// bytes whatever the direction flag, the far read hands DOS the block's
// segment and gives the program's DS back, and the memory calls read DOS's
// answers as DOS gives them. An INT 21h handler stands in for DOS.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include "e2e/e2e_support.h"
#include "sfx/real_mode_support.h"

namespace updisk::testing {
namespace {

constexpr std::uint16_t kCode = 0x1000, kData = 0x2000, kStack = 0x3000, kFar = 0x5000;
constexpr std::uint16_t kCarry = 0x0001, kDirection = 0x0400;
// The wrapper's jumps to the routines, three bytes each.
enum Routine : std::uint16_t { kCopyFar = 0, kReadFar = 3, kAllocate = 6, kLargestBlock = 9 };

class DosIoRoutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RealModeMachine::Available()) {
      GTEST_SKIP() << "needs libx86emu-dev (scripts/test installs it)";
    }
    const auto source = workspace_.root() / "wrapper.asm";
    std::ofstream(source)
        << "cpu 8086\nbits 16\n"
           "jmp near _dos_copy_far\njmp near _dos_read_far\n"
           "jmp near _dos_allocate\njmp near _dos_largest_block\n"
           "%include \""
        << (std::filesystem::path(UPDISK_SOURCE_DIR) / "src/sfx/dos_io.asm").string() << "\"\n";
    const auto made = AssembleFlat(source, workspace_.root());
    if (made.failure.find("no nasm") == 0) GTEST_SKIP() << made.failure;
    ASSERT_EQ(made.failure, "");
    machine_.Write(kCode, 0, made.bytes);
  }

  // Calls a routine as the program does: DS = ES = SS its segment's (here
  // DS and ES kData, the stack apart), SI, DI, BP holding the caller's.
  std::uint16_t Call(Routine routine, const std::vector<std::uint16_t>& arguments,
                     std::uint16_t flags = 0x0002) {
    auto& r = machine_.registers();
    r = {};
    r.ds = r.es = kData;
    r.ss = kStack;
    r.si = 0x5151, r.di = 0xD1D1, r.bp = 0xB0B0;
    r.flags = flags;
    const auto run = machine_.CallNear(kCode, routine, arguments);
    EXPECT_TRUE(run.returned) << run.failure;
    EXPECT_EQ(r.si, 0x5151);
    EXPECT_EQ(r.di, 0xD1D1);
    EXPECT_EQ(r.bp, 0xB0B0);
    EXPECT_EQ(r.ds, kData);
    EXPECT_EQ(r.es, kData);
    return r.ax;
  }

  Workspace workspace_;
  RealModeMachine machine_;
};

TEST_F(DosIoRoutineTest, TheFarCopyMovesExactlyItsBytes) {
  std::vector<std::uint8_t> source(0x8100);
  std::iota(source.begin(), source.end(), std::uint8_t{1});
  machine_.Write(kFar, 0, source);
  struct Copy {
    std::uint16_t offset, size;
  };
  // Nothing, an odd byte alone, odd and even offsets and sizes, the
  // largest block.
  for (const Copy copy :
       {Copy{0, 0}, Copy{5, 1}, Copy{1, 2}, Copy{2, 7}, Copy{0x33, 0x1000}, Copy{0x101, 0x7E00}}) {
    for (const std::uint16_t flags : {std::uint16_t{0x0002}, std::uint16_t(0x0002 | kDirection)}) {
      SCOPED_TRACE(std::to_string(copy.offset) + "+" + std::to_string(copy.size) +
                   (flags & kDirection ? " direction down" : ""));
      const std::vector<std::uint8_t> fence(copy.size + 2, 0xEE);
      machine_.Write(kData, 0x0FFF, fence);
      Call(kCopyFar, {0x1000, kFar, copy.offset, copy.size}, flags);
      const auto got = machine_.Read(kData, 0x0FFF, copy.size + 2);
      EXPECT_EQ(got.front(), 0xEE);
      EXPECT_EQ(got.back(), 0xEE);
      EXPECT_TRUE(std::equal(got.begin() + 1, got.end() - 1, source.begin() + copy.offset));
    }
  }
}

TEST_F(DosIoRoutineTest, TheFarReadHandsDosTheBlocksSegment) {
  bool failing = false;
  machine_.SetInterruptHandler([&](RealModeMachine& machine, int number) {
    auto& r = machine.registers();
    if (number != 0x21 || r.ax >> 8 != 0x3F) return false;
    EXPECT_EQ(r.bx, 7);  // the handle
    EXPECT_EQ(r.ds, kFar);
    EXPECT_EQ(r.dx, 0);
    EXPECT_EQ(r.cx, 0x7E00);
    if (failing) {
      r.ax = 5, r.flags |= kCarry;
      return true;
    }
    const std::vector<std::uint8_t> bytes = {'d', 'a', 't', 'a'};
    machine.Write(r.ds, r.dx, bytes);
    r.ax = 4, r.flags &= ~kCarry;
    return true;
  });
  EXPECT_EQ(Call(kReadFar, {7, kFar, 0x7E00}), 4);
  EXPECT_EQ(machine_.Read(kFar, 0, 4), (std::vector<std::uint8_t>{'d', 'a', 't', 'a'}));
  failing = true;
  EXPECT_EQ(Call(kReadFar, {7, kFar, 0x7E00}), 0x10000 - 5) << "minus the DOS error";
}

TEST_F(DosIoRoutineTest, MemoryCallsReadDosAnswers) {
  const std::uint16_t largest = 0x0123;
  machine_.SetInterruptHandler([&](RealModeMachine& machine, int number) {
    auto& r = machine.registers();
    if (number != 0x21 || r.ax >> 8 != 0x48) return false;
    if (r.bx <= largest) {
      r.ax = 0x6000, r.flags &= ~kCarry;
    } else {
      r.ax = 8, r.bx = largest, r.flags |= kCarry;  // not enough memory
    }
    return true;
  });
  EXPECT_EQ(Call(kLargestBlock, {}), largest);
  EXPECT_EQ(Call(kAllocate, {largest}), 0x6000);
  EXPECT_EQ(Call(kAllocate, {largest + 1}), 0) << "no block";
}

}  // namespace
}  // namespace updisk::testing
