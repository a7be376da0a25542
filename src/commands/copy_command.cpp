// COPY SOURCE [TARGET] [/V]: the files a source path selects, each written
// whole as a replacement of its target before it takes the target's place
// with the source's date and time, read back from the medium and compared
// with VERIFY on or /V, with its progress shown onto a slow medium.
#include <functional>
#include <optional>
#include <span>

#include "commands/command_line.h"
#include "commands/copy_progress.h"
#include "commands/interpreter.h"
#include "commands/messages.h"
#include "commands/selection.h"
#include "dos/dos_time.h"

namespace updisk::commands {

using dos::DirEntry;
using dos::DosDrive;
using dos::DosError;
using dos::DosPath;
using dos::ErrorText;
using dos::PathComponents;

namespace {

constexpr std::size_t kCopyBlock = 64 * 1024;

ErrorText TextOf(DosError error) {
  return ErrorText{std::string(dos::DosErrorMessage(error))};
}

// Reads up to buffer.size() bytes, fewer only at the end of the file.
dos::Result<std::size_t> ReadFull(dos::DriveFile& file, std::span<char> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    auto got = file.Read(buffer.subspan(done));
    if (!got.ok()) return got.error();
    if (got.value() == 0) break;
    done += got.value();
  }
  return done;
}

// Reads the source again and the copy back from the medium it was written
// to, once, and compares them, counting what is read of the copy as
// progress. True when equal, false when they differ; the error when the
// comparison could not be made: a write that failed as the copy was made
// durable (a write-protected diskette, a full disk), a sector of the copy
// that could not be read back, or the source unreadable. Such an error is
// what the copy met, never a difference.
dos::Result<bool> CompareWithSource(DosDrive& from, const PathComponents& source,
                                    dos::Replacement& copy, CopyProgress& progress) {
  auto original = from.Open(source, dos::OpenMode::kRead);
  if (!original.ok()) return original.error();
  std::string expected;
  std::optional<DosError> sourceError;
  const auto taken = copy.ReadBackFromMedium([&](std::string_view block) {
    expected.resize(block.size());
    const auto got = ReadFull(*original.value(), expected);
    if (!got.ok()) sourceError = got.error();
    if (!got.ok() || got.value() != block.size() || block != expected) return false;
    progress.Advance(block.size());
    return true;
  });
  dos::Result<bool> result = true;
  if (!taken.ok()) {
    result = taken.error();
  } else if (sourceError) {
    result = *sourceError;
  } else if (!taken.value()) {
    result = false;
  } else {
    // The copy has ended; so must the source.
    char more = 0;
    const auto got = original.value()->Read(std::span(&more, 1));
    if (!got.ok()) {
      result = got.error();
    } else if (got.value() != 0) {
      result = false;
    }
  }
  (void)original.value()->Close();
  return result;
}

// Writes the rest of one open file into another; the first failure to read
// or write stops it.
dos::Status CopyBytes(dos::DriveFile& input, dos::DriveFile& output, CopyProgress& progress) {
  std::string block(kCopyBlock, '\0');
  for (;;) {
    auto got = input.Read(block);
    if (!got.ok()) return got.error();
    if (got.value() == 0) return dos::Done{};
    if (auto written = output.Write(std::string_view(block).substr(0, got.value()));
        !written.ok()) {
      return written.error();
    }
    progress.Advance(got.value());
  }
}

// Copies one file, with the source's date and time. The copy is written
// as a replacement of the target and takes its place in one step only when
// it is whole (and, with `verify`, read back equal), so a failed copy
// leaves the old target as it was and no partial copy behind, and a link
// named like the target is replaced, not written through. Only where the
// target's drive cannot hold both is the old target given up first. The
// error is the message that stops the COPY.
dos::StatusOf<ErrorText> CopyFile(DosDrive& from, const DirEntry& file,
                                  const PathComponents& source, DosDrive& to,
                                  const PathComponents& target, bool verify,
                                  CopyProgress& progress) {
  // A target that may not be replaced is refused before anything is copied.
  if (auto old = to.Find(target); old.ok() && !dos::MayBeCreatedOver(*old)) {
    return TextOf(DosError::kAccessDenied);
  }
  auto input = from.Open(source, dos::OpenMode::kRead);
  if (!input.ok()) return TextOf(input.error());
  const auto length = input.value()->Length();
  auto output = to.OpenReplacement(target, length.ok() ? std::optional(*length) : std::nullopt);
  if (!output.ok()) {
    (void)input.value()->Close();
    return TextOf(output.error());
  }
  dos::Replacement& copy = *output.value();
  const dos::Status copied = CopyBytes(*input.value(), copy, progress);
  (void)input.value()->Close();
  if (!copied.ok()) return TextOf(copied.error());
  if (verify) {
    const dos::Result<bool> same = CompareWithSource(from, source, copy, progress);
    if (!same.ok()) return TextOf(same.error());
    if (!same.value()) return ErrorText{messages::kVerifyFailed};
  }
  // The copy keeps its source's date, no later than SOURCE_DATE_EPOCH.
  const std::optional<dos::DosTimestamp> written =
      file.written ? std::optional(dos::ClampedTimestamp(*file.written)) : std::nullopt;
  if (auto committed = copy.Commit(written); !committed.ok()) {
    return TextOf(committed.error());
  }
  return dos::Done{};
}

// Where COPY puts its files: a directory (a drive alone names its current
// directory) into which the files keep their names, or a file name,
// possibly with wildcards that take parts of each source name.
struct CopyTarget {
  DosDrive* drive = nullptr;
  DosPath directory;
  std::string name;  // empty: into the directory
};

// The target of "COPY SOURCE [TARGET]"; without a target, the current
// directory of the current drive.
dos::Result<CopyTarget> ResolveCopyTarget(const system::DosSystem& dos,
                                          const std::vector<std::string>& paths) {
  CopyTarget target;
  if (paths.size() == 1) {
    target.directory = DosPath{dos.currentDrive(), dos.CurrentDirectory(dos.currentDrive())};
    target.drive = dos.DriveFor(dos.currentDrive()).value();
    return target;
  }
  auto resolved = dos.Resolve(paths[1]);
  if (!resolved.ok()) return resolved.error();
  target.drive = resolved->drive;
  target.directory = resolved->path;
  if (const auto medium = target.drive->CheckMedium(); !medium.ok()) return medium.error();
  if (target.directory.components.empty()) return target;
  const std::string last = target.directory.components.back();
  const auto found = target.drive->Find(target.directory.components);
  const bool isDirectory = found.ok() && found->directory;
  if (!EndsInName(paths[1])) {
    // "A:" or "A:\SUB\" names a directory, which must be there: its name
    // is never taken for a file name.
    if (isDirectory) return target;
    return dos::AsDirectory(found).error();
  }
  if (HasWildcards(last) || !isDirectory) {
    target.name = last;
    target.directory.components.pop_back();
  }
  return target;
}

// How far a COPY got: the files copied, which COPY reports however it
// ended, and the message that stopped it (empty when every file went).
struct CopyRun {
  int copied = 0;
  std::string failure;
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
    const auto canonical = dos::CanonicalName(name);
    if (!canonical.ok()) {
      return {run.copied, std::string(dos::DosErrorMessage(canonical.error()))};
    }
    const PathComponents from = Child(source.directory, file.name);
    const PathComponents to = Child(target.directory, canonical.value());
    if (showNames) say(file.name);
    if (source.drive->SameFile(from, *target.drive, to)) {
      return {run.copied, messages::kCopiedOntoItself};
    }
    progress.Begin(file.name, std::uint64_t{file.size} * (verify ? 2 : 1));
    const auto copied = CopyFile(*source.drive, file, from, *target.drive, to, verify, progress);
    progress.End();
    if (!copied.ok()) return {run.copied, copied.error().message};
    ++run.copied;
  }
  return run;
}

}  // namespace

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

  const auto source = Select(dos_, arguments.paths[0], true);
  if (!source.ok()) return fail(dos::DosErrorMessage(source.error()), 0);
  auto files = FilesOf(*source);
  if (!files.ok() || files.value().empty()) {
    return fail(dos::DosErrorMessage(DosError::kFileNotFound), 0);
  }
  const auto target = ResolveCopyTarget(dos_, arguments.paths);
  if (!target.ok()) return fail(dos::DosErrorMessage(target.error()), 0);
  if (!target->name.empty() && !HasWildcards(target->name) && files.value().size() > 1) {
    return fail(messages::kMultipleToOne, 0);
  }
  const bool verify = dos_.state().verify || arguments.Has('V');
  progress.emplace(out_, progress_, target->drive->IsSlowMedium());
  const CopyRun run = CopyEach(*source, files.value(), *target, verify, *progress,
                               [this](std::string_view name) { Say(name); });
  if (!run.failure.empty()) return fail(run.failure, run.copied);
  Say(CopiedCountText(run.copied));
  return 0;
}

}  // namespace updisk::commands
