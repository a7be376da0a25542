// The nine questions that fill the settings for the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "control/run_state.h"
#include "runtime/services.h"

namespace updisk::control {

// Asks all nine questions in their order and leaves the answers normalised
// in state.answers. Right after the source drive it takes the lock on that
// drive's folder for the run; while another run holds it, the run ends
// there with "C: is in use by another update run" and kSourceInUseStatus. An invalid drive answer,
// a destination that is the source or holds the application's directory, a main name that is no
// file name stem, a main name that leaves no room for the run's disk numbers or makes a device name
// with one, or a text that "\update.rem" cannot keep ends the run through ErrorExit; a count
// outside the 16-bit range raises "Overflow".
void RunDialogue(runtime::Services& services, RunState& state);

// The exit status of a run refused because another run holds its source
// drive's folder.
inline constexpr int kSourceInUseStatus = 1;

// The codes ErrorExit is taken with besides those of the drive answers.
// The destination drive is the source drive, or holds it, or its folder is
// or holds the application's directory.
inline constexpr std::int16_t kDestinationIsSourceCode = 6;
// The main name holds a character no file name may hold, or makes a device
// name with a disk number of the run.
inline constexpr std::int16_t kMainNameCharacterCode = 7;
// A text answer holds a character the record line cannot keep.
inline constexpr std::int16_t kUnrememberableTextCode = 8;
// The main name followed by a disk number of the run is longer than the 8
// characters of a file name.
inline constexpr std::int16_t kDiskNameLengthCode = 9;

// The longest name the run makes from the main name and a disk number
// (startDisk to diskCount, each without its sign); 0 when the run makes no
// disk (no set, or a start above the last disk).
std::size_t LongestDiskName(const RememberedAnswers& answers);

// True when the main name followed by a disk number of the run (startDisk
// to diskCount, each without its sign) names a DOS device, as LPT and disk
// 1 make LPT1.
bool MakesDeviceName(const RememberedAnswers& answers);

// True when `name` can stand before a disk number as a file name: no
// character a name may not hold, and no wild card, point, blank or path
// separator.
bool IsFileNameStem(std::string_view name);

// What sets the two drive questions apart: the texts around the shown
// value, the built-in default, and the codes ErrorExit is taken with.
struct DriveQuestion {
  std::string_view textBefore;
  std::string_view textAfter;
  std::optional<std::string_view> builtInDefault;
  std::int16_t wrongLengthCode = 0;
  std::int16_t noColonCode = 0;
};

inline constexpr DriveQuestion kSourceDriveQuestion{"Source drive [", "] .......... ", "C:", 1, 2};
inline constexpr DriveQuestion kDestinationDriveQuestion{"Destination drive [", "] ..... ",
                                                         std::nullopt, 4, 5};

// Shows the field as the default in brackets, takes a typed answer in its
// place, and leaves one character, upper-cased, and ":". A character the
// record line cannot keep ends the run with kUnrememberableTextCode.
void AskDrive(runtime::Services& services, RunState& state, std::string& field,
              const DriveQuestion& question);

// What AskDrive makes of the field once it is answered: one character,
// upper-cased, and ":", or ErrorExit with the question's codes.
void NormaliseDrive(runtime::Services& services, RunState& state, std::string& field,
                    const DriveQuestion& question);

// A batch job's dialogue: the nine remembered answers taken as they are,
// nothing asked, with every test and normalisation that RunDialogue makes
// of an answer (the drives, the lock on the source drive's folder, the
// subdirectory's backslash, the main name, the index answer, the disk
// names); a refused one ends the run through ErrorExit as at its question.
void TakeRememberedAnswers(runtime::Services& services, RunState& state);

// Reads one count: 1 for an empty answer, otherwise the number in the answer
// rounded to a 16-bit integer ("Overflow" beyond it).
void AskCount(runtime::Services& services, RunState& state, std::string_view prompt,
              std::int16_t& field);

}  // namespace updisk::control
