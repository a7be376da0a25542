/*
 * Breaks off the making of a blank in a forked child, so the killing signal spares the test
 * process.
 */
#include "fat/blank_support.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace updisk::testing {

fat::BlankPlacing ExclusiveOnly() {
  fat::BlankPlacing placing = fat::BlankPlacing::Host();
  placing.createOwn = [](char*) {
    errno = EINVAL;
    return -1;
  };
  return placing;
}

bool InterruptedBlank(const std::filesystem::path& image, const fat::BlankPlacing& placing) {
  const pid_t child = ::fork();
  if (child == 0) {
    // Growing a file past 64 KiB raises SIGXFSZ, whose default action ends the child before any
    // clean-up.
    const rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_DFL);
    (void)fat::CreateBlankDisketteBy(image, placing);
    ::_exit(0);
  }
  int status = 0;
  // A failed fork gives false too, without waiting.
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

}  // namespace updisk::testing
