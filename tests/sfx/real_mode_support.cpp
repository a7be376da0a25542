/*
 * Runs 16-bit code on libx86emu for the tests and turns nasm source into the bytes to run. A call
 * copies the machine's registers into the emulator, lets it run and copies them back; meanwhile
 * two callbacks decide when it ends, one before each instruction and one at an interrupt. They
 * share one state object with the call, which clears it at the start, while memory carries over
 * from call to call. Without the emulator the same methods do nothing, and a call reports failure.
 */
#include "sfx/real_mode_support.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "e2e/e2e_support.h"

#if UPDISK_HAVE_X86EMU
extern "C" {
#include <x86emu.h>
}
#endif

namespace updisk::testing {

namespace {
constexpr std::uint16_t kReturnOffset = 0xFFFF;  // where the pushed return address points

// Real-mode address arithmetic with 20 address lines: 0x3000:0x1234 gives 0x31234, and
// 0xFFFF:0x0010 gives 0x100000, which the mask wraps to 0.
std::uint32_t Linear(std::uint16_t segment, std::uint16_t offset) {
  return ((static_cast<std::uint32_t>(segment) << 4) + offset) & 0xFFFFF;
}
}  // namespace

#if UPDISK_HAVE_X86EMU

// The callbacks get nothing but the emulator's pointer, so its private field points here, and
// machine leads on to the registers and the interrupt handler. A machine cannot be copied, so both
// pointers hold for its whole life.
struct RealModeMachine::Emulator {
  x86emu_t* emu = nullptr;
  RealModeMachine* machine = nullptr;
  std::uint16_t returnSegment = 0, returnSp = 0;
  std::uint64_t instructions = 0, maxInstructions = 0;
  bool returned = false;
  std::string failure;
};

namespace {
RealModeMachine::Emulator* Of(x86emu_t* emu) {
  return static_cast<RealModeMachine::Emulator*>(emu->_private);
}

// A non-zero result stops the run. Both the address and SP must match, so a stray jump to offset
// 0xFFFF with a different stack does not pass for the return. The return is tested before
// counting, so eight instructions ending in RET count as 8.
int OnCode(x86emu_t* emu) {
  auto* e = Of(emu);
  if (emu->x86.R_CS == e->returnSegment && emu->x86.R_IP == kReturnOffset &&
      emu->x86.R_SP == e->returnSp) {
    e->returned = true;
    return 1;
  }
  if (++e->instructions > e->maxInstructions) {
    e->failure = "did not return within " + std::to_string(e->maxInstructions) + " instructions";
    return 1;
  }
  return 0;
}
}  // namespace

RealModeMachine::RealModeMachine() : emulator_(std::make_unique<Emulator>()) {
  emulator_->emu = x86emu_new(X86EMU_PERM_RWX, 0);
  emulator_->emu->_private = emulator_.get();
  emulator_->machine = this;
  x86emu_set_code_handler(emulator_->emu, OnCode);
  x86emu_set_intr_handler(emulator_->emu, [](x86emu_t* emu, u8 number, unsigned type) -> int {
    auto* e = Of(emu);
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", number);
    if ((type & 0xFF) != INTR_TYPE_SOFT) {
      e->failure = std::string("fault ") + text + " at " + std::to_string(emu->x86.R_CS) + ":" +
                   std::to_string(emu->x86.R_IP);
    } else if (number == 3) {
      e->returned = true;
    } else if (e->machine->interrupt_) {
      auto& machine = *e->machine;
      auto& r = machine.registers_;
      const auto& x = emu->x86;
      // The braces fill the fields in the order RealModeRegisters declares them; changing that
      // order without this list would swap registers silently.
      r = {x.R_AX, x.R_BX, x.R_CX, x.R_DX, x.R_SI, x.R_DI,
           x.R_BP, x.R_SP, x.R_DS, x.R_ES, x.R_SS, static_cast<std::uint16_t>(x.R_FLG)};
      if (machine.interrupt_(machine, number)) {
        // SP and SS are not copied back, so a handler cannot move the routine's stack.
        emu->x86.R_EAX = r.ax;
        emu->x86.R_EBX = r.bx;
        emu->x86.R_ECX = r.cx;
        emu->x86.R_EDX = r.dx;
        emu->x86.R_ESI = r.si;
        emu->x86.R_EDI = r.di;
        emu->x86.R_EBP = r.bp;
        emu->x86.R_FLG = r.flags;
        // A segment register in the emulator also has a cached base, which this call updates along
        // with the selector; a plain assignment would leave the old base in use.
        x86emu_set_seg_register(emu, emu->x86.R_DS_SEL, r.ds);
        x86emu_set_seg_register(emu, emu->x86.R_ES_SEL, r.es);
        return 1;  // handled: the routine goes on after the INT
      }
      e->failure = std::string("interrupt ") + text + " refused";
    } else {
      e->failure = std::string("interrupt ") + text + " with no handler";
    }
    x86emu_stop(emu);
    return 1;
  });
}

// The emulator goes first, while the state its private field points to still exists; emulator_ is
// destroyed after this body.
RealModeMachine::~RealModeMachine() {
  x86emu_done(emulator_->emu);
}

bool RealModeMachine::Available() {
  return true;
}

void RealModeMachine::Write(std::uint16_t segment, std::uint16_t offset,
                            std::span<const std::uint8_t> bytes) {
  std::uint32_t at = Linear(segment, offset);
  for (const std::uint8_t byte : bytes) {
    x86emu_write_byte_noperm(emulator_->emu, at, byte);
    at = (at + 1) & 0xFFFFF;
  }
}

std::vector<std::uint8_t> RealModeMachine::Read(std::uint16_t segment, std::uint16_t offset,
                                                std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t at = Linear(segment, offset);
  for (auto& byte : bytes) {
    byte = static_cast<std::uint8_t>(x86emu_read_byte_noperm(emulator_->emu, at));
    at = (at + 1) & 0xFFFFF;
  }
  return bytes;
}

// With SP at 0xFFF0 and arguments 50, 8 and 0x1234, the words go to 0xFFEE (0x1234), 0xFFEC (8)
// and 0xFFEA (50), and the return address to 0xFFE8. RET pops that last word, so the return is
// expected at SP 0xFFEA; a caller that wants the same stack again must set SP back.
RealModeRun RealModeMachine::CallNear(std::uint16_t segment, std::uint16_t offset,
                                      const std::vector<std::uint16_t>& arguments,
                                      std::uint64_t maxInstructions) {
  auto& e = *emulator_;
  auto& x = e.emu->x86;
  auto& r = registers_;
  std::uint16_t sp = r.sp;
  for (auto argument = arguments.rbegin(); argument != arguments.rend(); ++argument) {
    sp = static_cast<std::uint16_t>(sp - 2);
    WriteWord(r.ss, sp, *argument);
  }
  e.returnSp = sp;
  sp = static_cast<std::uint16_t>(sp - 2);
  WriteWord(r.ss, sp, kReturnOffset);
  e.returnSegment = segment;
  e.instructions = 0;
  e.maxInstructions = maxInstructions;
  e.returned = false;
  e.failure.clear();
  x.R_EAX = r.ax;
  x.R_EBX = r.bx;
  x.R_ECX = r.cx;
  x.R_EDX = r.dx;
  x.R_ESI = r.si;
  x.R_EDI = r.di;
  x.R_EBP = r.bp;
  x.R_ESP = sp;
  x.R_EIP = offset;
  x.R_FLG = r.flags;
  x86emu_set_seg_register(e.emu, x.R_CS_SEL, segment);
  x86emu_set_seg_register(e.emu, x.R_DS_SEL, r.ds);
  x86emu_set_seg_register(e.emu, x.R_ES_SEL, r.es);
  x86emu_set_seg_register(e.emu, x.R_SS_SEL, r.ss);
  x86emu_run(e.emu, 0);
  r = {x.R_AX, x.R_BX, x.R_CX, x.R_DX, x.R_SI, x.R_DI,
       x.R_BP, x.R_SP, x.R_DS, x.R_ES, x.R_SS, static_cast<std::uint16_t>(x.R_FLG)};
  RealModeRun run;
  // A recorded failure wins over a return; "stopped" covers a run that ended with neither callback
  // giving a reason.
  run.returned = e.returned && e.failure.empty();
  run.failure = run.returned ? std::string() : e.failure.empty() ? "stopped" : e.failure;
  run.instructions = e.instructions;
  return run;
}

#else

// Complete though empty, because destroying the unique_ptr member needs a complete type.
struct RealModeMachine::Emulator {};

RealModeMachine::RealModeMachine() = default;
RealModeMachine::~RealModeMachine() = default;
bool RealModeMachine::Available() {
  return false;
}
void RealModeMachine::Write(std::uint16_t, std::uint16_t, std::span<const std::uint8_t>) {}
// Gives zeros of the size asked for, so ReadWord can still index two bytes.
std::vector<std::uint8_t> RealModeMachine::Read(std::uint16_t, std::uint16_t, std::size_t size) {
  return std::vector<std::uint8_t>(size);
}
RealModeRun RealModeMachine::CallNear(std::uint16_t, std::uint16_t,
                                      const std::vector<std::uint16_t>&, std::uint64_t) {
  return {false, "this build has no libx86emu", 0};
}

#endif

void RealModeMachine::WriteWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  const std::uint8_t bytes[] = {static_cast<std::uint8_t>(value & 0xFF),
                                static_cast<std::uint8_t>(value >> 8)};
  Write(segment, offset, bytes);
}

std::uint16_t RealModeMachine::ReadWord(std::uint16_t segment, std::uint16_t offset) {
  const auto bytes = Read(segment, offset, 2);
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// Failures come back as text with no bytes; a missing nasm has its own wording, so a test can skip
// on it and still fail on a real assembly error.
Assembled AssembleFlat(const std::filesystem::path& source, const std::filesystem::path& folder,
                       const std::vector<std::string>& extra) {
  const std::filesystem::path nasm = "/usr/bin/nasm";
  if (!std::filesystem::exists(nasm)) return {{}, "no nasm (scripts/test installs it)", {}};
  const auto output = folder / (source.stem().string() + ".bin");
  const auto listing = folder / (source.stem().string() + ".lst");
  std::vector<std::string> arguments = {
      "-f", "bin", "-o", output.string(), "-l", listing.string(), source.string()};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  const auto run = RunBuiltProgram(nasm, arguments, "", {}, folder);
  if (run.exitStatus != 0) {
    return {{}, "nasm failed: " + run.errorOutput + run.output, {}};
  }
  std::ifstream in(output, std::ios::binary);
  Assembled made{std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), {}, {}};
  // A listing line is its number, the offset and bytes it made (none for a
  // label alone), and the source: a global's label takes the offset of the
  // next line that made bytes.
  std::ifstream lines(listing);
  // A label counts only if its global line came earlier in the listing.
  std::set<std::string> declared;
  std::vector<std::string> waiting;
  const std::regex global(R"(^\s*\d+\s+global\s+(\S+))");
  const std::regex label(R"(^\s*\d+\s+([A-Za-z_.@$][\w.@$]*):\s*$)");
  const std::regex code(R"(^\s*\d+\s+([0-9A-F]{8})\s+[0-9A-F(])");
  std::smatch match;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, match, global)) {
      declared.insert(match[1]);
    } else if (std::regex_search(line, match, label)) {
      if (declared.contains(match[1])) waiting.push_back(match[1]);
    } else if (std::regex_search(line, match, code)) {
      // Several labels in a row share the next offset: a code line at 00000020 gives each waiting
      // name 32.
      for (const auto& name : waiting) {
        made.globals[name] = static_cast<std::uint16_t>(std::stoul(match[1], nullptr, 16));
      }
      waiting.clear();
    }
  }
  return made;
}

// SP and the flags keep the struct's defaults. The three values differ, so a routine that swaps
// SI, DI or BP is caught too.
RealModeRegisters CallerRegisters(std::uint16_t ds, std::uint16_t es, std::uint16_t ss) {
  RealModeRegisters r;
  r.ds = ds, r.es = es, r.ss = ss;
  r.si = 0x5151, r.di = 0xD1D1, r.bp = 0xB0B0;
  return r;
}

// AX, BX, CX, DX and the flags are free for the routine to change, and SP is already held by
// CallNear's check of the return.
bool CallerRegistersKept(const RealModeRegisters& now, const RealModeRegisters& before) {
  return now.si == before.si && now.di == before.di && now.bp == before.bp && now.ds == before.ds &&
         now.es == before.es && now.ss == before.ss;
}

}  // namespace updisk::testing
