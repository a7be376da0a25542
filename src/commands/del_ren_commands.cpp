// REN PATH NAME and DEL PATH: renaming the files a path selects within
// their directory, and deleting them, asking first before a whole
// directory's files go.
#include "commands/command_line.h"
#include "commands/interpreter.h"
#include "commands/messages.h"
#include "commands/selection.h"
#include "dos/ascii.h"

namespace updisk::commands {

using system::DirEntry;
using system::DosError;
using system::PathComponents;

int Interpreter::Rename(std::string_view text) {
  const Arguments arguments = ParseArguments(text);
  if (arguments.paths.empty()) {
    Say(messages::kRequiredParameterMissing);
    return 1;
  }
  if (arguments.paths.size() != 2 || !arguments.switches.empty() || !arguments.badSwitch.empty()) {
    Say(messages::kInvalidParameterCount);
    return 1;
  }
  // The new name is a name only: the file stays in its directory.
  const std::string& newName = arguments.paths[1];
  if (newName.find_first_of(":\\") != std::string::npos) {
    Say(messages::kInvalidParameterCount);
    return 1;
  }
  const auto source = Select(dos_, arguments.paths[0], false);
  if (!source.ok()) {
    Say(system::DosErrorMessage(source.error()));
    return 1;
  }
  auto files = FilesOf(*source);
  if (!files.ok() || files.value().empty()) {
    Say(messages::kDuplicateOrNotFound);
    return 1;
  }
  int status = 0;
  for (const DirEntry& file : files.value()) {
    const auto canonical = system::CanonicalName(
        HasWildcards(newName) ? ApplyNameMask(file.name, system::AsciiUpper(newName)) : newName);
    const PathComponents to =
        canonical.ok() ? Child(source->directory, canonical.value()) : PathComponents{};
    if (!canonical.ok() || source->drive->Find(to).ok()) {
      Say(messages::kDuplicateOrNotFound);
      status = 1;
      continue;
    }
    const auto renamed = source->drive->Rename(Child(source->directory, file.name), to);
    if (!renamed.ok()) {
      // A name taken, a file gone or one that may not be renamed all say
      // the same to the operator.
      const DosError error = renamed.error();
      Say(error == DosError::kFileExists || error == DosError::kFileNotFound ||
                  error == DosError::kAccessDenied
              ? messages::kDuplicateOrNotFound
              : system::DosErrorMessage(error));
      status = 1;
    }
  }
  return status;
}

int Interpreter::Delete(std::string_view text) {
  const Arguments arguments = ParseArguments(text);
  if (arguments.paths.empty()) {
    Say(messages::kRequiredParameterMissing);
    return 1;
  }
  if (arguments.paths.size() > 1) {
    Say(messages::kInvalidParameterCount);
    return 1;
  }
  const auto selection = Select(dos_, arguments.paths[0], true);
  if (!selection.ok()) {
    Say(system::DosErrorMessage(selection.error()));
    return 1;
  }
  auto files = FilesOf(*selection);
  if (!files.ok() || files.value().empty()) {
    Say(system::DosErrorMessage(DosError::kFileNotFound));
    return 1;
  }
  // Deleting a whole directory's files is confirmed first, as DOS does.
  if (selection->pattern == "*.*") {
    Say(messages::kAllFilesWillBeDeleted);
    out_ << messages::kAreYouSure;
    out_.flush();
    const auto answer = readAnswer_ ? readAnswer_() : std::nullopt;
    // The operator may have changed the diskette while asked: the drives
    // forget what this command read of it, and read the medium afresh.
    dos_.MediumMayHaveChanged();
    out_ << "\r\n";
    const auto words = answer ? SplitAtBlanks(*answer) : std::vector<std::string>{};
    if (words.size() != 1 || system::AsciiUpper(words[0]) != "Y") return 1;
  }
  int status = 0;
  for (const DirEntry& file : files.value()) {
    if (file.readOnly) {
      Say(system::DosErrorMessage(DosError::kAccessDenied));
      status = 1;
      continue;
    }
    const auto removed = selection->drive->Remove(Child(selection->directory, file.name));
    if (!removed.ok()) {
      Say(system::DosErrorMessage(removed.error()));
      status = 1;
    }
  }
  return status;
}

}  // namespace updisk::commands
