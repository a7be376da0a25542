/*
 * Keeps a byte count for the current file and redraws one line from it. Begin resets the count,
 * Advance adds to it and draws, and End wipes the line; an unshown display leaves each of them
 * without effect.
 */
#include "commands/copy_progress.h"

#include <algorithm>

namespace updisk::commands {

namespace {

// How long a copy runs before it shows its progress.
constexpr std::chrono::seconds kQuietTime{1};

}  // namespace

CopyProgress::CopyProgress(std::ostream& out, const ProgressDisplay& display, bool shown)
    : out_(out), clock_(display.clock), shown_(shown && display.terminal) {}

CopyProgress::~CopyProgress() {
  End();
}

std::chrono::steady_clock::time_point CopyProgress::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void CopyProgress::Begin(std::string_view name, std::uint64_t total) {
  if (!shown_) return;
  name_ = name;
  total_ = total;
  done_ = 0;
  start_ = Now();
}

void CopyProgress::Advance(std::uint64_t bytes) {
  if (!shown_) return;
  // Capped at the total, so the share stays within 100% even if more bytes move than Begin was
  // told.
  done_ = std::min(total_, done_ + bytes);
  if (Now() - start_ < kQuietTime) return;
  const std::uint64_t percent = total_ == 0 ? 100 : done_ * 100 / total_;
  std::string line = "Copying " + name_ + " ... " + std::to_string(percent) + "%";
  // A shorter line covers what is left of the longer one before it.
  const std::size_t length = line.size();
  if (line.size() < lineLength_) line.append(lineLength_ - line.size(), ' ');
  out_ << '\r' << line << std::flush;
  // Keeps the widest length drawn, so End blanks every column used.
  lineLength_ = std::max(lineLength_, length);
}

void CopyProgress::End() {
  // Makes a repeated End harmless, as when the destructor follows an explicit call.
  if (lineLength_ == 0) return;
  out_ << '\r' << std::string(lineLength_, ' ') << '\r' << std::flush;
  lineLength_ = 0;
}

}  // namespace updisk::commands
