// A diskette with a bad sector: a medium that passes every request on to
// the one it wraps, but fails the chosen sector, on write with a write
// fault (the sectors before it in the request are written, as a drive
// writes up to the sector it cannot) and on read with a read fault, from
// the host's cache as from the medium itself.
#pragma once

#include <cstdint>
#include <memory>

#include "fat/medium.h"

namespace updisk::testing {

class BadSectorMedium : public fat::Medium {
 public:
  BadSectorMedium(std::unique_ptr<fat::Medium> inner, std::uint64_t bad, bool failWrite,
                  bool failRead)
      : inner_(std::move(inner)), bad_(bad), failWrite_(failWrite), failRead_(failRead) {}

  std::uint64_t sectorCount() const override { return inner_->sectorCount(); }
  bool writable() const override { return inner_->writable(); }
  dos::Status Read(std::uint64_t first, std::span<std::uint8_t> buffer) override {
    if (failRead_ && Covers(first, buffer.size())) return dos::DosError::kReadFault;
    return inner_->Read(first, buffer);
  }
  dos::Status ReadFromMedium(std::uint64_t first, std::span<std::uint8_t> buffer) override {
    if (failRead_ && Covers(first, buffer.size())) return dos::DosError::kReadFault;
    return inner_->ReadFromMedium(first, buffer);
  }
  dos::Status Write(std::uint64_t first, std::span<const std::uint8_t> bytes) override {
    if (!failWrite_ || !Covers(first, bytes.size())) return inner_->Write(first, bytes);
    if (bad_ > first) {
      (void)inner_->Write(first, bytes.first((bad_ - first) * fat::kMediumSectorSize));
    }
    return dos::DosError::kWriteFault;
  }
  dos::Status Flush() override { return inner_->Flush(); }

 private:
  bool Covers(std::uint64_t first, std::size_t bytes) const {
    return bad_ >= first && bad_ < first + bytes / fat::kMediumSectorSize;
  }

  std::unique_ptr<fat::Medium> inner_;
  std::uint64_t bad_;
  bool failWrite_;
  bool failRead_;
};

}  // namespace updisk::testing
