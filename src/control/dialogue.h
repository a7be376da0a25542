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
// in state.answers. An invalid drive answer ends the run through ErrorExit;
// a count outside the 16-bit range raises "Overflow".
void RunDialogue(runtime::Services& services, RunState& state);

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
// place, and leaves one character, upper-cased, and ":".
void AskDrive(runtime::Services& services, RunState& state, std::string& field,
              const DriveQuestion& question);

// Reads one count: 1 for an empty answer, otherwise the number in the answer
// rounded to a 16-bit integer ("Overflow" beyond it).
void AskCount(runtime::Services& services, RunState& state, std::string_view prompt,
              std::int16_t& field);

}  // namespace updisk::control
