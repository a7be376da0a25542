/*
 * Turns the remembered answers into finished diskettes: it prompts for each one, lists the
 * destination, settles what happens to an occupied diskette and then runs the copy commands.
 * ProduceDisks counts through sets and disk numbers, and ProduceDisk handles one diskette with the
 * help of CheckDestination and RunCopySteps. "Empty" travels as an exception: ListDirectory throws
 * kFileNotFound, and CheckDestination turns it into false. With a batch rule the same path runs
 * without waiting at the prompt or asking, and endings carry the batch exit statuses. A failed
 * copy command does not stop the run; its disk is added to the list of incomplete ones.
 */
#include "production/disk_production.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "production/batch_status.h"
#include "runtime/console_output.h"
#include "runtime/directories.h"
#include "runtime/dos_error_mapping.h"
#include "runtime/program_end.h"
#include "runtime/run_time_error.h"
#include "runtime/text_rules.h"
#include "system/dos_system.h"

namespace updisk::production {

namespace {

using runtime::ErrorNumber;

// The sum of a cell's parts: 8 for the name, 4 for the extension with its dot, 6 for the directory
// mark. DirectoryCell builds to this width and ListDirectory wraps by it, so they must change
// together.
constexpr std::size_t kCellWidth = 18;
constexpr std::size_t kNameWidth = 8;
constexpr std::size_t kExtensionWidth = 4;
constexpr std::int16_t kLastCounterValue = std::numeric_limits<std::int16_t>::max();

constexpr const char* kDiskActionPrompt = "[K]/ill, L/eave alone, N/ew disk, A/bort, F/ormat: ";
constexpr const char* kLeftoverProgram = "update.exe";

// Cuts as well as pads: text longer than the width loses its end, which keeps the columns of the
// listing in line.
std::string PaddedTo(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// What the loop reads, and what it leaves for the run.
struct Production {
  // Apart from the record, the members are references to the arguments of ProduceDisks, so a
  // Production must not outlive that call.
  runtime::Services& services;
  const records::RememberedAnswers& answers;
  std::string& answerText;
  std::vector<std::string>& incompleteDisks;
  const std::optional<BatchRule>& batch;
  // Null when the run keeps no record; each use tests it first.
  records::RunRecord* record;
};

// The letter a batch job's rule stands for at the question.
std::string_view RuleLetter(DiskAction action) {
  switch (action) {
    case DiskAction::kKill:
      return "K";
    case DiskAction::kLeave:
      return "L";
    case DiskAction::kFormat:
      return "F";
    default:
      return "A";
  }
}

// The batch job's answer to an occupied diskette, shown as if typed. A
// diskette still occupied after its format is not formatted again: the job
// stops there.
DiskAction BatchDiskAction(runtime::Console& console, const BatchRule& rule, bool formatted,
                           std::string_view destDrive) {
  // A format that has been tried outranks the rule. With the format rule, the loop in ProduceDisk
  // would otherwise format and list a diskette that stays occupied without end.
  const DiskAction action = formatted ? DiskAction::kAbort : rule.occupied;
  runtime::PrintLine(console, std::string(kDiskActionPrompt) + std::string(RuleLetter(action)));
  const std::string drive(destDrive);
  if (formatted) {
    runtime::PrintLine(console, drive + " still holds files after its format: the job stops here");
  } else if (action == DiskAction::kAbort) {
    runtime::PrintLine(console, drive + " holds files: the job stops here (--occupied=kill, " +
                                    "leave or format would go on)");
  }
  return action;
}

// A batch job formats the diskette itself, as "format X: /u/q" would once
// the operator pressed Enter: the command would wait for that Enter.
void FormatForBatch(runtime::Services& services, std::string_view destDrive) {
  dos::DosDrive* const drive = runtime::Check(services.dos.DriveFor(destDrive[0]));
  // A failed format is only reported here. The caller lists the diskette again, and that listing
  // decides whether the job copies or stops.
  if (const auto formatted = drive->Format({.unconditional = true, .quick = true});
      !formatted.ok()) {
    runtime::PrintLine(services.console, std::string(dos::DosErrorMessage(formatted.error())));
  }
}

// Prompt, check and question for one disk, then the copy.
void ProduceDisk(const Production& run, std::int16_t setNumber, std::int16_t diskNumber) {
  runtime::Services& services = run.services;
  runtime::Console& console = services.console;
  const records::RememberedAnswers& answers = run.answers;

  runtime::PrintLine(console, "");
  const std::string diskNumberText = DiskNumberText(diskNumber);
  // Overwrites the caller's string for each disk, so after the run it holds the number of the last
  // one.
  run.answerText = diskNumberText;
  runtime::PrintText(console, "Set #");
  runtime::PrintNumber(console, setNumber);
  runtime::PrintLineEnd(console);
  runtime::PrintText(console,
                     "Insert update disk #" + diskNumberText + ".  Press <ENTER> to begin copy.");
  if (run.batch) {
    runtime::PrintLineEnd(console);  // the prompt passes by itself
  } else {
    console.ReadLine();
  }
  // Has to come before the check below, so that the listing sees the diskette this prompt asked
  // for and not the previous one.
  services.dos.InsertNextDiskette(answers.destDrive[0]);
  records::RunRecord* const record = run.record;
  if (record) record->DiskBegins(setNumber, diskNumber);

  const int dosErrorStatus = run.batch ? kBatchDosErrorStatus : 0;
  bool copy = false;
  bool formatted = false;
  // The loop ends in two ways: an empty diskette breaks out, and kill or leave sets copy. Both
  // lead to the copy steps. A new disk, a format or an unknown answer leaves copy false, so the
  // diskette is listed and judged again.
  while (!copy) {
    if (!CheckDestination(services, answers.destDrive, dosErrorStatus)) break;  // empty diskette
    const DiskAction action =
        run.batch ? BatchDiskAction(console, *run.batch, formatted, answers.destDrive)
                  : AskDiskAction(console);
    switch (action) {
      case DiskAction::kKill: {
        if (record) record->WritingDiskette();
        const system::CommandOnDrives command(services.dos);
        // Lost clusters go first: no entry reaches them. A diskette that
        // held nothing else has then nothing left to delete.
        const bool freedLost = FreeLostClusters(services, answers.destDrive);
        try {
          runtime::DeleteFiles(services.dos, services.files, answers.destDrive + "*.*");
        } catch (const runtime::RuntimeError& error) {
          // Only "file not found" after lost clusters were freed is passed over, because the
          // diskette has then been emptied already. Without freed clusters the same error goes on
          // to the caller, as does every other error number.
          if (!freedLost || error.number() != static_cast<int>(ErrorNumber::kFileNotFound)) throw;
        }
        copy = true;
        break;
      }
      case DiskAction::kLeave:
        copy = true;
        break;
      case DiskAction::kNewDisk:
        if (record) record->DisketteReplaced();
        runtime::PrintText(console, "Press <ENTER> when new disk is inserted...");
        console.ReadLine();
        services.dos.InsertNextDiskette(answers.destDrive[0]);
        break;
      case DiskAction::kAbort:
        // There is no break because EndProgram is relied on not to return; control would otherwise
        // run into the format case.
        runtime::EndProgram(run.batch ? kBatchOccupiedStatus : 0);
      case DiskAction::kFormat:
        if (record) record->WritingDiskette();
        if (run.batch) {
          FormatForBatch(services, answers.destDrive);
          formatted = true;
        } else {
          // The flag formatted stays false here, so an operator may choose the format as often as
          // the diskette still shows as occupied.
          runtime::RunCommand(services, "format " + answers.destDrive + " /u/q");
        }
        break;
      case DiskAction::kUnknown:
        break;
    }
  }

  // Needed for a diskette that was empty or left alone, which gets here without an earlier call.
  if (record) record->WritingDiskette();
  const std::string disk = "Disk #" + diskNumberText + " of set #" + std::to_string(setNumber);
  std::string failure;
  const bool complete = RunCopySteps(services, answers, diskNumberText, &failure);
  if (record) record->DiskFinished(complete ? std::nullopt : std::optional<std::string>(failure));
  if (!complete) run.incompleteDisks.push_back(disk + " is not complete");
  if (run.batch) {
    runtime::PrintLine(console, disk + (complete ? " is complete" : " is not complete"));
  }
}

}  // namespace

// For example 12 becomes " 12" and then "12", while -3 becomes "-3" and then "3". Disks -3 and 3
// therefore share one archive name.
std::string DiskNumberText(std::int16_t diskNumber) {
  // The integer text loses its sign position, so a minus sign goes too.
  return runtime::IntegerText(diskNumber).substr(1);
}

void ProduceDisks(runtime::Services& services, const records::RememberedAnswers& answers,
                  std::string& answerText, std::vector<std::string>& incompleteDisks,
                  const std::optional<BatchRule>& batch, records::RunRecord* record) {
  const Production run{services, answers, answerText, incompleteDisks, batch, record};
  // Both ranges include their ends. A counter cannot step past 32767, so the
  // loop stops after handling that number instead of stepping.
  const std::int16_t setLimit = answers.setCount;
  // With a set count below 1 no disk is made, but the batch file is still deleted at the end.
  for (std::int16_t setNumber = 1; setNumber <= setLimit; ++setNumber) {
    const std::int16_t diskLimit = answers.diskCount;
    for (std::int16_t diskNumber = answers.startDisk; diskNumber <= diskLimit; ++diskNumber) {
      ProduceDisk(run, setNumber, diskNumber);
      // Stepping 32767 would wrap to -32768, which is again within the limit, and the loop would
      // never end.
      if (diskNumber == kLastCounterValue) break;
    }
    if (setNumber == kLastCounterValue) break;
  }
  // Deleted only after the last disk, since the copy steps of each disk read it. An error thrown
  // while a disk is made skips this line.
  runtime::DeleteFiles(services.dos, services.files, "\\u.bat");
}

// Returns true when the question must be asked. The value -1 stands unless the listing throws
// "file not found", so a device I/O error also counts as occupied once its message is printed. Any
// other error ends the program with dosErrorStatus.
bool CheckDestination(runtime::Services& services, std::string_view destDrive, int dosErrorStatus) {
  // The disk check trap: armed only while the diskette is listed.
  std::int16_t diskOccupied = -1;
  try {
    // The diskette is read in one pass for its listing.
    const system::CommandOnDrives command(services.dos);
    ListDirectory(services, destDrive);
  } catch (const runtime::RuntimeError& error) {
    runtime::Console& console = services.console;
    switch (error.number()) {
      case static_cast<int>(ErrorNumber::kFileNotFound):
        diskOccupied = 0;
        break;
      case static_cast<int>(ErrorNumber::kDeviceIoError):
        runtime::PrintLine(console, "Device I/O error");
        break;
      default:
        runtime::PrintText(console, "DOS error");
        runtime::PrintNumber(console, error.number());
        runtime::PrintLineEnd(console);
        runtime::EndProgram(dosErrorStatus);
    }
  }
  return diskOccupied == -1;
}

void ListDirectory(runtime::Services& services, std::string_view drive) {
  runtime::Console& console = services.console;
  const char letter = drive.empty() ? '\0' : runtime::UpperCase(drive.substr(0, 1))[0];
  dos::DosDrive* const medium = runtime::Check(services.dos.DriveFor(letter));
  runtime::Check(medium->CheckMedium());
  const dos::PathComponents& directory = services.dos.CurrentDirectory(letter);
  dos::Result<std::vector<dos::DirEntry>> listing = medium->List(directory);
  // A disk condition stops the listing before anything is printed; any
  // other failure to read the directory means there is nothing to list.
  if (!listing.ok()) {
    const ErrorNumber number = runtime::RunTimeErrorFor(listing.error(), runtime::Operation::kList);
    if (number != ErrorNumber::kFileNotFound) throw runtime::RuntimeError(number);
  }

  runtime::PrintLine(
      console, std::string(1, letter) + ":\\" + dos::DosPath{letter, directory}.DirectoryText());

  // Entries that IsListed rejects are dropped, so a diskette holding nothing else counts as empty
  // unless it has lost clusters.
  std::vector<dos::DirEntry> entries;
  if (listing.ok()) {
    std::copy_if(listing->begin(), listing->end(), std::back_inserter(entries), dos::IsListed);
  }
  if (entries.empty()) {
    // Lost clusters (an earlier copy cut off) take room that no entry
    // shows: such a diskette is not empty, and the question comes, whose
    // K frees them.
    const dos::Result<std::uint64_t> lost = medium->LostBytes();
    // When the lost bytes cannot be determined they count as none, and the diskette is reported as
    // empty.
    if (!lost.ok() || *lost == 0) throw runtime::RuntimeError(ErrorNumber::kFileNotFound);
  }

  for (const dos::DirEntry& entry : entries) {
    runtime::PrintText(console, DirectoryCell(entry));
    // Breaks the line when the next cell would reach the console's width, so even a cell that
    // would exactly fill the line moves to the next one.
    if (console.Column() + static_cast<int>(kCellWidth) >= runtime::Console::kWidth) {
      runtime::PrintLineEnd(console);
    }
  }
  if (!entries.empty()) runtime::PrintLineEnd(console);

  const std::uint32_t freeBytes = runtime::Check(medium->FreeBytes());
  runtime::PrintNumber(console, static_cast<std::int32_t>(freeBytes));
  runtime::PrintText(console, "Bytes free");
  runtime::PrintLineEnd(console);
}

// UPDATE.EXE gives "UPDATE  ", ".EXE" and six blanks. The parent directory gives eight blanks, "..
// " and "<DIR> ". Both come to 18 characters.
std::string DirectoryCell(const dos::DirEntry& entry) {
  std::string name;
  std::string extension;
  if (entry.name == "." || entry.name == "..") {
    extension = entry.name;
  } else {
    const std::size_t dot = entry.name.find('.');
    name = entry.name.substr(0, dot);
    if (dot != std::string::npos) extension = entry.name.substr(dot);
  }
  std::string cell = PaddedTo(name, kNameWidth) + PaddedTo(extension, kExtensionWidth);
  cell += entry.directory ? "<DIR> " : "      ";
  return cell;
}

DiskAction AskDiskAction(runtime::Console& console) {
  runtime::PrintText(console, kDiskActionPrompt);
  std::string menuAnswer = console.ReadLine();
  // Enter alone means kill, so it deletes the files on the diskette.
  if (menuAnswer.empty()) menuAnswer = "K";
  menuAnswer = runtime::UpperCase(menuAnswer);
  if (menuAnswer == "K") return DiskAction::kKill;
  if (menuAnswer == "L") return DiskAction::kLeave;
  if (menuAnswer == "N") return DiskAction::kNewDisk;
  if (menuAnswer == "A") return DiskAction::kAbort;
  if (menuAnswer == "F") return DiskAction::kFormat;
  // The whole line must be one of the letters: "kill" ends up here, and ProduceDisk then lists the
  // diskette and asks again.
  return DiskAction::kUnknown;
}

// Tells whether anything was freed, which the kill action needs to judge a later "file not found".
bool FreeLostClusters(runtime::Services& services, std::string_view destDrive) {
  const char letter = destDrive.empty() ? '\0' : runtime::UpperCase(destDrive.substr(0, 1))[0];
  dos::DosDrive* const medium = runtime::Check(services.dos.DriveFor(letter));
  return runtime::Check(medium->FreeLostClusters()) > 0;
}

// An update.exe left in the current directory would make the rename in RunCopySteps fail. As the
// later commands run regardless, the old program would then be copied to this diskette.
void RemoveLeftoverProgram(runtime::Services& services) {
  system::ResolvedPath resolved = runtime::Check(services.dos.Resolve(kLeftoverProgram));
  dos::Result<dos::DirEntry> entry = resolved.drive->Find(resolved.path.components);
  if (!entry.ok()) {
    if (entry.error() == dos::DosError::kFileNotFound ||
        entry.error() == dos::DosError::kPathNotFound) {
      return;
    }
    runtime::RaiseDosError(entry.error());
  }
  if (!dos::IsOrdinaryFile(*entry)) return;
  // A read-only leftover raises 75 here, before the disk's commands run.
  runtime::DeleteFiles(services.dos, services.files, kLeftoverProgram);
}

bool RunCopySteps(runtime::Services& services, const records::RememberedAnswers& answers,
                  std::string_view diskNumberText, std::string* firstFailure) {
  RemoveLeftoverProgram(services);
  const std::string program = answers.zipMainName + std::string(diskNumberText);
  const std::string commands[] = {
      "zip2exe -j " + program,
      "ren " + program + ".exe update.exe",
      "verify on",
      "copy update.exe " + answers.destDrive,
      "copy \\u.bat " + answers.destDrive,
      "verify off",
      "del update.exe",
  };
  bool allSucceeded = true;
  for (const std::string& command : commands) {
    if (runtime::RunReportedCommand(services, command)) continue;
    // While allSucceeded is still true this is the first failure, so the test must come before the
    // flag is cleared. If zip2exe fails and the rename fails after it, the text names zip2exe.
    if (firstFailure != nullptr && allSucceeded)
      *firstFailure = runtime::CommandFailedLine(command);
    allSucceeded = false;
  }
  return allSucceeded;
}

}  // namespace updisk::production
