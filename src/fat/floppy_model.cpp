#include "fat/floppy_model.h"

#include <utility>

namespace updisk::system {

namespace {

std::uint64_t Distance(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : b - a;
}

class ModelledMedium : public Medium {
 public:
  ModelledMedium(std::unique_ptr<Medium> inner, FloppyModel& model)
      : inner_(std::move(inner)), model_(model) {
    model_.Opened();
  }

  std::uint64_t sectorCount() const override { return inner_->sectorCount(); }
  bool writable() const override { return inner_->writable(); }
  Status Read(std::uint64_t first, std::span<std::uint8_t> buffer) override {
    model_.Request(first, buffer.size() / kMediumSectorSize, false);
    return inner_->Read(first, buffer);
  }
  Status ReadFromMedium(std::uint64_t first, std::span<std::uint8_t> buffer) override {
    model_.Request(first, buffer.size() / kMediumSectorSize, false);
    return inner_->ReadFromMedium(first, buffer);
  }
  Status Write(std::uint64_t first, std::span<const std::uint8_t> bytes) override {
    model_.Request(first, bytes.size() / kMediumSectorSize, true);
    return inner_->Write(first, bytes);
  }
  Status Flush() override {
    model_.Flush();
    return inner_->Flush();
  }

 private:
  std::unique_ptr<Medium> inner_;
  FloppyModel& model_;
};

}  // namespace

double FloppyTraffic::Seconds() const {
  const auto requests = static_cast<double>(readRequests + writeRequests);
  const auto bytes = static_cast<double>(bytesRead + bytesWritten);
  return requests * kFloppyTurnSeconds / 2 + bytes / kFloppyBytesPerSecond +
         static_cast<double>(cylindersStepped) * kFloppyStepSeconds;
}

FloppyTraffic FloppyTraffic::operator-(const FloppyTraffic& earlier) const {
  return FloppyTraffic{bytesRead - earlier.bytesRead,
                       bytesWritten - earlier.bytesWritten,
                       readRequests - earlier.readRequests,
                       writeRequests - earlier.writeRequests,
                       flushes - earlier.flushes,
                       cylindersStepped - earlier.cylindersStepped,
                       opens - earlier.opens};
}

void FloppyModel::Request(std::uint64_t first, std::uint64_t count, bool write) {
  if (count == 0) return;
  const std::uint64_t start = CylinderOf(first);
  const std::uint64_t end = CylinderOf(first + count - 1);
  traffic_.cylindersStepped += Distance(cylinder_, start) + (end - start);
  cylinder_ = end;
  (write ? traffic_.writeRequests : traffic_.readRequests) += 1;
  (write ? traffic_.bytesWritten : traffic_.bytesRead) += count * kMediumSectorSize;
}

std::unique_ptr<Medium> FloppyModel::Wrap(std::unique_ptr<Medium> inner) {
  return std::make_unique<ModelledMedium>(std::move(inner), *this);
}

}  // namespace updisk::system
