#include "commands/removal_on_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace updisk::commands {

namespace {

constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// What the handler needs, prepared beforehand: it may only call
// async-signal-safe functions.
volatile sig_atomic_t armed = 0;
int folderDescriptor = -1;
char fileName[256];

extern "C" void RemoveAndEnd(int signal) {
  if (armed != 0) ::unlinkat(folderDescriptor, fileName, 0);
  // The handler was reset to the default action on entry; the signal is
  // blocked until the handler returns and then ends the program.
  ::raise(signal);
}

}  // namespace

RemovalOnSignal::RemovalOnSignal() {
  for (int i = 0; i < 3; ++i) {
    if (::sigaction(kSignals[i], nullptr, &previous_[i]) != 0) continue;
    if (previous_[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemoveAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int other : kSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESETHAND;
    installed_[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

RemovalOnSignal::~RemovalOnSignal() {
  Disarm();
  for (int i = 0; i < 3; ++i) {
    if (installed_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
  }
}

bool RemovalOnSignal::Arm(const std::filesystem::path& folder, const std::filesystem::path& name) {
  Disarm();
  const std::string text = name.string();
  if (text.size() >= sizeof fileName || text.find('/') != std::string::npos) return false;
  const int descriptor = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  folderDescriptor = descriptor;
  std::memcpy(fileName, text.c_str(), text.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  armed = 1;
  return true;
}

void RemovalOnSignal::Disarm() {
  armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (folderDescriptor >= 0) {
    ::close(folderDescriptor);
    folderDescriptor = -1;
  }
}

}  // namespace updisk::commands
