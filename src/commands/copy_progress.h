// How far a copy onto a slow medium (a floppy drive) has come: once the
// copy has run for a second, one line on the terminal shows the file and
// the share done, redrawn in place as the copy goes on and cleared when it
// ends. On output that is no terminal nothing is shown, so a transcript
// holds only the command's own messages.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace updisk::commands {

using ProgressClock = std::function<std::chrono::steady_clock::time_point()>;

// Where a copy may show its progress: a terminal, and the clock to time it
// with (steady_clock when none is given).
struct ProgressDisplay {
  bool terminal = false;
  ProgressClock clock = nullptr;
};

class CopyProgress {
 public:
  // Shows nothing unless `shown` (a terminal and a slow target).
  CopyProgress(std::ostream& out, const ProgressDisplay& display, bool shown);
  ~CopyProgress();
  CopyProgress(const CopyProgress&) = delete;
  CopyProgress& operator=(const CopyProgress&) = delete;

  // A file whose copy (and read-back, with verify) moves `total` bytes.
  void Begin(std::string_view name, std::uint64_t total);
  void Advance(std::uint64_t bytes);
  // Clears the line, when one was shown.
  void End();

 private:
  std::chrono::steady_clock::time_point Now() const;

  std::ostream& out_;
  ProgressClock clock_;
  bool shown_;
  std::string name_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::chrono::steady_clock::time_point start_{};
  std::size_t lineLength_ = 0;  // of the line on the screen, 0 when none
};

}  // namespace updisk::commands
