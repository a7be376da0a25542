// The loop that fills every diskette of every set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/drive.h"
#include "records/remembered_answers.h"
#include "records/run_record.h"
#include "runtime/services.h"

namespace updisk::production {

enum class DiskAction { kKill, kLeave, kNewDisk, kAbort, kFormat, kUnknown };

// How a batch job (updisk --batch) plays the operator's part: each disk
// prompt passes by itself, and an occupied diskette gets `occupied` (kKill,
// kLeave, kFormat or kAbort) in place of the question. Abort, a diskette
// still occupied after its format, and a "DOS error" end the job with the
// statuses of batch_status.h; after every disk a line says whether it is
// complete.
struct BatchRule {
  DiskAction occupied = DiskAction::kAbort;
};

// For every set and disk: prompt, check the diskette, ask about an occupied
// one, run the seven copy commands; then delete "\u.bat". `answerText` holds
// the disk number text of the disk being made. A disk whose commands did not
// all succeed is noted in `incompleteDisks` at once, so that the note stays
// also when the program ends inside the loop. `record`, when given, is told
// of every diskette the loop writes to and how it ends.
void ProduceDisks(runtime::Services& services, const records::RememberedAnswers& answers,
                  std::string& answerText, std::vector<std::string>& incompleteDisks,
                  const std::optional<BatchRule>& batch = std::nullopt,
                  records::RunRecord* record = nullptr);

// The disk number as digits without sign or blanks: 12 -> "12", -3 -> "3".
std::string DiskNumberText(std::int16_t diskNumber);

// Lists the destination with the disk check trap armed. True when the
// diskette holds entries (or could not be read: "Device I/O error"), false
// when it is empty. Any other failure prints "DOS error" and the number and
// ends the program with `dosErrorStatus` (0 but in a batch job).
bool CheckDestination(runtime::Services& services, std::string_view destDrive,
                      int dosErrorStatus = 0);

// Prints the listing of the current directory of the drive named by the
// first character of `drive`: header, 18-character cells, free space. 68 /
// 71 / 57 / 72 for the drive before anything is printed; 53 when the
// directory holds nothing to show and the diskette no lost clusters (with
// lost clusters the header and the free space are shown, and the diskette
// counts as occupied).
void ListDirectory(runtime::Services& services, std::string_view drive);

// Frees the lost clusters of the diskette in `destDrive` (the answer K, before
// its deletion); true when there were any. 68 / 71 / 57 / 72 as for the
// deletion.
bool FreeLostClusters(runtime::Services& services, std::string_view destDrive);

// The 18-character cell of one listed entry.
std::string DirectoryCell(const dos::DirEntry& entry);

// Asks the question on an occupied diskette; an empty answer is K, and only
// the exact one-letter answers count after upper-casing.
DiskAction AskDiskAction(runtime::Console& console);

// Removes an ordinary file "update.exe" left in the application's directory
// (the current directory of the current drive) by an earlier run that ended
// early, so that a failing conversion cannot pass the old program off as
// this disk's. A read-only leftover raises 75 (it is neither deleted nor
// copied); a subdirectory, hidden or system entry of that name stays, and
// the commands then fail and report it.
void RemoveLeftoverProgram(runtime::Services& services);

// Runs the seven commands of one disk. After a command that fails prints
// "Command failed: " and its text. True when all seven succeeded;
// `firstFailure`, when given, gets the line shown for the first that failed.
bool RunCopySteps(runtime::Services& services, const records::RememberedAnswers& answers,
                  std::string_view diskNumberText, std::string* firstFailure = nullptr);

}  // namespace updisk::production
