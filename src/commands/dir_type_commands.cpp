// DIR [PATH] and TYPE FILE: what a drive holds, as lines in DIR's columns
// or as a text file's bytes.
#include <cstdio>

#include "commands/command_line.h"
#include "commands/interpreter.h"
#include "commands/messages.h"
#include "commands/selection.h"

namespace updisk::commands {

using dos::DirEntry;
using dos::DosDrive;
using dos::DosError;

namespace {

constexpr std::size_t kTypeBlock = 64 * 1024;
constexpr char kEndOfText = 26;

std::string PadRight(std::string_view text, std::size_t width) {
  std::string padded(text);
  if (padded.size() < width) padded.append(width - padded.size(), ' ');
  return padded;
}

// One line of DIR: name and extension in their columns, then the size or
// "<DIR>".
std::string DirectoryLine(const DirEntry& entry) {
  std::string base = entry.name, extension;
  if (entry.name != "." && entry.name != "..") {
    const auto point = entry.name.find('.');
    if (point != std::string::npos) {
      base = entry.name.substr(0, point);
      extension = entry.name.substr(point + 1);
    }
  }
  char size[16];
  std::snprintf(size, sizeof size, "%9u", static_cast<unsigned>(entry.size));
  return PadRight(base, 8) + " " + PadRight(extension, 3) + " " +
         (entry.directory ? std::string("<DIR>") : std::string(size));
}

// " is LABEL" for a diskette with a volume label (in its root directory),
// " has no label" for one without.
std::string VolumeLabelText(DosDrive& drive) {
  if (auto root = drive.List({})) {
    for (const DirEntry& entry : *root) {
      if (entry.volumeLabel) return messages::kLabelIs + entry.name;
    }
  }
  return messages::kNoLabel;
}

}  // namespace

int Interpreter::Directory(std::string_view text) {
  const Arguments arguments = ParseArguments(text);  // /W and /P are accepted, not applied
  if (arguments.paths.size() > 1) {
    Say(messages::kInvalidParameterCount);
    return 1;
  }
  auto selected = Select(dos_, arguments.paths.empty() ? "" : arguments.paths[0], true);
  if (!selected.ok()) {
    Say(dos::DosErrorMessage(selected.error()));
    return 1;
  }
  Selection& selection = *selected;
  // "DIR NAME" lists NAME with any extension.
  if (selection.pattern.find('.') == std::string::npos) selection.pattern += ".*";

  out_ << "\r\n";
  Say(std::string(" Volume in drive ") + selection.directory.drive +
      VolumeLabelText(*selection.drive));
  Say(messages::kDirectoryOf + selection.directory.ToString());
  out_ << "\r\n";
  auto entries = selection.drive->List(selection.directory.components);
  if (!entries.ok()) {
    Say(dos::DosErrorMessage(DosError::kFileNotFound));
    return 1;
  }
  int count = 0;
  for (const DirEntry& entry : entries.value()) {
    if (!dos::IsListed(entry)) continue;
    const bool own = entry.name == "." || entry.name == "..";
    if (own ? selection.pattern != "*.*" : !dos::MatchesPattern(entry.name, selection.pattern)) {
      continue;
    }
    Say(DirectoryLine(entry));
    ++count;
  }
  if (count == 0) {
    Say(dos::DosErrorMessage(DosError::kFileNotFound));
    return 1;
  }
  const auto freeBytes = selection.drive->FreeBytes();
  char summary[64];
  std::snprintf(summary, sizeof summary, "%9d File(s) %10u bytes free", count,
                freeBytes.ok() ? static_cast<unsigned>(freeBytes.value()) : 0u);
  Say(summary);
  return 0;
}

int Interpreter::Type(std::string_view text) {
  const auto words = SplitAtBlanks(text);
  if (words.empty()) {
    Say(messages::kRequiredParameterMissing);
    return 1;
  }
  if (words.size() > 1) {
    Say(messages::kInvalidParameterCount);
    return 1;
  }
  // Every path that leads to no file is "File not found", a bad drive aside.
  auto resolved = dos_.Resolve(words[0]);
  if (!resolved.ok()) {
    Say(dos::DosErrorMessage(resolved.error() == DosError::kInvalidDrive
                                 ? DosError::kInvalidDrive
                                 : DosError::kFileNotFound));
    return 1;
  }
  if (resolved->path.components.empty() || HasWildcards(resolved->path.components.back())) {
    Say(dos::DosErrorMessage(DosError::kFileNotFound));
    return 1;
  }
  auto file = resolved->drive->Open(resolved->path.components, dos::OpenMode::kRead);
  if (!file.ok()) {
    Say(dos::DosErrorMessage(file.error() == DosError::kPathNotFound ? DosError::kFileNotFound
                                                                     : file.error()));
    return 1;
  }
  // A text file ends at its first byte 26.
  std::string block(kTypeBlock, '\0');
  int status = 0;
  for (;;) {
    auto got = file.value()->Read(block);
    if (!got.ok()) {
      out_ << "\r\n";
      Say(dos::DosErrorMessage(got.error()));
      status = 1;
      break;
    }
    if (got.value() == 0) break;
    const std::string_view bytes = std::string_view(block).substr(0, got.value());
    const auto end = bytes.find(kEndOfText);
    out_ << bytes.substr(0, end);
    if (end != std::string_view::npos) break;
  }
  (void)file.value()->Close();
  return status;
}

}  // namespace updisk::commands
