// libFuzzer target for the FAT image reader: any bytes as a diskette image
// (mutated boot sectors, FATs with loops, directories out of range) either
// mount or are refused, and whatever mounts is listed, read and written to
// without a crash, a hang, or any access outside the image. A volume the
// damage check finds sound stays sound through our writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fat/consistency.h"
#include "fat/volume.h"

namespace {

using namespace updisk::dos;
using namespace updisk::fat;

// A medium over the fuzzer's bytes that stops the run at any access beyond
// its end: the file system checks every sector it asks for against the
// medium it mounted, so such an access is a fault of ours.
class CheckedMedium : public Medium {
 public:
  explicit CheckedMedium(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t sectorCount() const override { return bytes_.size() / kMediumSectorSize; }
  bool writable() const override { return true; }
  Status Read(std::uint64_t first, std::span<std::uint8_t> buffer) override {
    Check(first, buffer.size());
    std::memcpy(buffer.data(), bytes_.data() + first * kMediumSectorSize, buffer.size());
    return Done{};
  }
  Status Write(std::uint64_t first, std::span<const std::uint8_t> bytes) override {
    Check(first, bytes.size());
    std::memcpy(bytes_.data() + first * kMediumSectorSize, bytes.data(), bytes.size());
    return Done{};
  }
  Status Flush() override { return Done{}; }

 private:
  void Check(std::uint64_t first, std::size_t size) const {
    if (size % kMediumSectorSize != 0 || first > sectorCount() ||
        size / kMediumSectorSize > sectorCount() - first) {
      std::abort();
    }
  }
  std::vector<std::uint8_t> bytes_;
};

// Lists every directory it can reach (a bounded number) and reads every
// file; returns a file and a directory it found, for the writing steps.
void Walk(FatVolume& volume, const PathComponents& directory, int depth, int& budget,
          PathComponents& someFile, PathComponents& someDirectory) {
  auto entries = volume.List(directory);
  if (!entries) return;
  for (const auto& entry : *entries) {
    if (--budget < 0) return;
    if (entry.volumeLabel || entry.name == "." || entry.name == "..") continue;
    PathComponents path = directory;
    path.push_back(entry.name);
    (void)volume.Find(path);
    if (entry.directory) {
      someDirectory = path;
      if (depth < 8) Walk(volume, path, depth + 1, budget, someFile, someDirectory);
      continue;
    }
    someFile = path;
    if (auto file = volume.Open(path, false)) {
      char buffer[4096];
      for (std::uint32_t at = 0; at < 256 * 1024; at += sizeof buffer) {
        auto got = (*file)->Read(at, buffer);
        if (!got || *got == 0) break;
      }
    }
  }
}

void WriteSome(FatVolume& volume, const PathComponents& someFile,
               const PathComponents& someDirectory) {
  const std::string bytes(3000, 'x');
  if (auto file = volume.Create({"NEW.TXT"})) {
    (void)(*file)->Write(0, bytes);
    (void)(*file)->Write(5000, "tail");
    (void)(*file)->Truncate(1000);
    (void)(*file)->Close();
  }
  if (!someFile.empty()) {
    if (auto file = volume.Open(someFile, true)) {
      (void)(*file)->Write(10, "changed");
      (void)(*file)->Close();
    }
    (void)volume.Replace({"NEW.TXT"}, someFile);
    (void)volume.Rename(someFile, {"MOVED.TXT"});
    (void)volume.Remove({"MOVED.TXT"});
  }
  if (!someDirectory.empty()) {
    PathComponents inside = someDirectory;
    inside.push_back("IN.TXT");
    if (auto file = volume.Create(inside)) (void)(*file)->Write(0, bytes);
    (void)volume.Remove(inside);
    (void)volume.RemoveDirectory(someDirectory);
  }
  (void)volume.MakeDirectory({"MADE"});
  (void)volume.RemoveDirectory({"MADE"});
  (void)volume.FreeBytes();
  (void)volume.VolumeLabel();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckedMedium medium(std::vector<std::uint8_t>(data, data + size));
  auto volume = FatVolume::Mount(medium);
  if (!volume) {
    const DosError error = volume.error();
    if (error != DosError::kReadFault && error != DosError::kUnknownMedia) std::abort();
    return 0;
  }
  const FatLayout layout = (*volume)->layout();
  auto damage = FindDamage(medium, layout);
  if (!damage) std::abort();  // the medium reads every sector
  const bool sound = !damage->has_value();
  PathComponents someFile, someDirectory;
  int budget = 2000;
  Walk(**volume, {}, 0, budget, someFile, someDirectory);
  WriteSome(**volume, someFile, someDirectory);
  volume->reset();
  if (sound) {
    auto after = FindDamage(medium, layout);
    if (!after || after->has_value()) std::abort();
  }
  // What we wrote mounts again and can be walked.
  auto again = FatVolume::Mount(medium);
  if (!again) std::abort();
  budget = 2000;
  Walk(**again, {}, 0, budget, someFile, someDirectory);
  return 0;
}
