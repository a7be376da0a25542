/*
 * Builds a self-extracting program on a DOS drive out of an extractor stub, a ZIP archive's
 * entries and its central directory with moved offsets. RunZip2exe has PlanJob work out the two
 * files, then Convert reads the stub, opens the checked archive and hands both to MakeProgram,
 * which writes the result. A failure at any of these steps comes back as an ErrorText, and
 * RunZip2exe alone prints it. The output is not opened until the stub and the archive have been
 * accepted.
 */
#include "commands/zip2exe.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "host/host_files.h"
#include "host/process_signals.h"
#include "runtime/text_rules.h"
#include "zip/archive.h"
#include "zip/drive_file_source.h"

namespace updisk::commands {

using dos::Done;
using dos::ErrorText;
using dos::Result;
using dos::StatusOf;
using zip::ArchiveSource;
using zip::DriveFileSource;
using zip::ZipLayout;

namespace {

using dos::DosDrive;
using dos::DosError;
using dos::DriveFile;
using dos::PathComponents;
using host::RemovalOnSignal;

constexpr const char* kStubVariable = "ZIP2EXE_STUB";
constexpr std::size_t kBlock = 64 * 1024;
// Far more than any extractor; keeps a wrong ZIP2EXE_STUB from filling memory.
constexpr std::uint64_t kLargestStub = 16 * 1024 * 1024;

std::string Message(DosError error) {
  return std::string(dos::DosErrorMessage(error));
}

// The two DOS files of one run, on one drive: the archive and the program.
struct Job {
  // Borrowed from the DosSystem, which must outlive the job. One pointer does for both files
  // because their names differ only in the extension.
  DosDrive* drive = nullptr;
  PathComponents archive, program;
  std::string archiveName, programName;
};

Result<Job, ErrorText> PlanJob(const system::DosSystem& dos,
                               const std::vector<std::string>& arguments) {
  std::vector<std::string> names;
  for (const std::string& argument : arguments) {
    if (argument == "-j" || argument == "-J") continue;  // paths are never stored anyway
    if (argument.starts_with('-')) return ErrorText{"unknown option " + argument};
    names.push_back(argument);
  }
  if (names.size() != 1) return ErrorText{"usage: zip2exe [-j] NAME"};
  std::string base = names.front();
  // The upper-case copy serves the comparison only; the base keeps its typed case. "app.zip" and
  // "app" both give "app.ZIP" and "app.EXE".
  if (runtime::UpperCase(base).ends_with(".ZIP")) base.resize(base.size() - 4);

  Job job;
  job.archiveName = base + ".ZIP";
  job.programName = base + ".EXE";
  const auto archive = dos.Resolve(job.archiveName);
  const auto program = dos.Resolve(job.programName);
  for (const auto* resolved : {&archive, &program}) {
    if (!resolved->ok()) return ErrorText{job.archiveName + ": " + Message(resolved->error())};
  }
  job.drive = archive->drive;
  job.archive = archive->path.components;
  job.program = program->path.components;
  return job;
}

Result<std::string, ErrorText> ReadStub(const Zip2exeOptions& options) {
  // Put together beforehand because every failure below gives this same message. The hint about
  // the variable is added only when the default stub was looked for.
  std::string why = "cannot read the extractor " + options.stubPath.string();
  if (!options.stubChosen) {
    why += " (it belongs beside zip2exe; " + std::string(kStubVariable) + " names another)";
  }
  // A folder or a device is no stub, and no stub is this large.
  std::error_code error;
  // The size is asked only of a regular file. If asking fails, file_size returns the largest value
  // of its type, which is over the limit, so that case is refused too.
  if (!std::filesystem::is_regular_file(options.stubPath, error) ||
      std::filesystem::file_size(options.stubPath, error) > kLargestStub) {
    return ErrorText{why};
  }
  auto stub = host::ReadHostFile(options.stubPath);
  if (!stub) return ErrorText{why};
  return std::move(stub).value();
}

// Copies in the kernel where both files are host files. Nothing when the
// kernel cannot copy between these two (nothing is copied then).
std::optional<StatusOf<ErrorText>> CopyInKernel(int from, int to, std::uint64_t offset,
                                                std::uint64_t length) {
  // Once a byte has been copied, changing the method is ruled out: the caller's fallback starts
  // again at the first offset and would append those bytes twice.
  bool started = false;
  bool useSendfile = false;
  while (length > 0) {
    // Set anew on each pass from `offset`, which advances by what was really copied. Given this
    // pointer, the kernel leaves the file position of `from` alone, while `to` is written at its
    // own position.
    auto position = static_cast<off_t>(offset);
    const ssize_t copied = useSendfile ? ::sendfile(to, from, &position, length)
                                       : ::copy_file_range(from, &position, to, nullptr, length, 0);
    if (copied < 0 && errno == EINTR) continue;
    // The first refusal moves from copy_file_range to sendfile, the second gives up with nullopt
    // so that CopyRange copies through memory.
    if (copied < 0 && !started &&
        (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
         errno == EBADF)) {
      if (useSendfile) return std::nullopt;
      useSendfile = true;
      continue;
    }
    // Zero means the source ended before `length` bytes were copied. It counts as a write fault,
    // since going on would loop forever.
    if (copied <= 0) {
      const bool full = copied < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG);
      return ErrorText{Message(full ? DosError::kDiskFull : DosError::kWriteFault)};
    }
    started = true;
    offset += static_cast<std::uint64_t>(copied);
    length -= static_cast<std::uint64_t>(copied);
  }
  return StatusOf<ErrorText>(Done{});
}

// Appends `length` bytes of `from`, starting at `offset`, to `to`.
StatusOf<ErrorText> CopyRange(DriveFile& from, std::uint64_t offset, std::uint64_t length,
                              DriveFile& to) {
  const auto in = from.HostDescriptor();
  const auto out = to.HostDescriptor();
  if (in && out) {
    if (auto copied = CopyInKernel(*in, *out, offset, length)) return *copied;
  }
  DriveFileSource source(from, static_cast<std::uint32_t>(offset + length));
  // Never larger than the range itself. A range of 150000 bytes goes in blocks of 65536, 65536 and
  // 18928.
  std::string block(static_cast<std::size_t>(std::min<std::uint64_t>(length, kBlock)), '\0');
  while (length > 0) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(length, block.size()));
    const std::span<char> part(block.data(), count);
    if (auto read = source.ReadAt(offset, part); !read.ok()) return read;
    if (auto written = to.Write({block.data(), count}); !written.ok()) {
      return ErrorText{Message(written.error())};
    }
    offset += count;
    length -= count;
  }
  return Done{};
}

// Writes the program as a replacement of any older one: the stub, the
// archive's entries as they are, and its directory moved behind the stub.
// The older program stays until the new one is whole and committed.
StatusOf<ErrorText> MakeProgram(const Job& job, DriveFile& archive, std::string_view stub,
                                const ZipLayout& layout) {
  // Worked out before the replacement is opened, so a directory that cannot be moved leaves the
  // drive untouched. The entries end up stub.size() bytes further on, hence that shift.
  const auto directory = zip::MovedDirectory(layout, stub.size());
  if (!directory.ok()) return ErrorText{job.archiveName + ": " + directory.error().message};
  // Affects only the wording of the messages: "cannot replace" or "cannot create".
  const bool older = job.drive->Find(job.program).ok();
  const std::string failed = (older ? "cannot replace " : "cannot create ") + job.programName;
  // With a stub of 20000 bytes, a central directory at 100000 and 500 bytes of moved directory
  // this is 120500. The cast below is capped so that a larger sum cannot wrap to a small one.
  const std::uint64_t size = stub.size() + layout.centralDirectoryOffset + directory->size();
  auto file = job.drive->OpenReplacement(
      job.program, static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX)));
  if (!file.ok()) return ErrorText{failed + ": " + Message(file.error())};
  dos::Replacement& out = **file;
  // Flushed no more than zip flushes its own output: the program is
  // renamed and copied at once, and deleted when its disk is done.
  out.LeaveFlushToHost();
  // A break or a termination meanwhile removes what was written.
  RemovalOnSignal removal;
  if (const auto temporary = out.HostTemporaryFile()) {
    removal.Arm(temporary->parent_path(), temporary->filename());
  }
  // Holds the first failure; each later step runs only while it is still ok, so the message names
  // the original cause.
  StatusOf<ErrorText> written = Done{};
  if (auto put = out.Write(stub); !put.ok()) written = ErrorText{Message(put.error())};
  // Everything ahead of the central directory is taken byte for byte; the old directory is left
  // out and the moved one follows.
  if (written.ok()) written = CopyRange(archive, 0, layout.centralDirectoryOffset, out);
  if (written.ok()) {
    if (auto put = out.Write(directory.value()); !put.ok())
      written = ErrorText{Message(put.error())};
  }
  if (!written.ok()) return ErrorText{written.error().message + " writing " + job.programName};
  if (auto committed = out.Commit(std::nullopt); !committed.ok()) {
    // A full disk reads the same whether a write or the commit meets it; other commit failures
    // speak of replacing or creating the program.
    if (committed.error() == DosError::kDiskFull) {
      return ErrorText{Message(committed.error()) + " writing " + job.programName};
    }
    return ErrorText{failed + ": " + Message(committed.error())};
  }
  return Done{};
}

StatusOf<ErrorText> Convert(const Job& job, const Zip2exeOptions& options) {
  const auto stub = ReadStub(options);
  if (!stub.ok()) return stub.error();
  auto checked = zip::OpenCheckedArchive(*job.drive, job.archive, job.archiveName);
  if (!checked.ok()) return checked.error();
  // Refers into `checked`, which therefore has to live until MakeProgram has returned.
  DriveFile& archive = *checked->file;
  const StatusOf<ErrorText> made = MakeProgram(job, archive, stub.value(), checked->layout);
  (void)archive.Close();
  return made;
}

}  // namespace

Zip2exeOptions Zip2exeOptionsFromEnvironment() {
  Zip2exeOptions options;
  const char* chosen = std::getenv(kStubVariable);
  // A variable that is set but empty counts as not set.
  if (chosen != nullptr && *chosen != '\0') {
    options.stubPath = chosen;
    options.stubChosen = true;
    return options;
  }
  std::error_code error;
  // The link leads to the running binary itself, so the stub is found beside it whatever folder
  // the program was started from.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  options.stubPath = (error ? std::filesystem::path() : self.parent_path()) / kDefaultStubName;
  return options;
}

int RunZip2exe(system::DosSystem& dos, const std::vector<std::string>& arguments,
               const Zip2exeOptions& options, std::ostream& errors) {
  const auto job = PlanJob(dos, arguments);
  // Convert runs only on a good plan. The plan's error is wrapped so that both branches have the
  // same type.
  const StatusOf<ErrorText> done =
      job.ok() ? Convert(job.value(), options) : StatusOf<ErrorText>(job.error());
  if (done.ok()) return 0;
  errors << "zip2exe: " << done.error().message << "\r\n" << std::flush;
  return 1;
}

}  // namespace updisk::commands
