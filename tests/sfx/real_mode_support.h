// Runs 16-bit routines assembled by nasm (-f bin) on an emulated 8086-style
// machine in real mode (libx86emu): load the bytes at a segment, set the
// registers and memory, call the routine as the DOS build's C compiler does
// (arguments on the stack, a near return), read back registers and memory.
// Where libx86emu is not there, Available() is false and a test skips.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace updisk::testing {

struct RealModeRegisters {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0;
  std::uint16_t sp = 0xFFF0;  // stack at the top of the SS segment
  std::uint16_t ds = 0x1000, es = 0x1000, ss = 0x1000;
  std::uint16_t flags = 0x0002;  // interrupts off, direction up
};

// A routine called from the DOS build's C keeps SI, DI and BP (the
// compiler's register variables and frame) and the segment registers.
// CallerRegisters sets the segments given and recognisable values in SI, DI
// and BP, everything else zero; CallerRegistersKept tells whether a
// routine left them as they were set.
RealModeRegisters CallerRegisters(std::uint16_t ds, std::uint16_t es, std::uint16_t ss);
bool CallerRegistersKept(const RealModeRegisters& now, const RealModeRegisters& before);

struct RealModeRun {
  bool returned = false;  // came back by its return (or an int3)
  std::string failure;    // otherwise why not: a fault, an interrupt, too many steps
  std::uint64_t instructions = 0;
};

class RealModeMachine {
 public:
  // Called for an INT n other than int3, with the registers as the routine
  // left them; change them and return true to go on, false to stop the run
  // as a failure.
  using InterruptHandler = std::function<bool(RealModeMachine&, int number)>;

  RealModeMachine();
  ~RealModeMachine();
  RealModeMachine(const RealModeMachine&) = delete;
  RealModeMachine& operator=(const RealModeMachine&) = delete;

  // Whether this build has the emulator.
  static bool Available();

  // Memory, by segment and offset (the address wraps at 1 MB).
  void Write(std::uint16_t segment, std::uint16_t offset, std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> Read(std::uint16_t segment, std::uint16_t offset, std::size_t size);
  void WriteWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value);
  std::uint16_t ReadWord(std::uint16_t segment, std::uint16_t offset);

  // The registers a call starts with, and after it those it ended with.
  RealModeRegisters& registers() { return registers_; }

  void SetInterruptHandler(InterruptHandler handler) { interrupt_ = std::move(handler); }

  // Pushes the arguments (the last first, as C does, so arguments[0] lies
  // at [sp+2] on entry), then a return address, and runs from
  // segment:offset (CS = segment) until the routine returns there (SP back
  // above its arguments), an int3, a fault, or maxInstructions. The
  // arguments stay on the stack (the caller removes them in this
  // convention); registers() holds what the routine left.
  RealModeRun CallNear(std::uint16_t segment, std::uint16_t offset,
                       const std::vector<std::uint16_t>& arguments,
                       std::uint64_t maxInstructions = 100'000'000);

  struct Emulator;

 private:
  std::unique_ptr<Emulator> emulator_;
  RealModeRegisters registers_;
  InterruptHandler interrupt_;
};

struct Assembled {
  std::vector<std::uint8_t> bytes;
  std::string failure;  // nasm's words when it failed; empty when it made the bytes
  // Where each global label lies in the bytes (from nasm's listing).
  std::map<std::string, std::uint16_t> globals;
};

// Assembles source with nasm -f bin (extra arguments such as -DNAME=1 after
// it), its output and listing in folder.
Assembled AssembleFlat(const std::filesystem::path& source, const std::filesystem::path& folder,
                       const std::vector<std::string>& extra = {});

}  // namespace updisk::testing
