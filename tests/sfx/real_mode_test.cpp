// The real-mode runner itself: arguments reach the routine where the DOS
// build's C compiler puts them, the routine's registers and memory come
// back, an INT reaches the handler, and a routine that goes astray stops
// the run as a failure instead of hanging it.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/e2e_support.h"
#include "sfx/real_mode_support.h"

namespace updisk::testing {
namespace {

constexpr char kRoutines[] = R"(cpu 8086
bits 16
; 0: returns [bp+4] - [bp+6] in AX, stores it at DS:[bp+8]
  push bp
  mov bp, sp
  mov ax, [bp+4]
  sub ax, [bp+6]
  mov bx, [bp+8]
  mov [bx], ax
  pop bp
  ret
times 32-($-$$) db 0x90
; 32: asks INT 21h AH=30h, returns what it gave in AX plus 1
  mov ah, 0x30
  int 0x21
  inc ax
  ret
times 64-($-$$) db 0x90
; 64: never returns
  jmp $
)";

class RealModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RealModeMachine::Available())
      GTEST_SKIP() << "needs libx86emu-dev (scripts/test installs it)";
    const auto source = workspace_.root() / "routines.asm";
    std::ofstream(source) << kRoutines;
    const auto made = AssembleFlat(source, workspace_.root());
    if (made.failure.find("no nasm") == 0) GTEST_SKIP() << made.failure;
    ASSERT_EQ(made.failure, "");
    machine_.Write(kCode, 0, made.bytes);
    machine_.registers().ds = machine_.registers().ss = kData;
  }

  static constexpr std::uint16_t kCode = 0x2000, kData = 0x3000;
  Workspace workspace_;
  RealModeMachine machine_;
};

TEST_F(RealModeTest, ArgumentsInOrderResultsInRegistersAndMemory) {
  const auto run = machine_.CallNear(kCode, 0, {50, 8, 0x1234});
  ASSERT_TRUE(run.returned) << run.failure;
  EXPECT_EQ(machine_.registers().ax, 42);
  EXPECT_EQ(machine_.ReadWord(kData, 0x1234), 42);
  EXPECT_EQ(machine_.registers().sp, 0xFFF0 - 6) << "the arguments stay for the caller";
  EXPECT_EQ(run.instructions, 8u);
  // A second call on the same machine starts afresh.
  machine_.registers().sp = 0xFFF0;
  ASSERT_TRUE(machine_.CallNear(kCode, 0, {1, 2, 0x10}).returned);
  EXPECT_EQ(machine_.registers().ax, 0xFFFF);
}

TEST_F(RealModeTest, AnInterruptReachesTheHandlerAndItsAnswerTheRoutine) {
  int asked = 0;
  machine_.SetInterruptHandler([&](RealModeMachine& machine, int number) {
    asked = number;
    EXPECT_EQ(machine.registers().ax >> 8, 0x30);
    machine.registers().ax = 0x0005;
    return true;
  });
  const auto run = machine_.CallNear(kCode, 32, {});
  ASSERT_TRUE(run.returned) << run.failure;
  EXPECT_EQ(asked, 0x21);
  EXPECT_EQ(machine_.registers().ax, 6);
}

TEST_F(RealModeTest, ARunThatGoesAstrayIsAFailure) {
  const auto unhandled = machine_.CallNear(kCode, 32, {});
  EXPECT_FALSE(unhandled.returned);
  EXPECT_NE(unhandled.failure.find("interrupt 21h"), std::string::npos) << unhandled.failure;
  const auto endless = machine_.CallNear(kCode, 64, {}, 1000);
  EXPECT_FALSE(endless.returned);
  EXPECT_NE(endless.failure.find("1000 instructions"), std::string::npos) << endless.failure;
}

}  // namespace
}  // namespace updisk::testing
