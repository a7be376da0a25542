// What a run makes sure of before it writes to a diskette: that a batch job
// has its answers and a drive that can take its diskettes, and, in every
// run, that the archives of the job are sound.
#pragma once

#include <cstdint>

#include "control/run_options.h"
#include "control/run_state.h"
#include "runtime/services.h"

namespace updisk::control {

// A batch job's answers: "\update.rem" in the root of the current drive,
// which must be there and read whole; otherwise the job ends with a line on
// standard error and kBatchCannotStartStatus, nothing made. The answers are
// then taken as the dialogue would (TakeRememberedAnswers).
void LoadBatchAnswers(runtime::Services& services, RunState& state);

// The diskettes the run makes: the sets times the disks from startDisk to
// diskCount; 0 when either range is empty.
std::int64_t DisketteCount(const RememberedAnswers& answers);

// A batch job of more than one diskette needs a disk changer as the
// destination, since no operator changes the diskette; otherwise it ends,
// before anything is written, with a line on standard error naming the
// changer as the way and kBatchCannotStartStatus.
void RefuseSeveralDiskettesWithoutChanger(runtime::Services& services, const RunState& state);

// The check before the first diskette (production/archive_check.h). A sound
// job shows nothing. Otherwise the run at the screen shows one line per
// problem (the first 20, then how many more) and asks "Go on anyway ([Y]/N)? ": Enter or Y goes on
// as before, N ends the run (status 1; "\U.BAT" stays, the answers are not saved), any other answer
// asks again. A batch job gives the lines on standard error and ends with kBatchCheckFailedStatus
// before any diskette is written.
void CheckArchivesBeforeFirstDiskette(runtime::Services& services, const RunState& state);

// The exit status of a run at the screen whose operator chose not to go on
// after the check.
inline constexpr int kCheckDeclinedStatus = 1;

}  // namespace updisk::control
