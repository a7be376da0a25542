#include "host/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace updisk::host {

namespace fs = std::filesystem;

namespace {

// How many links one path may pass, as the kernel allows.
constexpr int kMaxLinks = 40;

HostResult<HostFd> CallOpenat2(int directory, std::string_view relative, int flags,
                               std::uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = resolve;
  const std::string path = relative.empty() ? std::string(".") : std::string(relative);
  return OpenedFd(
      static_cast<int>(::syscall(SYS_openat2, directory, path.c_str(), &how, sizeof how)));
}

// Whether openat2 works here, tried once: an old kernel lacks it (ENOSYS),
// and a container's system call filter may refuse it (EPERM).
bool HaveOpenat2() {
  static const bool works = CallOpenat2(AT_FDCWD, ".", O_PATH, RESOLVE_BENEATH).ok();
  return works;
}

std::deque<std::string> SplitHostPath(std::string_view path) {
  std::deque<std::string> parts;
  while (!path.empty()) {
    const std::size_t end = std::min(path.find('/'), path.size());
    if (end > 0) parts.emplace_back(path.substr(0, end));
    path.remove_prefix(std::min(end + 1, path.size()));
  }
  return parts;
}

HostResult<std::string> ReadLinkAt(int directory, const std::string& name) {
  std::string target(4096, '\0');
  const ssize_t length = ::readlinkat(directory, name.c_str(), target.data(), target.size());
  if (length < 0) return HostError{errno};
  target.resize(static_cast<std::size_t>(length));
  return target;
}

// The part of an absolute link target below `folder` (its host path as
// given, or its real path), or false when the target lies outside.
bool TargetInside(const fs::path& folder, std::string& target) {
  std::error_code ignored;
  for (const fs::path& base : {folder.lexically_normal(), fs::canonical(folder, ignored)}) {
    std::string prefix = base.string();
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    if (prefix.empty()) continue;
    if (target == prefix || target.starts_with(prefix + "/")) {
      target.erase(0, prefix.size());
      return true;
    }
  }
  return false;
}

// The mount an open file lies on, where the file system tells.
std::optional<int> MountOf(int fd) {
  struct {
    file_handle handle;
    unsigned char bytes[MAX_HANDLE_SZ];
  } space{};
  space.handle.handle_bytes = MAX_HANDLE_SZ;
  int mount = 0;
  if (::name_to_handle_at(fd, "", &space.handle, &mount, AT_EMPTY_PATH) != 0) return std::nullopt;
  return mount;
}

bool OnAnotherMount(int inner, int outer) {
  const auto innerMount = MountOf(inner), outerMount = MountOf(outer);
  if (innerMount && outerMount) return *innerMount != *outerMount;
  struct stat innerStat {
  }, outerStat{};
  return ::fstat(inner, &innerStat) == 0 && ::fstat(outer, &outerStat) == 0 &&
         innerStat.st_dev != outerStat.st_dev;
}

}  // namespace

HostResult<HostFd> OpenedFd(int fd) {
  if (fd < 0) return HostError{errno};
  return HostFd(fd);
}

HostFd::~HostFd() {
  if (fd_ >= 0) ::close(fd_);
}

HostFd& HostFd::operator=(HostFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

// The walk: each component opened with O_NOFOLLOW from the directory
// before it, links read and their targets walked the same way, ".." never
// above the folder.
HostResult<HostFd> WalkBeneath(int root, const fs::path& folder, std::string_view relative,
                               int flags) {
  std::vector<HostFd> passed;  // the directories walked into; empty at the folder itself
  std::deque<std::string> todo = SplitHostPath(relative);
  int links = 0;
  auto here = [&] { return passed.empty() ? root : passed.back().get(); };
  while (!todo.empty()) {
    const std::string name = std::move(todo.front());
    todo.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (passed.empty()) return HostError{EXDEV};
      passed.pop_back();
      continue;
    }
    const bool last = todo.empty();
    struct stat st {};
    if (::fstatat(here(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return HostError{errno};
    if (S_ISLNK(st.st_mode) && !(last && (flags & O_NOFOLLOW) != 0)) {
      if (++links > kMaxLinks) return HostError{ELOOP};
      auto target = ReadLinkAt(here(), name);
      if (!target) return target.error();
      if (target->starts_with('/')) {
        if (!TargetInside(folder, *target)) return HostError{EXDEV};
        passed.clear();
      }
      auto parts = SplitHostPath(*target);
      todo.insert(todo.begin(), parts.begin(), parts.end());
      continue;
    }
    // A link swapped in since the look makes O_NOFOLLOW fail (ELOOP).
    const int stepFlags = last ? flags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW;
    auto next = OpenedFd(::openat(here(), name.c_str(), stepFlags | O_CLOEXEC));
    // A folder mounted below the folder leads out of it as a link would.
    if (next && OnAnotherMount(next->get(), root)) return HostError{EXDEV};
    if (!next || last) return next;
    passed.push_back(std::move(next).value());
  }
  return OpenedFd(::openat(here(), ".", flags | O_CLOEXEC));
}

HostResult<HostFd> OpenBeneath(int root, const fs::path& folder, std::string_view relative,
                               int flags) {
  if (HaveOpenat2()) {
    auto fd = CallOpenat2(root, relative, flags,
                          RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV);
    // EXDEV: an absolute link, which the walk follows when it stays inside
    // (a mount crossed is refused there too); EAGAIN: a rename raced a
    // "..", so the kernel could not tell.
    const int error = fd.error().number;
    if (fd || (error != ENOSYS && error != EXDEV && error != EAGAIN)) return fd;
  }
  return WalkBeneath(root, folder, relative, flags);
}

HostResult<HostFd> OpenOnSameMount(int parent, const std::string& name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
  if (HaveOpenat2()) {
    auto fd =
        CallOpenat2(parent, name, kFlags, RESOLVE_BENEATH | RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS);
    if (fd || fd.error().number != ENOSYS) return fd;
  }
  // Without openat2: a mount point has a mount of its own, or at least (on
  // a file system that gives no handles) another device.
  auto fd = OpenedFd(::openat(parent, name.c_str(), kFlags | O_CLOEXEC));
  if (fd && OnAnotherMount(fd->get(), parent)) return HostError{EXDEV};
  return fd;
}

namespace {

// A path of /proc/self/mountinfo, its blanks and backslashes written as
// octal escapes.
std::string MountInfoPath(std::string_view field) {
  std::string path;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits(field.substr(i + 1, 3));
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        path += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    path += field[i];
  }
  return path;
}

// Where a folder lies within its file system: the device ("8:1") and its
// path from the file system's root, through the mount that shows it; so a
// folder seen through a bind mount of another has that folder's place.
struct FileSystemPlace {
  std::string device;
  std::string path;
};

// One line of /proc/self/mountinfo: the device, the folder of its file
// system that the mount shows, where it is mounted, and for an overlay the
// folders whose contents it shows (upper first, then the lower ones).
struct MountEntry {
  std::string device;
  std::string root;
  std::string point;
  std::vector<std::string> layers;
};

// The folders of an overlay's "lowerdir=" option: separated by ":" (and
// "::" before the data-only ones), each written with escapes.
void AddLowerLayers(std::string_view value, std::vector<std::string>& layers) {
  std::string layer;
  for (std::size_t i = 0; i <= value.size(); ++i) {
    if (i < value.size() && value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ':') {
      layer += ':';
      ++i;
    } else if (i == value.size() || value[i] == ':') {
      if (!layer.empty()) layers.push_back(MountInfoPath(layer));
      layer.clear();
    } else {
      layer += value[i];
    }
  }
}

std::vector<MountEntry> ReadMounts() {
  std::vector<MountEntry> mounts;
  std::ifstream file("/proc/self/mountinfo");
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(std::move(word));
    if (words.size() < 5) continue;
    MountEntry mount{words[2], MountInfoPath(words[3]), MountInfoPath(words[4]), {}};
    // After the optional fields, "-", the file system type, the source and
    // the file system's own options.
    const auto separator = std::find(words.begin() + 5, words.end(), "-");
    if (separator != words.end() && words.end() - separator >= 4 && separator[1] == "overlay") {
      std::string_view options = separator[3];
      while (!options.empty()) {
        const std::size_t comma = std::min(options.find(','), options.size());
        const std::string_view option = options.substr(0, comma);
        if (option.starts_with("upperdir=")) {
          mount.layers.insert(mount.layers.begin(), MountInfoPath(option.substr(9)));
        } else if (option.starts_with("lowerdir=")) {
          AddLowerLayers(option.substr(9), mount.layers);
        }
        options.remove_prefix(std::min(comma + 1, options.size()));
      }
    }
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

// Every place whose contents `folder` shows: its own, and, where it lies
// in an overlay, the same folder's place in each of the overlay's layers
// (which need not hold it), so that a folder and an overlay over it are
// one. `depth` bounds overlays over overlays.
void AddPlacesOf(const fs::path& folder, const std::vector<MountEntry>& mounts, int depth,
                 std::vector<FileSystemPlace>& places) {
  std::error_code error;
  const std::string real = fs::canonical(folder, error).string();
  if (error) return;
  const MountEntry* holder = nullptr;
  for (const MountEntry& mount : mounts) {
    const std::string& point = mount.point;
    const bool inside = point == "/" || real == point || real.starts_with(point + "/");
    // The deepest mount point holds it; of mounts on one point the last.
    if (inside && (holder == nullptr || point.size() >= holder->point.size())) holder = &mount;
  }
  if (holder == nullptr) return;
  const std::string rest = holder->point == "/" ? real : real.substr(holder->point.size());
  std::string path = holder->root == "/" ? rest : holder->root + rest;
  if (path.empty()) path = "/";
  places.push_back(FileSystemPlace{holder->device, path});
  if (depth == 0) return;
  for (const std::string& layer : holder->layers) {
    std::vector<FileSystemPlace> layerPlaces;
    AddPlacesOf(layer, mounts, depth - 1, layerPlaces);
    for (FileSystemPlace& place : layerPlaces) {
      if (!rest.empty()) place.path = place.path == "/" ? rest : place.path + rest;
      places.push_back(std::move(place));
    }
  }
}

std::vector<FileSystemPlace> PlacesOf(const fs::path& folder,
                                      const std::vector<MountEntry>& mounts) {
  // Overlays over overlays, as deep as the kernel stacks them.
  constexpr int kOverlayDepth = 2;
  std::vector<FileSystemPlace> places;
  AddPlacesOf(folder, mounts, kOverlayDepth, places);
  return places;
}

}  // namespace

bool FolderIsOrHolds(const fs::path& outer, const fs::path& inner) {
  // A folder mounted from inside the outer one is found by its place in
  // the file system, and so is a folder that an overlay shows the contents
  // of (its upper or a lower folder, or the overlay over it); the walk
  // below finds every other way to it.
  const std::vector<MountEntry> mounts = ReadMounts();
  const std::vector<FileSystemPlace> innerPlaces = PlacesOf(inner, mounts);
  for (const FileSystemPlace& outerPlace : PlacesOf(outer, mounts)) {
    for (const FileSystemPlace& innerPlace : innerPlaces) {
      if (outerPlace.device != innerPlace.device) continue;
      const std::string& o = outerPlace.path;
      const std::string& i = innerPlace.path;
      if (i == o || o == "/" || i.starts_with(o + "/")) return true;
    }
  }
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  struct stat outerStat {};
  if (::stat(outer.c_str(), &outerStat) != 0 || !S_ISDIR(outerStat.st_mode)) return false;
  auto here = OpenedFd(::open(inner.c_str(), kFlags));
  if (!here) return false;
  // Up from `inner` by "..", which leaves a mount for the folder it is
  // mounted on, until the root, whose ".." is itself.
  for (;;) {
    struct stat st {};
    if (::fstat(here->get(), &st) != 0) return false;
    if (st.st_dev == outerStat.st_dev && st.st_ino == outerStat.st_ino) return true;
    auto parent = OpenedFd(::openat(here->get(), "..", kFlags));
    if (!parent) return false;
    struct stat parentStat {};
    if (::fstat(parent->get(), &parentStat) != 0) return false;
    if (parentStat.st_dev == st.st_dev && parentStat.st_ino == st.st_ino) return false;
    here = std::move(parent);
  }
}

std::string JoinHostPath(std::string_view directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  std::string joined(directory);
  joined += '/';
  joined += name;
  return joined;
}

}  // namespace updisk::host
