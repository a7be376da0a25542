#include "records/run_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "fat/disk_changer.h"
#include "runtime/program_options.h"

namespace updisk::records {

namespace fs = std::filesystem;

namespace {

// What an entry says while its diskette is being made: what stays when the
// run is killed before it can say more.
constexpr const char* kUnfinished = "the run ended before this disk was finished";

std::tm LocalTime(std::chrono::system_clock::time_point at) {
  const std::time_t time = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  ::localtime_r(&time, &local);
  return local;
}

std::string Stem(std::chrono::system_clock::time_point at) {
  const std::tm local = LocalTime(at);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "updisk-%Y%m%d-%H%M%S", &local);
  return text.data();
}

// Writes `bytes` as `target` in one step: a file of its own beside it,
// flushed, then renamed over it, so that a reader, a killed run or a power
// cut always meets a whole record, the old or the new. `lasting`: the new
// name is flushed too, so that the new one outlasts a power cut. An error
// text when it cannot.
std::string WriteWhole(const fs::path& target, const std::string& bytes, bool lasting) {
  std::string temporary = (target.parent_path() / ".updisk-record-XXXXXX").string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return target.parent_path().string() + ": " + std::strerror(errno);
  std::size_t done = 0;
  int failure = 0;
  while (done < bytes.size() && failure == 0) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno != EINTR) failure = errno;
    if (written > 0) done += static_cast<std::size_t>(written);
  }
  // mkstemp makes it for the owner alone; a record is as readable as any
  // file the user makes, where the file system keeps permissions at all
  // (a FAT stick through FUSE may refuse to be asked).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  (void)::fchmod(fd, 0666 & ~mask);
  if (failure == 0 && ::fdatasync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    return target.string() + ": " + std::strerror(failure);
  }
  if (!lasting) return {};
  // The new name is on the medium before the run goes on.
  const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return {};
}

}  // namespace

std::string LocalTimeText(std::chrono::system_clock::time_point at) {
  const std::tm local = LocalTime(at);
  std::array<char, 40> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string iso = text.data();
  // +0100 becomes +01:00.
  if (iso.size() >= 5) iso.insert(iso.size() - 2, ":");
  return iso;
}

RunRecord::RunRecord(system::DosSystem& dos, const ShownLines& shown,
                     std::optional<fs::path> recordsFolder,
                     std::chrono::system_clock::time_point started)
    : dos_(dos), shown_(shown), started_(started) {
  if (recordsFolder && !recordsFolder->empty()) {
    std::error_code error;
    recordsFolder_ = fs::absolute(*recordsFolder, error);
    if (error) recordsFolder_ = recordsFolder;
  }
  record_.version = runtime::PackageVersionText();
  record_.started = LocalTimeText(started);
}

std::optional<std::string> RunRecord::ChooseFolder() {
  const fat::DiskChanger* changer = dos_.drives().Changer(destination_);
  fs::path folder;
  if (recordsFolder_) {
    folder = *recordsFolder_;
  } else if (changer != nullptr) {
    folder = changer->images().ImagePath(changer->images().start).parent_path();
  } else if (const auto application = dos_.CurrentHostFolder()) {
    folder = *application;
  } else {
    return std::string(1, dos_.currentDrive()) + ": has no host folder to hold it; " +
           kRecordsVariable + " names one";
  }
  // A diskette that is a folder gets no file the run did not ask for.
  if (changer == nullptr && dos_.FolderLiesWithin(folder, destination_)) {
    return folder.string() + " lies on the destination drive " + std::string(1, destination_) + ":";
  }
  if (recordsFolder_) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return folder.string() + ": " + error.message();
  }
  const std::string base = Stem(started_);
  std::error_code error;
  for (int n = 1;; ++n) {
    const std::string stem = n == 1 ? base : base + "-" + std::to_string(n);
    const fs::path candidate = folder / stem;
    if (!fs::exists(candidate.string() + ".json", error) &&
        !fs::exists(candidate.string() + ".html", error)) {
      stem_ = candidate;
      return std::nullopt;
    }
  }
}

void RunRecord::ProductionBegins(const RememberedAnswers& answers) {
  producing_ = true;
  record_.answers = answers;
  destination_ = answers.destDrive.empty() ? '\0' : answers.destDrive[0];
  if (auto refused = ChooseFolder()) {
    failure_ = *refused;
    return;
  }
  Save(true);
}

void RunRecord::DiskBegins(int set, int disk) {
  set_ = set;
  disk_ = disk;
  current_.reset();
}

void RunRecord::WritingDiskette() {
  if (current_) return;
  RecordedDiskette diskette;
  diskette.set = set_;
  diskette.disk = disk_;
  if (const fat::DiskChanger* changer = dos_.drives().Changer(destination_)) {
    diskette.medium = changer->images().ImagePath(changer->number()).filename().string();
  } else if (dos_.drives().Find(destination_) != nullptr) {
    diskette.medium = dos_.drives().HostPath(destination_).string();
  }
  diskette.reason = kUnfinished;
  record_.diskettes.push_back(std::move(diskette));
  current_ = record_.diskettes.size() - 1;
  Save(false);
}

void RunRecord::DisketteReplaced() {
  if (current_) FinishCurrent(LastShownLine());
}

void RunRecord::DiskFinished(std::optional<std::string> reason) {
  WritingDiskette();
  FinishCurrent(std::move(reason));
}

void RunRecord::FinishCurrent(std::optional<std::string> reason) {
  if (!current_) return;
  RecordedDiskette& diskette = record_.diskettes[*current_];
  current_.reset();
  if (dos::DosDrive* drive = dos_.drives().Find(destination_)) {
    const system::CommandOnDrives reading(dos_);
    DisketteContents contents = ReadDisketteContents(*drive);
    diskette.files = std::move(contents.files);
    diskette.archive = std::move(contents.archive);
    if (!reason && !contents.error.empty()) {
      reason = "the diskette could not be read back: " + contents.error;
    }
  }
  diskette.complete = !reason;
  diskette.reason = std::move(reason);
  Save(false);
}

void RunRecord::RunEnds(std::string_view end, const std::string& text) {
  if (!producing_) return;
  if (current_) FinishCurrent(text.empty() ? std::optional<std::string>(kUnfinished) : text);
  record_.ended = LocalTimeText(std::chrono::system_clock::now());
  record_.end = std::string(end);
  record_.endText = text;
  Save(true);
}

void RunRecord::Save(bool lasting) {
  if (stem_.empty() || !failure_.empty()) return;
  std::string failed = WriteWhole(stem_.string() + ".json", RecordJson(record_), lasting);
  if (failed.empty()) {
    failed = WriteWhole(stem_.string() + ".html", LabelSheet(record_), lasting);
  }
  if (!failed.empty()) failure_ = failed;
}

std::vector<std::string> RunRecord::Lines() const {
  if (!producing_ || failure_.empty()) return {};
  return {"the release record was not written: " + failure_};
}

}  // namespace updisk::records
