// The state file is plain text, one fact a line:
//   updisk-state 1
//   drive C
//   directory C \APP\SUB
//   verify off
//   diskette A 3
#include "host/shared_state.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "host/host_files.h"

namespace updisk::host {

namespace {

constexpr std::string_view kHeader = "updisk-state 1";
// How a started program finds the memory file it inherited.
constexpr std::string_view kDescriptorPrefix = "/proc/self/fd/";
// Far more than any state takes: 26 drives with a directory of 128 bytes.
constexpr off_t kMaxStateBytes = 64 * 1024;

// The whole of a memory file, read from its start.
HostResult<std::string> ReadWhole(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return HostError{errno};
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// Replaces the whole of a memory file. Its offset is shared with the
// programs that inherit it, so only positioned writes are used.
dos::StatusOf<HostError> Rewrite(int fd, std::string_view text) {
  if (::ftruncate(fd, 0) != 0) return HostError{errno};
  for (off_t at = 0; !text.empty();) {
    const ssize_t put = ::pwrite(fd, text.data(), text.size(), at);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return HostError{errno};
    if (put == 0) return HostError{EIO};
    at += put;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return dos::Done{};
}

// The bytes of an open state file or memory file, unless it is larger than
// any state (a few lines a drive): such a file is refused unread.
std::optional<std::string> ReadBounded(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size > kMaxStateBytes) return std::nullopt;
  auto text = ReadWhole(fd);
  if (!text || text->size() > static_cast<std::size_t>(kMaxStateBytes)) return std::nullopt;
  return std::move(text).value();
}

// What a state file holds now: "" when it is missing or empty, nothing
// when it is a file of another kind (a link, a FIFO, a directory, a file
// holding something else or too much), which is never read as a state nor
// written over. It is opened without following a link or waiting on a
// FIFO, and looked at again before every write, since it may have been
// replaced while the program ran.
std::optional<std::string> StateFileText(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) text = ReadBounded(fd);
  ::close(fd);
  if (text && !text->empty() && !ParseState(*text)) return std::nullopt;
  return text;
}

// The memory file named in UPDISK_STATE as /proc/self/fd/N. A descriptor
// that cannot have seals is no memory file and is never used; one that
// holds no state is not used either (see FromEnvironment).
int InheritedMemoryFile(std::string_view number) {
  int fd = 0;
  if (number.empty() || number.size() > 9) return -1;
  for (const char digit : number) {
    if (digit < '0' || digit > '9') return -1;
    fd = fd * 10 + (digit - '0');
  }
  return ::fcntl(fd, F_GET_SEALS) >= 0 ? fd : -1;
}

bool IsDriveLetter(std::string_view text) {
  return text.size() == 1 && text.front() >= 'A' && text.front() <= 'Z';
}

// "C rest": a drive letter, a blank and the rest.
struct LetterAndRest {
  char letter;
  std::string_view rest;
};
std::optional<LetterAndRest> SplitLetter(std::string_view value) {
  if (value.size() < 3 || !IsDriveLetter(value.substr(0, 1)) || value[1] != ' ') {
    return std::nullopt;
  }
  return LetterAndRest{value.front(), value.substr(2)};
}

// "\APP\SUB" into its components; each must already be a canonical name.
std::optional<dos::PathComponents> ParseDirectory(std::string_view text) {
  if (text.empty() || text.front() != '\\') return std::nullopt;
  text.remove_prefix(1);
  dos::PathComponents components;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\\'), text.size());
    const std::string_view part = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!dos::IsValidShortName(part)) return std::nullopt;
    auto name = dos::CanonicalName(part);
    if (!name || *name != part) return std::nullopt;
    components.emplace_back(part);
  }
  return components;
}

}  // namespace

std::optional<int> ParseDisketteNumber(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int number = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + (digit - '0');
  }
  return number;
}

std::string SerializeState(const SharedState& state) {
  std::string text(kHeader);
  text += "\ndrive ";
  text += state.currentDrive;
  text += '\n';
  for (const auto& [letter, directory] : state.currentDirectories) {
    text += "directory ";
    text += letter;
    text += " \\";
    text += dos::DosPath{letter, directory}.DirectoryText();
    text += '\n';
  }
  text += state.verify ? "verify on\n" : "verify off\n";
  for (const auto& [letter, number] : state.diskettes) {
    text += "diskette ";
    text += letter;
    text += ' ' + std::to_string(number) + '\n';
  }
  return text;
}

std::optional<SharedState> ParseState(std::string_view text) {
  SharedState parsed;
  parsed.currentDrive = 0;
  bool headerSeen = false;
  bool verifySeen = false;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (!headerSeen) {
      if (line != kHeader) return std::nullopt;
      headerSeen = true;
      continue;
    }
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, blank);
    const std::string_view value = line.substr(blank + 1);
    if (key == "drive") {
      if (!IsDriveLetter(value)) return std::nullopt;
      parsed.currentDrive = value.front();
    } else if (key == "directory") {
      const auto split = SplitLetter(value);
      auto components = split ? ParseDirectory(split->rest) : std::nullopt;
      if (!components) return std::nullopt;
      parsed.currentDirectories[split->letter] = std::move(*components);
    } else if (key == "diskette") {
      const auto split = SplitLetter(value);
      const auto number = split ? ParseDisketteNumber(split->rest) : std::nullopt;
      if (!number) return std::nullopt;
      parsed.diskettes[split->letter] = *number;
    } else if (key == "verify") {
      if (value != "on" && value != "off") return std::nullopt;
      parsed.verify = value == "on";
      verifySeen = true;
    } else {
      return std::nullopt;
    }
  }
  if (!headerSeen || parsed.currentDrive == 0 || !verifySeen) return std::nullopt;
  return parsed;
}

std::optional<SharedState> LoadStateFile(const std::filesystem::path& file) {
  const auto text = StateFileText(file);
  if (!text) return std::nullopt;
  return ParseState(*text);
}

dos::StatusOf<HostError> SaveStateFile(const std::filesystem::path& file,
                                       const SharedState& state) {
  // Written beside the file and renamed over it, so that a reader sees the
  // old state or the new one, never half of one.
  std::string temporary = file.string() + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return HostError{errno};
  dos::StatusOf<HostError> saved = WriteAll(fd, SerializeState(state));
  if (::close(fd) != 0) saved = HostError{errno};
  if (saved && std::rename(temporary.c_str(), file.c_str()) != 0) saved = HostError{errno};
  if (!saved) ::unlink(temporary.c_str());
  return saved;
}

std::filesystem::path HandedDownStateFile() {
  const char* variable = std::getenv(kStateVariable);
  if (variable == nullptr || *variable == '\0') return {};
  const std::filesystem::path file(variable);
  return StateFileText(file) ? file : std::filesystem::path();
}

HandedDownState HandedDownState::FromEnvironment(Kinds kinds) {
  HandedDownState handed;
  const char* variable = std::getenv(kStateVariable);
  if (variable == nullptr || *variable == '\0') return handed;
  const std::string_view name(variable);
  if (name.starts_with(kDescriptorPrefix)) {
    const int fd = InheritedMemoryFile(name.substr(kDescriptorPrefix.size()));
    if (fd < 0) return handed;
    auto text = ReadBounded(fd);
    auto state = text ? ParseState(*text) : std::nullopt;
    if (!state) return handed;
    // The programs this one starts get a memory file of its own.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    handed.descriptor_ = fd;
    handed.text_ = std::move(text).value();
    handed.state_ = std::move(state);
    return handed;
  }
  if (kinds == Kinds::kMemoryOnly) return handed;
  auto text = StateFileText(name);
  if (!text) return handed;
  handed.file_ = name;
  handed.text_ = std::move(*text);
  handed.state_ = ParseState(handed.text_);
  return handed;
}

dos::StatusOf<HostError> HandedDownState::GiveBack(const SharedState& state) {
  if (descriptor_ < 0 && file_.empty()) return dos::Done{};
  std::string text = SerializeState(state);
  if (text == text_) return dos::Done{};
  // A state file replaced by a file of another kind since it was read is
  // left alone.
  if (descriptor_ < 0 && !StateFileText(file_)) return HostError{EEXIST};
  auto given = descriptor_ >= 0 ? Rewrite(descriptor_, text) : SaveStateFile(file_, state);
  if (given) text_ = std::move(text);
  return given;
}

StateHandover::~StateHandover() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

dos::StatusOf<HostError> StateHandover::Hand(const SharedState& state) {
  if (descriptor_ < 0) {
    descriptor_ = ::memfd_create("updisk-state", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (descriptor_ < 0) return HostError{errno};
  }
  std::string text = SerializeState(state);
  if (text == text_) return dos::Done{};
  if (auto written = Rewrite(descriptor_, text); !written) return written;
  text_ = std::move(text);
  return dos::Done{};
}

std::string StateHandover::name() const {
  return std::string(kDescriptorPrefix) + std::to_string(descriptor_);
}

std::optional<SharedState> StateHandover::TakeBack() {
  if (descriptor_ < 0) return std::nullopt;
  auto text = ReadWhole(descriptor_);
  if (!text || *text == text_) return std::nullopt;
  text_ = std::move(text).value();
  return ParseState(text_);
}

}  // namespace updisk::host
