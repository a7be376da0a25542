#include "host/file_in_use.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <string>
#include <system_error>

namespace updisk::host {

namespace fs = std::filesystem;

namespace {

// Whether a loop device's backing file is the file of `image` (compared by
// device and inode, so another path to it counts too).
bool BackingALoopDevice(const struct stat& image) {
  std::error_code error;
  for (fs::directory_iterator entry("/sys/block", error), end; !error && entry != end;
       entry.increment(error)) {
    if (!entry->path().filename().string().starts_with("loop")) continue;
    std::ifstream file(entry->path() / "loop" / "backing_file");
    std::string backing;
    if (!file || !std::getline(file, backing) || backing.empty()) continue;
    struct stat st {};
    if (::stat(backing.c_str(), &st) == 0 && st.st_dev == image.st_dev &&
        st.st_ino == image.st_ino) {
      return true;
    }
  }
  return false;
}

// Whether some process has the file open for writing: the kernel refuses a
// read lease then (EAGAIN). The lease is given back at once. Should another
// program open the file for writing in the moment it is held, the kernel
// tells the holder with SIGIO, which would end this program: SIGIO is held
// back meanwhile and such a notice taken away unseen (the programs have one
// thread, so no other thread takes it).
bool OpenForWritingElsewhere(const fs::path& image) {
  const int fd = ::open(image.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  sigset_t io;
  sigset_t old;
  sigemptyset(&io);
  sigaddset(&io, SIGIO);
  ::pthread_sigmask(SIG_BLOCK, &io, &old);
  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  const bool pendingBefore = sigismember(&pending, SIGIO) == 1;
  const bool leased = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  const bool refused = !leased && errno == EAGAIN;
  if (leased) (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
  ::close(fd);
  if (!pendingBefore) {
    const struct timespec none {};
    while (::sigtimedwait(&io, nullptr, &none) == SIGIO) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return refused;
}

}  // namespace

bool FileInUseElsewhere(const fs::path& image) {
  struct stat st {};
  if (::stat(image.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return BackingALoopDevice(st) || OpenForWritingElsewhere(image);
}

}  // namespace updisk::host
