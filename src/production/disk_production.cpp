#include "production/disk_production.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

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

constexpr std::size_t kCellWidth = 18;
constexpr std::size_t kNameWidth = 8;
constexpr std::size_t kExtensionWidth = 4;
constexpr std::int16_t kLastCounterValue = std::numeric_limits<std::int16_t>::max();

constexpr const char* kDiskActionPrompt = "[K]/ill, L/eave alone, N/ew disk, A/bort, F/ormat: ";
constexpr const char* kLeftoverProgram = "update.exe";

std::string PaddedTo(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// What the loop reads, and what it leaves for the run.
struct Production {
  runtime::Services& services;
  const records::RememberedAnswers& answers;
  std::string& answerText;
  std::vector<std::string>& incompleteDisks;
  records::RunRecord* record;
};

// Prompt, check and question for one disk, then the copy.
void ProduceDisk(const Production& run, std::int16_t setNumber, std::int16_t diskNumber) {
  runtime::Services& services = run.services;
  runtime::Console& console = services.console;
  const records::RememberedAnswers& answers = run.answers;

  runtime::PrintLine(console, "");
  const std::string diskNumberText = DiskNumberText(diskNumber);
  run.answerText = diskNumberText;
  runtime::PrintText(console, "Set #");
  runtime::PrintNumber(console, setNumber);
  runtime::PrintLineEnd(console);
  runtime::PrintText(console,
                     "Insert update disk #" + diskNumberText + ".  Press <ENTER> to begin copy.");
  console.ReadLine();
  services.dos.InsertNextDiskette(answers.destDrive[0]);
  records::RunRecord* const record = run.record;
  if (record) record->DiskBegins(setNumber, diskNumber);

  bool copy = false;
  while (!copy) {
    if (!CheckDestination(services, answers.destDrive)) break;  // empty diskette
    switch (AskDiskAction(console)) {
      case DiskAction::kKill: {
        if (record) record->WritingDiskette();
        const system::CommandOnDrives command(services.dos);
        runtime::DeleteFiles(services.dos, services.files, answers.destDrive + "*.*");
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
        runtime::EndProgram(0);
      case DiskAction::kFormat:
        if (record) record->WritingDiskette();
        runtime::RunCommand(services, "format " + answers.destDrive + " /u/q");
        break;
      case DiskAction::kUnknown:
        break;
    }
  }

  if (record) record->WritingDiskette();
  std::string failure;
  const bool complete = RunCopySteps(services, answers, diskNumberText, &failure);
  if (record) record->DiskFinished(complete ? std::nullopt : std::optional<std::string>(failure));
  if (!complete) {
    run.incompleteDisks.push_back("Disk #" + diskNumberText + " of set #" +
                                  std::to_string(setNumber) + " is not complete");
  }
}

}  // namespace

std::string DiskNumberText(std::int16_t diskNumber) {
  // The integer text loses its sign position, so a minus sign goes too.
  return runtime::IntegerText(diskNumber).substr(1);
}

void ProduceDisks(runtime::Services& services, const records::RememberedAnswers& answers,
                  std::string& answerText, std::vector<std::string>& incompleteDisks,
                  records::RunRecord* record) {
  const Production run{services, answers, answerText, incompleteDisks, record};
  // Both ranges include their ends. A counter cannot step past 32767, so the
  // loop stops after handling that number instead of stepping.
  const std::int16_t setLimit = answers.setCount;
  for (std::int16_t setNumber = 1; setNumber <= setLimit; ++setNumber) {
    const std::int16_t diskLimit = answers.diskCount;
    for (std::int16_t diskNumber = answers.startDisk; diskNumber <= diskLimit; ++diskNumber) {
      ProduceDisk(run, setNumber, diskNumber);
      if (diskNumber == kLastCounterValue) break;
    }
    if (setNumber == kLastCounterValue) break;
  }
  runtime::DeleteFiles(services.dos, services.files, "\\u.bat");
}

bool CheckDestination(runtime::Services& services, std::string_view destDrive) {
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
        runtime::EndProgram(0);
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

  std::vector<dos::DirEntry> entries;
  if (listing.ok()) {
    std::copy_if(listing->begin(), listing->end(), std::back_inserter(entries), dos::IsListed);
  }
  if (entries.empty()) throw runtime::RuntimeError(ErrorNumber::kFileNotFound);

  for (const dos::DirEntry& entry : entries) {
    runtime::PrintText(console, DirectoryCell(entry));
    if (console.Column() + static_cast<int>(kCellWidth) >= runtime::Console::kWidth) {
      runtime::PrintLineEnd(console);
    }
  }
  runtime::PrintLineEnd(console);

  const std::uint32_t freeBytes = runtime::Check(medium->FreeBytes());
  runtime::PrintNumber(console, static_cast<std::int32_t>(freeBytes));
  runtime::PrintText(console, "Bytes free");
  runtime::PrintLineEnd(console);
}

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
  if (menuAnswer.empty()) menuAnswer = "K";
  menuAnswer = runtime::UpperCase(menuAnswer);
  if (menuAnswer == "K") return DiskAction::kKill;
  if (menuAnswer == "L") return DiskAction::kLeave;
  if (menuAnswer == "N") return DiskAction::kNewDisk;
  if (menuAnswer == "A") return DiskAction::kAbort;
  if (menuAnswer == "F") return DiskAction::kFormat;
  return DiskAction::kUnknown;
}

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
    if (firstFailure != nullptr && allSucceeded) *firstFailure = "Command failed: " + command;
    allSucceeded = false;
  }
  return allSucceeded;
}

}  // namespace updisk::production
