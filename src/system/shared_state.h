// The state of the DOS-compatible system that outlives every command: the
// current drive, the current directory of each drive and the verify switch.
// updisk hands it to the commands it runs through a state file named in the
// environment (UPDISK_STATE) and reads it back after every command.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "system/dos_path.h"

namespace updisk::system {

inline constexpr const char* kStateVariable = "UPDISK_STATE";
inline constexpr const char* kDrivesVariable = "UPDISK_DRIVES";

struct SharedState {
  char currentDrive = 'C';
  std::map<char, PathComponents> currentDirectories;  // a missing letter is at its root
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
// False for a text that is no state; `state` is then unchanged.
bool ParseState(std::string_view text, SharedState& state);

// Reading and writing the state file; a missing or unreadable file leaves
// the state as it was and returns false.
bool LoadStateFile(const std::filesystem::path& file, SharedState& state);
bool SaveStateFile(const std::filesystem::path& file, const SharedState& state);

// The state file the interpreter that started this program named in
// UPDISK_STATE, when it names no file yet, an empty one or one that holds a
// state; empty otherwise. What the program leaves in the state at its end
// goes back there, as the current drive and directories outlive a DOS
// program.
std::filesystem::path HandedDownStateFile();

}  // namespace updisk::system
