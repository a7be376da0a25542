// The exit statuses of a batch job (updisk --batch), one for each way it
// can end; a script tells by them whether every diskette is complete.
#pragma once

namespace updisk::production {

// Every diskette of every set is complete.
inline constexpr int kBatchCompleteStatus = 0;
// A copy command failed: some diskette is not complete.
inline constexpr int kBatchIncompleteStatus = 1;
// The job could not start: an unknown option, the drive table, the support
// telephone number, "\update.rem" missing or unreadable, or several
// diskettes for a drive that is no disk changer. Nothing was made.
inline constexpr int kBatchCannotStartStatus = 2;
// An occupied diskette and --occupied=abort (or a diskette still occupied
// after --occupied=format): the job stopped there.
inline constexpr int kBatchOccupiedStatus = 3;
// The check of the archives before the first diskette found a problem;
// nothing was written to a diskette.
inline constexpr int kBatchCheckFailedStatus = 4;
// The remembered answers were refused ("Error occurred:" and its code).
inline constexpr int kBatchAnswersRefusedStatus = 5;
// A diskette could not be listed ("DOS error" and its number).
inline constexpr int kBatchDosErrorStatus = 6;
// An unhandled run-time error, as in every run: 255.

}  // namespace updisk::production
