// The operator's settings and the run-wide values, alive for the whole run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/beneath.h"
#include "records/remembered_answers.h"

namespace updisk::control {

// The nine settings, in the order of the remembered-answers file.
using RememberedAnswers = records::RememberedAnswers;

struct RunState {
  RememberedAnswers answers;
  // The operator's last raw answer; during production the disk number text.
  std::string answerText;
  // Set right before ErrorExit: 1, 2, 4 and 5 for the drive answers' form,
  // 6 to 9 for the answers' other refusals (dialogue.h).
  std::int16_t errorCode = 0;
  // One line per disk whose copy commands did not all succeed, "Disk #2 of
  // set #1 is not complete"; printed after the closing message, and the run
  // then ends with exit status 1.
  std::vector<std::string> incompleteDisks;
  // The lock on the source drive's folder, held for the rest of the run.
  host::HostFd sourceLock;
  // A batch job (updisk --batch): its ends have statuses of their own
  // (production/batch_status.h).
  bool batch = false;
};

}  // namespace updisk::control
