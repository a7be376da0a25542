// libFuzzer target for the FAT image reader: any bytes as a diskette image
// (mutated boot sectors, FATs with loops, directories out of range) either
// mount or are refused, and whatever mounts is listed, read and written to
// without a crash, a hang, or any access outside the image. A volume the
// damage check finds sound stays sound through our writes.
//
// An input is a small diskette, 160K or 360K, told by its first byte; the
// bytes after it are the head of the image (boot sector, FATs, root
// directory and the first clusters, where the subdirectories lie), and the
// rest of the image is zeros. So the fuzzer mutates what the file system
// reads and decides on, not file data, and the work per input is bounded:
// a directory holds no more entries than the head has room for, and the
// walk looks up, reads and writes a bounded number of entries and bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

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
  explicit CheckedMedium(std::span<std::uint8_t> bytes) : bytes_(bytes) {}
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
  std::span<std::uint8_t> bytes_;
};

constexpr std::size_t kSector = kMediumSectorSize;
// The sizes of a diskette: 160K (one side, 8 sectors a track) and 360K.
constexpr std::array<std::size_t, 2> kImageSectors = {320, 720};
// The most of an image an input gives: 48 sectors, past the FATs and the
// root directory of both sizes and well into their data.
constexpr std::size_t kHeadBytes = 48 * kSector;

// The walk's bounds: directories listed, entries looked up (each a
// search of its directory and of those above it), bytes read from each
// file and from all files.
struct Budget {
  int directories = 32;
  int lookups = 96;
  std::uint32_t bytesPerFile = 8 * 1024;
  std::uint32_t bytes = 64 * 1024;
};

// Lists the directories it can reach and looks up and reads their entries,
// within the budget; returns a file and a directory it found, for the
// writing steps.
void Walk(FatVolume& volume, const PathComponents& directory, int depth, Budget& budget,
          PathComponents& someFile, PathComponents& someDirectory) {
  if (--budget.directories < 0) return;
  auto entries = volume.List(directory);
  if (!entries) return;
  for (const auto& entry : *entries) {
    if (entry.volumeLabel || entry.name == "." || entry.name == "..") continue;
    PathComponents path = directory;
    path.push_back(entry.name);
    (entry.directory ? someDirectory : someFile) = path;
    if (--budget.lookups < 0) continue;
    (void)volume.Find(path);
    if (entry.directory) {
      if (depth < 8) Walk(volume, path, depth + 1, budget, someFile, someDirectory);
      continue;
    }
    if (auto file = volume.Open(path, false)) {
      char buffer[4096];
      for (std::uint32_t at = 0; at < budget.bytesPerFile && budget.bytes > 0;
           at += sizeof buffer) {
        budget.bytes -= std::min<std::uint32_t>(budget.bytes, sizeof buffer);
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
  if (size < 1 + kSector) return 0;
  static std::array<std::uint8_t, kImageSectors.back() * kSector> bytes;
  const auto image = std::span(bytes).first(kImageSectors[data[0] % 2] * kSector);
  const std::size_t head = std::min(size - 1, kHeadBytes);
  std::memcpy(image.data(), data + 1, head);
  std::memset(image.data() + head, 0, image.size() - head);
  CheckedMedium medium(image);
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
  Budget budget;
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
  budget = Budget{};
  Walk(**again, {}, 0, budget, someFile, someDirectory);
  return 0;
}
