#include "control/dialogue.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "control/error_exit.h"
#include "dos/dos_path.h"
#include "host/host_files.h"
#include "production/batch_status.h"
#include "production/disk_production.h"
#include "records/remembered_answers.h"
#include "runtime/console_output.h"
#include "runtime/numbers.h"
#include "runtime/program_end.h"
#include "runtime/text_rules.h"

namespace updisk::control {

namespace {

// The name part of an 8.3 file name.
constexpr std::size_t kFileNameLength = 8;

// Ends the run through ErrorExit with `code` when `refused`.
void RefuseIf(runtime::Services& services, RunState& state, bool refused, std::int16_t code) {
  if (!refused) return;
  state.errorCode = code;
  ErrorExit(services, state);
}

// Prints the prompt unchanged and reads one whole typed line behind it.
std::string ReadAnswer(runtime::Console& console, std::string_view prompt) {
  runtime::PrintText(console, prompt);
  return console.ReadLine();
}

void NormaliseSubdirectory(runtime::Services& services, RunState& state) {
  std::string& subdirName = state.answers.subdirName;
  // Only the leading backslash is made sure of; case, blanks, a trailing
  // backslash or a drive prefix stay as typed.
  if (subdirName.empty() || subdirName[0] != '\\') subdirName = runtime::Concat("\\", subdirName);
  RefuseIf(services, state, !records::CanBeRemembered(subdirName), kUnrememberableTextCode);
}

void AskSubdirectory(runtime::Services& services, RunState& state) {
  runtime::Console& console = services.console;
  std::string& subdirName = state.answers.subdirName;
  runtime::PrintText(console, "Current subdirectory name . ");
  runtime::PrintLine(console, subdirName);
  state.answerText = ReadAnswer(console, "Subdirectory name ......... ");
  if (!state.answerText.empty()) subdirName = state.answerText;
  NormaliseSubdirectory(services, state);
}

// One run at a time on a source drive's folder: two would delete each
// other's "\U.BAT" and update.exe. The lock is held until the run ends; a
// drive without a host folder, or one that cannot be locked for another
// reason, goes on without it.
void ClaimSourceDrive(runtime::Services& services, RunState& state) {
  auto drive = services.dos.DriveFor(state.answers.sourceDrive[0]);
  if (!drive) return;
  const auto folder = (*drive)->HostFolder({});
  if (!folder) return;
  auto lock = host::LockFolder(*folder);
  if (lock) {
    state.sourceLock = std::move(lock).value();
    return;
  }
  if (lock.error().number != EWOULDBLOCK) return;
  runtime::PrintLine(services.console,
                     runtime::Concat(state.answers.sourceDrive,
                                     " is in use by another update run; try again when it ends"));
  runtime::EndProgram(state.batch ? production::kBatchCannotStartStatus : kSourceInUseStatus);
}

// The diskette drive must be apart from the source drive: Kill and Format
// on it would otherwise delete the archives, or the whole source drive.
// Letters are compared as the system resolves them; two letters for one
// folder are one drive, and so is a source folder inside the diskette's.
void RefuseSourceAsDestination(runtime::Services& services, RunState& state) {
  const char source = state.answers.sourceDrive[0];
  const char destination = state.answers.destDrive[0];
  RefuseIf(services, state,
           source == destination || services.dos.DriveLiesWithin(source, destination),
           kDestinationIsSourceCode);
}

// Nor may the diskette drive's folder be the application's directory or
// hold it: Kill would delete the archives there, Format all of them.
void RefuseApplicationDirectoryAsDestination(runtime::Services& services, RunState& state) {
  const RememberedAnswers& answers = state.answers;
  RefuseIf(services, state,
           services.dos.DirectoryLiesWithin(
               runtime::Concat(answers.sourceDrive, answers.subdirName), answers.destDrive[0]),
           kDestinationIsSourceCode);
}

void RefuseMainName(runtime::Services& services, RunState& state) {
  RefuseIf(services, state, !IsFileNameStem(state.answers.zipMainName), kMainNameCharacterCode);
}

void AskMainName(runtime::Services& services, RunState& state) {
  state.answers.zipMainName = ReadAnswer(services.console, ".ZIP file main name ....... ");
  RefuseMainName(services, state);
}

void NormaliseDeleteIndices(runtime::Services& services, RunState& state) {
  std::string& deleteIndices = state.answers.deleteIndices;
  deleteIndices = deleteIndices.empty() ? "Y" : runtime::UpperCase(deleteIndices);
  RefuseIf(services, state, !records::CanBeRemembered(deleteIndices), kUnrememberableTextCode);
}

void AskDeleteIndices(runtime::Services& services, RunState& state) {
  state.answers.deleteIndices = ReadAnswer(services.console, "Delete indices ([Y]/N)? ... ");
  NormaliseDeleteIndices(services, state);
}

// Every disk's archive and program is the main name followed by the disk
// number, a file name of 8 characters at most: a longer one would be cut
// to the same name for several disks, which would all get one archive.
void RefuseLongDiskNames(runtime::Services& services, RunState& state) {
  RefuseIf(services, state, LongestDiskName(state.answers) > kFileNameLength, kDiskNameLengthCode);
}

// Nor may it name a device: with LPT and disk 1, "zip2exe -j LPT1" would
// read the printer port on DOS, and the customer's DOS could not keep the
// file.
void RefuseDeviceDiskNames(runtime::Services& services, RunState& state) {
  RefuseIf(services, state, MakesDeviceName(state.answers), kMainNameCharacterCode);
}

}  // namespace

bool MakesDeviceName(const RememberedAnswers& answers) {
  if (answers.setCount < 1) return false;  // no disk number is made
  for (int disk = answers.startDisk; disk <= answers.diskCount; ++disk) {
    const std::string name =
        answers.zipMainName + production::DiskNumberText(static_cast<std::int16_t>(disk));
    if (dos::IsDeviceName(name)) return true;
  }
  return false;
}

std::size_t LongestDiskName(const RememberedAnswers& answers) {
  // Without a set, or with the start above the last disk, no disk number
  // is ever made.
  if (answers.setCount < 1 || answers.startDisk > answers.diskCount) return 0;
  const std::size_t name = answers.zipMainName.size();
  // The disk numbers run from startDisk up to diskCount; the one furthest
  // from 0 has the most digits.
  const auto digits = [](std::int16_t number) {
    return std::to_string(std::abs(static_cast<int>(number))).size();
  };
  return name + std::max(digits(answers.startDisk), digits(answers.diskCount));
}

bool IsFileNameStem(std::string_view name) {
  return std::none_of(name.begin(), name.end(), [](char c) {
    return dos::IsInvalidNameCharacter(c) ||
           std::string_view("*?. ").find(c) != std::string_view::npos;
  });
}

void AskDrive(runtime::Services& services, RunState& state, std::string& field,
              const DriveQuestion& question) {
  if (question.builtInDefault && field.empty()) field = *question.builtInDefault;
  runtime::PrintText(services.console, runtime::Concat(runtime::Concat(question.textBefore, field),
                                                       question.textAfter));
  state.answerText = services.console.ReadLine();
  if (!state.answerText.empty()) field = state.answerText;
  NormaliseDrive(services, state, field, question);
}

void NormaliseDrive(runtime::Services& services, RunState& state, std::string& field,
                    const DriveQuestion& question) {
  // The length is tested before the colon: "d:\" is a wrong length.
  if (field.size() != 1) {
    RefuseIf(services, state, field.size() != 2, question.wrongLengthCode);
    RefuseIf(services, state, field[1] != ':', question.noColonCode);
  }
  field = runtime::UpperCase(field.substr(0, 1)) + ":";
  RefuseIf(services, state, !records::CanBeRemembered(field), kUnrememberableTextCode);
}

void AskCount(runtime::Services& services, RunState& state, std::string_view prompt,
              std::int16_t& field) {
  state.answerText = ReadAnswer(services.console, prompt);
  if (state.answerText.empty()) {
    field = 1;
    return;
  }
  field = runtime::ToInteger16(runtime::ReadNumberFromText(state.answerText));
}

void RunDialogue(runtime::Services& services, RunState& state) {
  RememberedAnswers& answers = state.answers;
  runtime::Console& console = services.console;
  AskDrive(services, state, answers.sourceDrive, kSourceDriveQuestion);
  ClaimSourceDrive(services, state);
  AskDrive(services, state, answers.destDrive, kDestinationDriveQuestion);
  RefuseSourceAsDestination(services, state);
  AskSubdirectory(services, state);
  RefuseApplicationDirectoryAsDestination(services, state);
  answers.destDosVersion = runtime::NumericInput(console, "DOS Version of destination  ");
  AskMainName(services, state);
  AskDeleteIndices(services, state);
  AskCount(services, state, "Number of disks to use [1]  ", answers.diskCount);
  AskCount(services, state, "Number of sets [1] ........ ", answers.setCount);
  AskCount(services, state, "Starting disk # [1] ....... ", answers.startDisk);
  RefuseLongDiskNames(services, state);
  RefuseDeviceDiskNames(services, state);
}

void TakeRememberedAnswers(runtime::Services& services, RunState& state) {
  RememberedAnswers& answers = state.answers;
  if (answers.sourceDrive.empty()) answers.sourceDrive = *kSourceDriveQuestion.builtInDefault;
  NormaliseDrive(services, state, answers.sourceDrive, kSourceDriveQuestion);
  ClaimSourceDrive(services, state);
  NormaliseDrive(services, state, answers.destDrive, kDestinationDriveQuestion);
  RefuseSourceAsDestination(services, state);
  NormaliseSubdirectory(services, state);
  RefuseApplicationDirectoryAsDestination(services, state);
  RefuseMainName(services, state);
  NormaliseDeleteIndices(services, state);
  RefuseLongDiskNames(services, state);
  RefuseDeviceDiskNames(services, state);
}

}  // namespace updisk::control
