#include "commands/interpreter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>

#include "commands/command_line.h"
#include "commands/copy_progress.h"
#include "commands/messages.h"
#include "dos/ascii.h"

namespace updisk::commands {

using system::DirEntry;
using system::DosDrive;
using system::DosError;
using system::DosPath;
using system::PathComponents;

namespace {

constexpr std::size_t kCopyBlock = 64 * 1024;
constexpr char kEndOfText = 26;

// Whether a typed path ends in a name; "A:", "A:\SUB\", "." and ".." end
// in a directory.
bool EndsInName(std::string_view path) {
  const std::string_view rest = system::SplitDrive(path).rest;
  const auto separator = rest.find_last_of("\\/");
  const std::string_view last =
      separator == std::string_view::npos ? rest : rest.substr(separator + 1);
  return !last.empty() && last != "." && last != "..";
}

// What a path selects: a directory and a pattern in it. A path naming a
// directory selects all of it when `directoryMeansAll` (COPY, DEL, DIR);
// otherwise its last component is the pattern (REN).
struct Selection {
  DosError error = DosError::kNone;
  DosDrive* drive = nullptr;
  DosPath directory;
  std::string pattern = "*.*";
};

Selection Select(const system::DosSystem& dos, std::string_view path, bool directoryMeansAll) {
  Selection selection;
  auto resolved = dos.Resolve(path);
  if (!resolved.ok()) {
    selection.error = resolved.error();
    return selection;
  }
  selection.drive = resolved->drive;
  selection.directory = resolved->path;
  if (const auto medium = selection.drive->CheckMedium(); !medium.ok()) {
    selection.error = medium.error();
    return selection;
  }
  if (selection.directory.components.empty()) return selection;
  const std::string last = selection.directory.components.back();
  if (!EndsInName(path)) {
    // "A:" or "A:\SUB\" names a directory, never a file of its name.
    if (const auto found = selection.drive->FindDirectory(selection.directory.components); !found) {
      selection.error = found.error();
      return selection;
    }
    if (directoryMeansAll) return selection;
  } else if (directoryMeansAll && !HasWildcards(last)) {
    const auto found = selection.drive->Find(selection.directory.components);
    if (found.ok() && found->directory) return selection;
  }
  selection.pattern = last;
  selection.directory.components.pop_back();
  return selection;
}

// The ordinary files of a selection, in the order the directory holds them.
system::Result<std::vector<DirEntry>> FilesOf(const Selection& selection) {
  return selection.drive->OrdinaryFiles(selection.directory.components, selection.pattern);
}

PathComponents Child(const DosPath& directory, const std::string& name) {
  PathComponents path = directory.components;
  path.push_back(name);
  return path;
}

// Reads both files back and compares them. kNone when they are equal.
enum class Comparison { kEqual, kDifferent, kUnreadable };
Comparison CompareFiles(DosDrive& first, const PathComponents& a, DosDrive& second,
                        const PathComponents& b, CopyProgress& progress) {
  auto left = first.Open(a, system::OpenMode::kRead);
  if (!left.ok()) return Comparison::kUnreadable;
  auto right = second.Open(b, system::OpenMode::kRead);
  if (!right.ok()) {
    (void)left.value()->Close();
    return Comparison::kUnreadable;
  }
  std::string leftBlock(kCopyBlock, '\0'), rightBlock(kCopyBlock, '\0');
  Comparison result = Comparison::kEqual;
  for (;;) {
    auto leftGot = left.value()->Read(leftBlock);
    auto rightGot = right.value()->Read(rightBlock);
    if (!leftGot.ok() || !rightGot.ok()) {
      result = Comparison::kUnreadable;
      break;
    }
    if (leftGot.value() != rightGot.value() ||
        leftBlock.compare(0, leftGot.value(), rightBlock, 0, rightGot.value()) != 0) {
      result = Comparison::kDifferent;
      break;
    }
    if (leftGot.value() == 0) break;
    progress.Advance(rightGot.value());
  }
  (void)left.value()->Close();
  (void)right.value()->Close();
  return result;
}

// Writes all of one open file into another. kNone when every byte went.
DosError CopyBytes(system::DriveFile& input, system::DriveFile& output, CopyProgress& progress) {
  std::string block(kCopyBlock, '\0');
  for (;;) {
    auto got = input.Read(block);
    if (!got.ok()) return got.error();
    if (got.value() == 0) return DosError::kNone;
    if (auto written = output.Write(std::string_view(block).substr(0, got.value()));
        !written.ok()) {
      return written.error();
    }
    progress.Advance(got.value());
  }
}

// Writes a copy of `source` to a new file in the target's directory.
system::Result<PathComponents> WriteCopy(DosDrive& from, const PathComponents& source, DosDrive& to,
                                         const PathComponents& target, CopyProgress& progress) {
  auto input = from.Open(source, system::OpenMode::kRead);
  if (!input.ok()) return input.error();
  auto output = to.CreateTemporary(PathComponents(target.begin(), target.end() - 1));
  if (!output.ok()) {
    (void)input.value()->Close();
    return output.error();
  }
  DosError failure = CopyBytes(*input.value(), *output->file, progress);
  (void)input.value()->Close();
  if (auto closed = output->file->Close(); !closed.ok() && failure == DosError::kNone) {
    failure = closed.error();
  }
  if (failure == DosError::kNone) return output->path;
  (void)to.Remove(output->path);
  return failure;
}

struct CopyFailure {
  DosError error = DosError::kNone;
  bool differs = false;  // the copy, read back, differs from its source
};

// Copies one file. The copy is written beside the target under a name of
// its own and takes the target's place in one step only when it is whole
// (and, with `verify`, read back equal), so a failed copy leaves the old
// target as it was and no partial copy behind, and a link named like the
// target is replaced, not written through.
CopyFailure CopyFile(DosDrive& from, const PathComponents& source, DosDrive& to,
                     const PathComponents& target, bool verify, CopyProgress& progress) {
  // A target that may not be replaced is refused before anything is copied.
  if (auto old = to.Find(target); old.ok() && (old->directory || old->readOnly)) {
    return {DosError::kAccessDenied};
  }
  auto copy = WriteCopy(from, source, to, target, progress);
  if (!copy.ok()) return {copy.error()};
  if (verify && CompareFiles(from, source, to, *copy, progress) != Comparison::kEqual) {
    (void)to.Remove(*copy);
    return {DosError::kNone, true};
  }
  if (auto replaced = to.Replace(*copy, target); !replaced.ok()) {
    (void)to.Remove(*copy);
    return {replaced.error()};
  }
  return {};
}

// Where COPY puts its files: a directory (a drive alone names its current
// directory) into which the files keep their names, or a file name,
// possibly with wildcards that take parts of each source name.
struct CopyTarget {
  DosError error = DosError::kNone;
  DosDrive* drive = nullptr;
  DosPath directory;
  std::string name;  // empty: into the directory
};

CopyTarget Unreachable(DosError error) {
  CopyTarget target;
  target.error = error;
  return target;
}

// The target of "COPY SOURCE [TARGET]"; without a target, the current
// directory of the current drive.
CopyTarget ResolveCopyTarget(const system::DosSystem& dos, const std::vector<std::string>& paths) {
  CopyTarget target;
  if (paths.size() == 1) {
    target.directory = DosPath{dos.currentDrive(), dos.CurrentDirectory(dos.currentDrive())};
    target.drive = dos.DriveFor(dos.currentDrive()).value();
    return target;
  }
  auto resolved = dos.Resolve(paths[1]);
  if (!resolved.ok()) return Unreachable(resolved.error());
  target.drive = resolved->drive;
  target.directory = resolved->path;
  if (const auto medium = target.drive->CheckMedium(); !medium.ok())
    return Unreachable(medium.error());
  if (target.directory.components.empty()) return target;
  const std::string last = target.directory.components.back();
  const auto found = target.drive->Find(target.directory.components);
  const bool isDirectory = found.ok() && found->directory;
  if (!EndsInName(paths[1])) {
    // "A:" or "A:\SUB\" names a directory, which must be there: its name
    // is never taken for a file name.
    if (isDirectory) return target;
    return Unreachable(system::AsDirectory(found).error());
  }
  if (HasWildcards(last) || !isDirectory) {
    target.name = last;
    target.directory.components.pop_back();
  }
  return target;
}

// How far a COPY got: the files copied, and the message that stopped it
// (empty when every file went).
struct CopyRun {
  int copied = 0;
  std::string_view failure;
};

CopyRun CopyEach(const Selection& source, const std::vector<DirEntry>& files,
                 const CopyTarget& target, bool verify, CopyProgress& progress,
                 const std::function<void(std::string_view)>& say) {
  const bool masked = HasWildcards(target.name);
  const bool showNames =
      files.size() > 1 || HasWildcards(source.pattern) || source.pattern == "*.*";
  CopyRun run;
  for (const DirEntry& file : files) {
    std::string name = file.name;
    if (!target.name.empty()) name = masked ? ApplyNameMask(file.name, target.name) : target.name;
    const auto canonical = system::CanonicalName(name);
    if (!canonical.ok()) return {run.copied, system::DosErrorMessage(canonical.error())};
    const PathComponents from = Child(source.directory, file.name);
    const PathComponents to = Child(target.directory, canonical.value());
    if (showNames) say(file.name);
    if (source.drive->SameFile(from, *target.drive, to)) {
      return {run.copied, messages::kCopiedOntoItself};
    }
    progress.Begin(file.name, std::uint64_t{file.size} * (verify ? 2 : 1));
    const CopyFailure failure = CopyFile(*source.drive, from, *target.drive, to, verify, progress);
    progress.End();
    if (failure.differs) return {run.copied, messages::kVerifyFailed};
    if (failure.error == DosError::kAccessDenied) return {run.copied, messages::kAccessDenied};
    if (failure.error != DosError::kNone) {
      return {run.copied, system::DosErrorMessage(failure.error)};
    }
    ++run.copied;
  }
  return run;
}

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

// The argument vector of an external command: its name, then the words of
// the rest, so that "FORMAT/U A:" runs FORMAT with "/U" and "A:".
std::vector<std::string> ExternalWords(const CommandLine& line) {
  std::vector<std::string> words{line.name};
  for (std::string& word : SplitAtBlanks(line.arguments)) words.push_back(std::move(word));
  return words;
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

Interpreter::Interpreter(system::DosSystem& dos, std::ostream& out, ExternalCommands& externals,
                         AnswerReader readAnswer, ProgressDisplay progress)
    : dos_(dos),
      out_(out),
      externals_(externals),
      readAnswer_(std::move(readAnswer)),
      progress_(std::move(progress)) {}

const std::vector<Interpreter::Command>& Interpreter::Commands() {
  static const std::vector<Command> commands{
      {"CD", &Interpreter::ChangeDirectoryCommand},
      {"CHDIR", &Interpreter::ChangeDirectoryCommand},
      {"COPY", &Interpreter::Copy},
      {"REN", &Interpreter::Rename},
      {"RENAME", &Interpreter::Rename},
      {"DEL", &Interpreter::Delete},
      {"ERASE", &Interpreter::Delete},
      {"VERIFY", &Interpreter::Verify},
      {"DIR", &Interpreter::Directory},
      {"TYPE", &Interpreter::Type},
      {"EXIT", &Interpreter::Exit},
  };
  return commands;
}

Interpreter::Handler Interpreter::FindCommand(std::string_view name) {
  const std::string upper = system::AsciiUpper(name);
  for (const Command& command : Commands()) {
    if (upper == command.name) return command.handler;
  }
  return nullptr;
}

void Interpreter::Say(std::string_view line) {
  out_ << line << "\r\n";
}

std::string Interpreter::Prompt() const {
  const char drive = dos_.currentDrive();
  return DosPath{drive, dos_.CurrentDirectory(drive)}.ToString() + ">";
}

int Interpreter::Execute(std::string_view text) {
  if (SplitAtBlanks(text).empty()) return 0;
  if (const auto letter = DriveChangeLetter(text)) return ChangeDrive(*letter);

  const CommandLine line = SplitCommandLine(text);
  Handler handler = FindCommand(line.name);
  std::string arguments = line.arguments;
  // "CD.." and "DIR.": a point may follow an internal command's name
  // directly.
  if (handler == nullptr) {
    const auto point = line.name.find('.');
    if (point != std::string::npos && point > 0) {
      handler = FindCommand(std::string_view(line.name).substr(0, point));
      if (handler != nullptr) {
        arguments = line.name.substr(point) + (arguments.empty() ? "" : " " + arguments);
      }
    }
  }
  int status = 0;
  if (handler != nullptr) {
    status = (this->*handler)(arguments);
  } else if (const auto external = externals_.Run(ExternalWords(line))) {
    status = *external;
    // The program may have written to a drive or changed a diskette.
    dos_.MediumMayHaveChanged();
  } else {
    Say(messages::kBadCommand);
    status = 1;
  }
  out_.flush();
  return status;
}

int Interpreter::ChangeDrive(char letter) {
  if (!dos_.ChangeDrive(letter).ok()) {
    Say(messages::kInvalidDrive);
    return 1;
  }
  return 0;
}

int Interpreter::ChangeDirectoryCommand(std::string_view arguments) {
  const auto words = SplitAtBlanks(arguments);
  if (words.size() > 1) {
    Say(messages::kInvalidParameterCount);
    return 1;
  }
  if (words.empty() || DriveChangeLetter(words[0])) {
    const char drive = words.empty() ? dos_.currentDrive() : *DriveChangeLetter(words[0]);
    if (!dos_.DriveFor(drive).ok()) {
      Say(messages::kInvalidDrive);
      return 1;
    }
    Say(DosPath{drive, dos_.CurrentDirectory(drive)}.ToString());
    return 0;
  }
  const auto changed = dos_.ChangeDirectory(words[0]);
  if (!changed.ok()) {
    Say(changed.error() == DosError::kInvalidDrive ? messages::kInvalidDrive
                                                   : messages::kInvalidDirectory);
    return 1;
  }
  return 0;
}

int Interpreter::Copy(std::string_view text) {
  const Arguments arguments = ParseArguments(text);
  if (!arguments.badSwitch.empty()) {
    Say(messages::kInvalidSwitch + arguments.badSwitch);
    return 1;
  }
  if (arguments.paths.empty()) {
    Say(messages::kRequiredParameterMissing);
    return 1;
  }
  if (arguments.paths.size() > 2) {
    Say(messages::kInvalidParameterCount);
    return 1;
  }
  // A long copy onto a slow medium shows how far it has come; the line
  // is gone before anything else is said.
  std::optional<CopyProgress> progress;
  auto fail = [&](std::string_view message, int copied) {
    if (progress) progress->End();
    Say(message);
    Say(CopiedCountText(copied));
    return 1;
  };

  const Selection source = Select(dos_, arguments.paths[0], true);
  if (source.error != DosError::kNone) return fail(system::DosErrorMessage(source.error), 0);
  auto files = FilesOf(source);
  if (!files.ok() || files.value().empty()) return fail(messages::kFileNotFound, 0);
  const CopyTarget target = ResolveCopyTarget(dos_, arguments.paths);
  if (target.error != DosError::kNone) return fail(system::DosErrorMessage(target.error), 0);
  if (!target.name.empty() && !HasWildcards(target.name) && files.value().size() > 1) {
    return fail(messages::kMultipleToOne, 0);
  }
  const bool verify = dos_.state().verify || arguments.Has('V');
  progress.emplace(out_, progress_, target.drive->IsSlowMedium());
  const CopyRun run = CopyEach(source, files.value(), target, verify, *progress,
                               [this](std::string_view name) { Say(name); });
  if (!run.failure.empty()) return fail(run.failure, run.copied);
  Say(CopiedCountText(run.copied));
  return 0;
}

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
  const Selection source = Select(dos_, arguments.paths[0], false);
  if (source.error != DosError::kNone) {
    Say(system::DosErrorMessage(source.error));
    return 1;
  }
  auto files = FilesOf(source);
  if (!files.ok() || files.value().empty()) {
    Say(messages::kDuplicateOrNotFound);
    return 1;
  }
  int status = 0;
  for (const DirEntry& file : files.value()) {
    const auto canonical = system::CanonicalName(
        HasWildcards(newName) ? ApplyNameMask(file.name, system::AsciiUpper(newName)) : newName);
    const PathComponents to =
        canonical.ok() ? Child(source.directory, canonical.value()) : PathComponents{};
    if (!canonical.ok() || source.drive->Find(to).ok()) {
      Say(messages::kDuplicateOrNotFound);
      status = 1;
      continue;
    }
    const auto renamed = source.drive->Rename(Child(source.directory, file.name), to);
    if (!renamed.ok()) {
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
  const Selection selection = Select(dos_, arguments.paths[0], true);
  if (selection.error != DosError::kNone) {
    Say(system::DosErrorMessage(selection.error));
    return 1;
  }
  auto files = FilesOf(selection);
  if (!files.ok() || files.value().empty()) {
    Say(messages::kFileNotFound);
    return 1;
  }
  // Deleting a whole directory's files is confirmed first, as DOS does.
  if (selection.pattern == "*.*") {
    Say(messages::kAllFilesWillBeDeleted);
    out_ << messages::kAreYouSure;
    out_.flush();
    const auto answer = readAnswer_ ? readAnswer_() : std::nullopt;
    out_ << "\r\n";
    const auto words = answer ? SplitAtBlanks(*answer) : std::vector<std::string>{};
    if (words.size() != 1 || system::AsciiUpper(words[0]) != "Y") return 1;
  }
  int status = 0;
  for (const DirEntry& file : files.value()) {
    if (file.readOnly) {
      Say(messages::kAccessDenied);
      status = 1;
      continue;
    }
    const auto removed = selection.drive->Remove(Child(selection.directory, file.name));
    if (!removed.ok()) {
      Say(removed.error() == DosError::kAccessDenied ? messages::kAccessDenied
                                                     : system::DosErrorMessage(removed.error()));
      status = 1;
    }
  }
  return status;
}

int Interpreter::Verify(std::string_view arguments) {
  switch (ParseVerifyArgument(arguments)) {
    case VerifyRequest::kShow:
      Say(dos_.state().verify ? messages::kVerifyIsOn : messages::kVerifyIsOff);
      return 0;
    case VerifyRequest::kOn:
      dos_.state().verify = true;
      return 0;
    case VerifyRequest::kOff:
      dos_.state().verify = false;
      return 0;
    case VerifyRequest::kInvalid:
      break;
  }
  Say(messages::kOnOrOff);
  return 1;
}

int Interpreter::Directory(std::string_view text) {
  const Arguments arguments = ParseArguments(text);  // /W and /P are accepted, not applied
  if (arguments.paths.size() > 1) {
    Say(messages::kInvalidParameterCount);
    return 1;
  }
  Selection selection = Select(dos_, arguments.paths.empty() ? "" : arguments.paths[0], true);
  if (selection.error != DosError::kNone) {
    Say(system::DosErrorMessage(selection.error));
    return 1;
  }
  // "DIR NAME" lists NAME with any extension.
  if (selection.pattern.find('.') == std::string::npos) selection.pattern += ".*";

  out_ << "\r\n";
  Say(std::string(" Volume in drive ") + selection.directory.drive +
      VolumeLabelText(*selection.drive));
  Say(messages::kDirectoryOf + selection.directory.ToString());
  out_ << "\r\n";
  auto entries = selection.drive->List(selection.directory.components);
  if (!entries.ok()) {
    Say(messages::kFileNotFound);
    return 1;
  }
  int count = 0;
  for (const DirEntry& entry : entries.value()) {
    if (!system::IsListed(entry)) continue;
    const bool own = entry.name == "." || entry.name == "..";
    if (own ? selection.pattern != "*.*" : !system::MatchesPattern(entry.name, selection.pattern)) {
      continue;
    }
    Say(DirectoryLine(entry));
    ++count;
  }
  if (count == 0) {
    Say(messages::kFileNotFound);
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
  auto resolved = dos_.Resolve(words[0]);
  if (!resolved.ok()) {
    Say(resolved.error() == DosError::kInvalidDrive ? messages::kInvalidDrive
                                                    : messages::kFileNotFound);
    return 1;
  }
  if (resolved->path.components.empty() || HasWildcards(resolved->path.components.back())) {
    Say(messages::kFileNotFound);
    return 1;
  }
  auto file = resolved->drive->Open(resolved->path.components, system::OpenMode::kRead);
  if (!file.ok()) {
    Say(file.error() == DosError::kFileNotFound || file.error() == DosError::kPathNotFound
            ? messages::kFileNotFound
            : system::DosErrorMessage(file.error()));
    return 1;
  }
  // A text file ends at its first byte 26.
  std::string block(kCopyBlock, '\0');
  int status = 0;
  for (;;) {
    auto got = file.value()->Read(block);
    if (!got.ok()) {
      out_ << "\r\n";
      Say(system::DosErrorMessage(got.error()));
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

int Interpreter::Exit(std::string_view) {
  exitRequested_ = true;
  return 0;
}

}  // namespace updisk::commands
