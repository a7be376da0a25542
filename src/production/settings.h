// The nine settings of a run, in the order of the remembered-answers file.
// The run flow owns them for the whole run (control/run_state.h); the
// installer batch file and the production loop only read them.
#pragma once

#include <cstdint>
#include <string>

namespace updisk::production {

struct RememberedAnswers {
  std::string sourceDrive;
  std::string destDrive;
  std::string subdirName;
  float destDosVersion = 0.0f;
  std::string zipMainName;
  std::string deleteIndices;
  std::int16_t diskCount = 0;
  std::int16_t setCount = 0;
  std::int16_t startDisk = 0;

  bool operator==(const RememberedAnswers&) const = default;
};

}  // namespace updisk::production
