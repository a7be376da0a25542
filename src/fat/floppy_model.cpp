/*
 * Counts what a floppy drive would do for the requests made of a medium, and turns the counts into
 * seconds. Wrap puts a ModelledMedium around a real one; it passes calls on and reports to the
 * FloppyModel those that would reach the diskette. The model keeps the head position and the
 * running totals, which media wrapped by the same model share. Subtracting two snapshots of the
 * traffic gives the cost of what ran between them.
 */
#include "fat/floppy_model.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace updisk::fat {

namespace {

std::uint64_t Distance(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : b - a;
}

class ModelledMedium : public Medium {
 public:
  // Wrapping alone counts as an open, even if no request follows.
  ModelledMedium(std::unique_ptr<Medium> inner, FloppyModel& model)
      : inner_(std::move(inner)), model_(model) {
    model_.Opened();
  }

  std::uint64_t sectorCount() const override { return inner_->sectorCount(); }
  bool writable() const override { return inner_->writable(); }
  dos::Status Read(std::uint64_t first, std::span<std::uint8_t> buffer) override {
    const std::uint64_t count = buffer.size() / kMediumSectorSize;
    // One sector missing from the cache is enough to count the whole request, cached sectors
    // included.
    if (!Cached(first, count)) model_.Request(first, count, false);
    const dos::Status read = inner_->Read(first, buffer);
    // Only a successful read fills the cache, though a failed one has been counted already.
    if (read) Keep(first, count);
    return read;
  }
  // Counted even when the sectors are cached, since this read is meant to go past the cache.
  dos::Status ReadFromMedium(std::uint64_t first, std::span<std::uint8_t> buffer) override {
    model_.Request(first, buffer.size() / kMediumSectorSize, false);
    return inner_->ReadFromMedium(first, buffer);
  }
  dos::Status Write(std::uint64_t first, std::span<const std::uint8_t> bytes) override {
    const std::uint64_t count = bytes.size() / kMediumSectorSize;
    model_.Request(first, count, true);
    const dos::Status written = inner_->Write(first, bytes);
    if (written) Keep(first, count);
    return written;
  }
  dos::Status Flush() override {
    model_.Flush();
    return inner_->Flush();
  }

 private:
  bool Cached(std::uint64_t first, std::uint64_t count) const {
    for (std::uint64_t sector = first; sector < first + count; ++sector) {
      if (sector >= cached_.size() || !cached_[sector]) return false;
    }
    return true;
  }
  void Keep(std::uint64_t first, std::uint64_t count) {
    if (cached_.size() < first + count) cached_.resize(first + count);
    std::fill_n(cached_.begin() + static_cast<std::ptrdiff_t>(first), count, true);
  }

  std::unique_ptr<Medium> inner_;
  FloppyModel& model_;
  std::vector<bool> cached_;  // the sectors the host's cache holds, by number
};

}  // namespace

// One request for sectors 0 to 35 with the head on cylinder 0 takes 0.1 s of waiting and 18432 /
// 46080 = 0.4 s of transfer, 0.5 s in all. Flushes and opens add no time.
double FloppyTraffic::Seconds() const {
  const auto requests = static_cast<double>(readRequests + writeRequests);
  const auto bytes = static_cast<double>(bytesRead + bytesWritten);
  // A lost turn is a whole turn from the start of its move: its step and
  // settle are counted with the others.
  return requests * kFloppyTurnSeconds / 2 + bytes / kFloppyBytesPerSecond +
         static_cast<double>(cylindersStepped) * kFloppyStepSeconds +
         static_cast<double>(seeks) * kFloppySettleSeconds +
         static_cast<double>(lostTurns) *
             (kFloppyTurnSeconds - kFloppyStepSeconds - kFloppySettleSeconds);
}

// The counters are unsigned, so `earlier` must be an older snapshot of the same model, or the
// differences wrap. The values are given by position and must follow the order of the fields.
FloppyTraffic FloppyTraffic::operator-(const FloppyTraffic& earlier) const {
  return FloppyTraffic{bytesRead - earlier.bytesRead,
                       bytesWritten - earlier.bytesWritten,
                       readRequests - earlier.readRequests,
                       writeRequests - earlier.writeRequests,
                       flushes - earlier.flushes,
                       cylindersStepped - earlier.cylindersStepped,
                       opens - earlier.opens,
                       seeks - earlier.seeks,
                       lostTurns - earlier.lostTurns};
}

// With the head on cylinder 5, 20 sectors from sector 30 run from cylinder 0 into 1: 5 + 1 = 6
// cylinders stepped, 2 seeks and 1 lost turn, and the head stays on 1.
void FloppyModel::Request(std::uint64_t first, std::uint64_t count, bool write) {
  // Without this, the last sector's number would wrap below zero for an empty request at sector 0.
  if (count == 0) return;
  const std::uint64_t start = CylinderOf(first);
  const std::uint64_t end = CylinderOf(first + count - 1);
  traffic_.cylindersStepped += Distance(cylinder_, start) + (end - start);
  traffic_.seeks += (start != cylinder_ ? 1 : 0) + (end - start);
  traffic_.lostTurns += end - start;
  cylinder_ = end;
  (write ? traffic_.writeRequests : traffic_.readRequests) += 1;
  (write ? traffic_.bytesWritten : traffic_.bytesRead) += count * kMediumSectorSize;
}

std::unique_ptr<Medium> FloppyModel::Wrap(std::unique_ptr<Medium> inner) {
  return std::make_unique<ModelledMedium>(std::move(inner), *this);
}

}  // namespace updisk::fat
