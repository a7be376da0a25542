#include "runtime/program_launcher.h"

#include <cstdlib>

#include "host/process_signals.h"

namespace updisk::runtime {

namespace fs = std::filesystem;

namespace {

std::string JoinedFolders(const std::vector<fs::path>& folders) {
  std::string text;
  for (const fs::path& folder : folders) {
    // A folder holding the separator cannot be listed; it is left out
    // rather than listed wrongly.
    if (folder.string().find(';') != std::string::npos) continue;
    if (!text.empty()) text += ';';
    text += folder.string();
  }
  return text;
}

std::string DriveTableText(const system::DriveTable& drives) {
  std::string table;
  for (const char letter : drives.Letters()) {
    const fs::path& host = drives.HostPath(letter);
    if (host.empty() || host.string().find(';') != std::string::npos) continue;
    if (!table.empty()) table += ';';
    table += letter;
    table += '=';
    table += host.string();
  }
  return table;
}

}  // namespace

ProgramLauncher::ProgramLauncher(const system::DriveTable& drives, const fs::path& startDirectory) {
  const std::string table = DriveTableText(drives);
  if (!table.empty()) environment_.Set(host::kDrivesVariable, table);
  if (const char* listed = std::getenv(host::kProgramFoldersVariable)) {
    environment_.Set(host::kProgramFoldersVariable,
                     JoinedFolders(host::ListedProgramFolders(listed, startDirectory)));
  }
}

HostRun ProgramLauncher::Run(system::DosSystem& dos, const fs::path& program,
                             const std::vector<std::string>& arguments) {
  if (auto handed = state_.Hand(dos.state()); !handed) return handed.error();
  environment_.Set(host::kStateVariable, state_.name());
  // The program starts in the DOS current directory, opened below the
  // drive's folder (or, where there is none, in this process's own); one
  // that cannot be opened so, a way out among them, starts nothing.
  auto folder = dos.OpenCurrentHostFolder();
  if (!folder) return folder.error();
  const HostRun run = host::RunHostProgram(host::ProgramStart{
      program, arguments, environment_.Entries(), folder->get(), state_.descriptor()});
  if (run.ok()) {
    auto left = state_.TakeBack();
    if (left && dos.DriveFor(left->currentDrive).ok()) dos.state() = std::move(*left);
  }
  if (const int signalNumber = host::EndRequest()) throw EndRequested{signalNumber};
  return run;
}

}  // namespace updisk::runtime
