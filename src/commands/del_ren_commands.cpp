// REN PATH NAME and DEL PATH: renaming the files a path selects within
// their directory, and deleting them, asking first before a whole
// directory's files go.
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/interpreter.h"
#include "commands/messages.h"
#include "commands/selection.h"
#include "dos/ascii.h"

namespace updisk::commands {

using dos::DirEntry;
using dos::DosError;
using dos::PathComponents;

namespace {

// Removes the files of one directory in the order given and says why any
// of them stays (`refused`), as removing them one by one would; the files
// that may go between two that may not are removed together, in one pass
// over the directory (on an image each changed directory sector and the
// FAT written once). Only the files to go are looked up: the other entries
// of a large folder are never looked at.
template <typename Refused>
void RemoveInOrder(dos::DosDrive& drive, const dos::DosPath& where,
                   const std::vector<DirEntry>& files, Refused refused) {
  const PathComponents& directory = where.components;
  const auto one = [&](const std::string& name) {
    if (auto removed = drive.Remove(Child(where, name)); !removed.ok()) {
      refused(removed.error());
    }
  };
  std::vector<std::string> together;
  const auto removeTogether = [&] {
    if (together.empty()) return;
    if (auto removed = drive.RemoveFiles(directory, together); !removed.ok()) {
      // The pass stopped at the first file still there: its failure is
      // that file's, and the ones after it go one by one.
      bool said = false;
      for (const std::string& name : together) {
        if (const auto left = drive.Find(Child(where, name));
            !left.ok() && left.error() == DosError::kFileNotFound) {
          continue;
        }
        if (said) {
          one(name);
          continue;
        }
        refused(removed.error());
        said = true;
      }
      if (!said) refused(removed.error());
    }
    together.clear();
  };
  for (const DirEntry& file : files) {
    if (file.readOnly) {
      removeTogether();
      refused(DosError::kAccessDenied);
      continue;
    }
    const auto entry = drive.Find(Child(where, file.name));
    if (!entry.ok() || entry->directory || entry->readOnly) {
      // What removing it alone would say: not found, or not a file to go.
      removeTogether();
      one(file.name);
      continue;
    }
    together.push_back(file.name);
  }
  removeTogether();
}

}  // namespace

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
    Say(dos::DosErrorMessage(source.error()));
    return 1;
  }
  auto files = FilesOf(*source);
  if (!files.ok() || files.value().empty()) {
    Say(messages::kDuplicateOrNotFound);
    return 1;
  }
  int status = 0;
  for (const DirEntry& file : files.value()) {
    const auto canonical = dos::CanonicalName(
        HasWildcards(newName) ? ApplyNameMask(file.name, dos::AsciiUpper(newName)) : newName);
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
              : dos::DosErrorMessage(error));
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
    Say(dos::DosErrorMessage(selection.error()));
    return 1;
  }
  auto files = FilesOf(*selection);
  if (!files.ok() || files.value().empty()) {
    Say(dos::DosErrorMessage(DosError::kFileNotFound));
    return 1;
  }
  // Deleting a whole directory's files is confirmed first, as DOS does.
  if (selection->pattern == "*.*") {
    Say(messages::kAllFilesWillBeDeleted);
    out_ << messages::kAreYouSure;
    out_.flush();
    // Nothing is held while the operator is asked: the diskette may be
    // changed at the question, and the drives read their media afresh.
    dos_.MediumMayHaveChanged();
    const auto answer = readAnswer_ ? readAnswer_() : std::nullopt;
    out_ << "\r\n";
    const auto words = answer ? SplitAtBlanks(*answer) : std::vector<std::string>{};
    if (words.size() != 1 || dos::AsciiUpper(words[0]) != "Y") return 1;
  }
  int status = 0;
  RemoveInOrder(*selection->drive, selection->directory, files.value(), [&](DosError error) {
    Say(dos::DosErrorMessage(error));
    status = 1;
  });
  return status;
}

}  // namespace updisk::commands
