// The boot code of a formatted diskette: the bytes agree with their nasm
// source, and run from the boot sector as the BIOS starts it, they print the
// message, wait for a key and boot again.
#include "fat/boot_code.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "e2e/e2e_support.h"
#include "fat/format.h"
#include "fat/layout.h"
#include "fat/medium.h"

namespace updisk::fat {
namespace {

namespace fs = std::filesystem;

constexpr char kMessage[] =
    "This diskette holds an update and cannot start the computer.\r\n"
    "Remove it and press any key to restart.\r\n";

TEST(BootCodeTest, TheBytesAreWhatNasmMakesOfTheSource) {
  const fs::path nasm = "/usr/bin/nasm";
  if (!fs::exists(nasm)) GTEST_SKIP() << "needs nasm (scripts/test installs it)";
  testing::Workspace workspace;
  const fs::path source = fs::path(UPDISK_SOURCE_DIR) / "src/fat/boot_code.asm";
  const auto run = testing::RunBuiltProgram(
      nasm, {"-f", "bin", "-o", (workspace.root() / "boot.bin").string(), source.string()}, "", {},
      workspace.root());
  ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
  const std::string made = workspace.ReadFile("boot.bin");
  EXPECT_EQ(made, std::string(std::begin(kBootCode), std::end(kBootCode)));
}

// The 8086 as the BIOS leaves it when it starts a boot sector, for the few
// instructions a boot sector of ours may use; any other instruction stops
// the run as a failure. INT 10h AH=0Eh puts AL on the screen, INT 16h AH=0
// takes a key, INT 19h ends the run (the BIOS boots again).
class BootRun {
 public:
  explicit BootRun(std::span<const std::uint8_t> sector) {
    std::copy(sector.begin(), sector.end(), memory_.begin() + kBootSectorAddress);
  }

  // Runs from 0000:7C00 until INT 19h or `steps` instructions; false with
  // `failure` set at an instruction it does not know.
  bool Run(int steps = 10000) {
    ip_ = kBootSectorAddress;
    for (int step = 0; step < steps; ++step) {
      if (rebooted) return true;
      if (!Step()) return false;
    }
    failure = "did not boot again";
    return false;
  }

  std::string screen;     // what INT 10h printed
  std::string keyAfter;   // what was on the screen when a key was taken
  bool rebooted = false;  // INT 19h came
  std::string failure;

 private:
  std::uint8_t Fetch() { return memory_[ip_++]; }
  std::uint16_t Fetch16() {
    const std::uint16_t low = Fetch();
    return static_cast<std::uint16_t>(low | (Fetch() << 8));
  }
  std::uint8_t& Byte(int reg) {  // AL CL DL BL AH CH DH BH
    return reinterpret_cast<std::uint8_t*>(&regs_[reg & 3])[reg >> 2];
  }
  void Jump(bool taken) {
    const auto offset = static_cast<std::int8_t>(Fetch());
    if (taken) ip_ = static_cast<std::uint16_t>(ip_ + offset);
  }

  bool Step() {
    const std::uint16_t at = ip_;
    const std::uint8_t op = Fetch();
    if (op == 0xEB) return Jump(true), true;
    if (op == 0x74) return Jump(zero_), true;
    if (op == 0x75) return Jump(!zero_), true;
    if (op == 0x90 || op == 0xFA || op == 0xFB) return true;  // nop, cli, sti
    if (op == 0xFC) return direction_ = false, true;          // cld
    if (op >= 0xB8 && op <= 0xBF) return regs_[op - 0xB8] = Fetch16(), true;
    if (op >= 0xB0 && op <= 0xB7) return Byte(op - 0xB0) = Fetch(), true;
    if (op == 0xAC) {  // lodsb
      Byte(0) = memory_[(segments_[3] * 16u + regs_[6]) & 0xFFFFF];
      regs_[6] = static_cast<std::uint16_t>(regs_[6] + (direction_ ? -1 : 1));
      return true;
    }
    if (op == 0x30 || op == 0x31 || op == 0x84 || op == 0x8E) {
      const std::uint8_t modrm = Fetch();
      if ((modrm >> 6) == 3) {
        const int reg = (modrm >> 3) & 7, rm = modrm & 7;
        switch (op) {
          case 0x30:
            zero_ = (Byte(rm) ^= Byte(reg)) == 0;
            return true;
          case 0x31:
            zero_ = (regs_[rm] ^= regs_[reg]) == 0;
            return true;
          case 0x84:
            zero_ = (Byte(rm) & Byte(reg)) == 0;
            return true;
          case 0x8E:
            segments_[reg & 3] = regs_[rm];
            return true;  // ES CS SS DS
        }
      }
    }
    if (op == 0xCD) return Interrupt(Fetch());
    failure = "instruction " + std::to_string(op) + " at " + std::to_string(at);
    return false;
  }

  bool Interrupt(std::uint8_t number) {
    const std::uint8_t ah = Byte(4);
    if (number == 0x10 && ah == 0x0E && Byte(7) == 0) return screen += char(Byte(0)), true;
    if (number == 0x16 && ah == 0x00) {
      keyAfter = screen;
      regs_[0] = 0x1C0D;  // Enter
      return true;
    }
    if (number == 0x19) return rebooted = true;
    failure = "INT " + std::to_string(number) + " AH=" + std::to_string(ah);
    return false;
  }

  std::vector<std::uint8_t> memory_ = std::vector<std::uint8_t>(1 << 20, 0);
  std::array<std::uint16_t, 8> regs_{};  // AX CX DX BX SP BP SI DI
  // ES CS SS DS: the BIOS jumps in at 0000:7C00 and promises nothing of
  // the others.
  std::array<std::uint16_t, 4> segments_{0x1234, 0, 0x1234, 0x1234};
  std::uint16_t ip_ = 0;
  bool zero_ = false, direction_ = true;  // the flags as nothing set them
};

TEST(BootCodeTest, TheBootSectorPrintsTheMessageWaitsForAKeyAndBootsAgain) {
  for (const std::uint64_t bytes : {360u * 1024, 1440u * 1024, 16u << 20}) {
    SCOPED_TRACE(bytes);
    const FatLayout layout = FormatLayout(bytes).value();
    const auto sector = MakeBootSector(layout, 0x12345678);
    BootRun run(sector);
    ASSERT_TRUE(run.Run()) << run.failure;
    EXPECT_EQ(run.screen, kMessage);
    EXPECT_EQ(run.keyAfter, kMessage);
    EXPECT_TRUE(run.rebooted);
    // The code left the parameter block as it was: it still reads back.
    EXPECT_EQ(ParseBootSector(sector, bytes / 512).value().sectorsPerFat, layout.sectorsPerFat);
    EXPECT_EQ(sector[510], 0x55);
    EXPECT_EQ(sector[511], 0xAA);
  }
}

// Boots a diskette image of ours in DOSBox (headless), after `before` (lines
// of its autoexec), with a time limit of `seconds`. What DOSBox printed, and
// whether it ended in time.
struct DosBoxBoot {
  std::string output;
  bool ended = false;
};

DosBoxBoot BootInDosBox(const testing::Workspace& workspace, const std::string& before,
                        const char* seconds) {
  const fs::path image = workspace.root() / "update.img";
  {
    auto medium = CreateImageMedium(image, kDefaultImageBytes);
    EXPECT_TRUE(medium.ok() && FormatMedium(**medium).ok());
  }
  workspace.WriteFile("dosbox.conf",
                      "[sdl]\nfullscreen=false\n[cpu]\ncore=normal\n"
                      "[mixer]\nnosound=true\n[autoexec]\nmount c \"" +
                          workspace.root().string() + "\"\r\nc:\r\n" + before + "boot \"" +
                          image.string() + "\"\r\n");
  const fs::path home = workspace.MakeFolder("dosbox-home");
  const auto run = testing::RunBuiltProgram(
      "/usr/bin/timeout",
      {"-k", "5", seconds, "dosbox", "-conf", (workspace.root() / "dosbox.conf").string(),
       "-noconsole"},
      "", {{"HOME", home.string()}, {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}},
      workspace.root());
  return {run.output + run.errorOutput, run.exitStatus == 0};
}

// DOSBox cannot show its screen here, so what it shows is the interpreter's
// part above; DOSBox shows that the code runs on its BIOS, stays waiting
// while no key comes, and asks the BIOS to boot again (which ends DOSBox)
// once a key is there.
TEST(BootCodeTest, DosBoxBootsTheDisketteWaitsForAKeyAndIsAskedToBootAgain) {
  if (std::system("command -v dosbox >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs dosbox (scripts/test installs it)";
  }
  testing::Workspace workspace;
  // A program that puts Enter into the keyboard buffer (INT 16h AH=05h):
  // mov ah,5 / mov cx,1C0Dh / int 16h / mov ax,4C00h / int 21h.
  workspace.WriteFile("KEY.COM",
                      std::string("\xB4\x05\xB9\x0D\x1C\xCD\x16\xB8\x00\x4C\xCD\x21", 12));
  const DosBoxBoot keyed = BootInDosBox(workspace, "KEY.COM\r\n", "60");
  EXPECT_TRUE(keyed.ended) << keyed.output;
  EXPECT_NE(keyed.output.find("Reboot requested"), std::string::npos) << keyed.output;

  const DosBoxBoot waiting = BootInDosBox(workspace, "", "3");
  EXPECT_FALSE(waiting.ended) << waiting.output;
  EXPECT_EQ(waiting.output.find("Reboot requested"), std::string::npos) << waiting.output;
}

}  // namespace
}  // namespace updisk::fat
