// The state of the DOS-compatible system that outlives every command: the
// current drive, the current directory of each drive and the verify switch.
// updisk hands it to the commands it runs through a state file named in the
// environment (UPDISK_STATE) and reads it back after every command.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "dos/dos_path.h"
#include "host/host_errors.h"

namespace updisk::host {

inline constexpr const char* kStateVariable = "UPDISK_STATE";
inline constexpr const char* kDrivesVariable = "UPDISK_DRIVES";

struct SharedState {
  char currentDrive = 'C';
  std::map<char, dos::PathComponents> currentDirectories;  // a missing letter is at its root
  bool verify = false;
  // The diskette each disk changer holds: the number the operator was last
  // asked to insert; a changer missing here holds its first one.
  std::map<char, int> diskettes;

  bool operator==(const SharedState&) const = default;
};

// A diskette number as the state and the drive table write it: one to nine
// decimal digits.
std::optional<int> ParseDisketteNumber(std::string_view text);

std::string SerializeState(const SharedState& state);
// Nothing for a text that is no state.
std::optional<SharedState> ParseState(std::string_view text);

// Reading and writing the state file; nothing from a missing or unreadable
// file, a link, a file over the size of any state, or one that holds no
// state.
std::optional<SharedState> LoadStateFile(const std::filesystem::path& file);
dos::StatusOf<HostError> SaveStateFile(const std::filesystem::path& file, const SharedState& state);

// The state a program was handed by the one that started it, as named in
// UPDISK_STATE: read once when the program starts, and given back at its
// end (only when it changed), so that the current drive and directories
// outlive a DOS program. UPDISK_STATE names either a state file (see
// HandedDownStateFile) or, for a program that updisk or updisk-cmd starts,
// the memory file it inherited, as /proc/self/fd/N.
class HandedDownState {
 public:
  // Which kinds of UPDISK_STATE a program takes: a state file of the user's
  // own as well, or only the memory file of the program that started it.
  enum class Kinds { kFileOrMemory, kMemoryOnly };
  static HandedDownState FromEnvironment(Kinds kinds = Kinds::kFileOrMemory);

  // Nothing when no state was handed down, or none that can be read.
  const std::optional<SharedState>& state() const { return state_; }
  // Gives `state` back, or says why it cannot (EEXIST for a state file
  // replaced by a file of another kind since it was read). Nothing is done
  // when nothing is needed (nobody to give it to, or nothing changed).
  dos::StatusOf<HostError> GiveBack(const SharedState& state);

 private:
  std::filesystem::path file_;
  int descriptor_ = -1;
  std::string text_;  // as handed down
  std::optional<SharedState> state_;
};

// The state handed to the programs this process starts: a memory file that
// they inherit, named to them as UPDISK_STATE=/proc/self/fd/N. It lives in
// no folder, so nothing is left behind however a program ends, and it is
// written only when the state changed since it was last written or read.
class StateHandover {
 public:
  StateHandover() = default;
  ~StateHandover();
  StateHandover(const StateHandover&) = delete;
  StateHandover& operator=(const StateHandover&) = delete;

  // Puts `state` in the memory file, or the host's reason why it cannot be
  // made or written.
  dos::StatusOf<HostError> Hand(const SharedState& state);
  // The descriptor that the started program inherits, and its name there.
  int descriptor() const { return descriptor_; }
  std::string name() const;
  // The state the program left, when it differs from the one handed and is
  // a state.
  std::optional<SharedState> TakeBack();

 private:
  int descriptor_ = -1;
  std::string text_;  // what the memory file holds
};

// The state file the interpreter that started this program named in
// UPDISK_STATE, when it names no file yet, an empty one or one that holds a
// state; empty otherwise. What the program leaves in the state at its end
// goes back there, as the current drive and directories outlive a DOS
// program.
std::filesystem::path HandedDownStateFile();

}  // namespace updisk::host
