// The check of a diskette before its first write, against what one write
// costs without it. A 1.44 MB diskette holds 10 or 200 one-cluster files in
// its root directory, or 2000 in 20 subdirectories.
#include <benchmark/benchmark.h>

#include <fstream>

#include "e2e/e2e_support.h"
#include "fat/consistency.h"
#include "fat/format.h"
#include "fat/image_drive.h"
#include "fat/medium.h"
#include "fat/volume.h"

namespace updisk::bench {
namespace {

std::vector<std::uint8_t> FilledDiskette(int files) {
  fat::MemoryMedium medium(std::vector<std::uint8_t>(fat::kDefaultImageBytes, 0));
  (void)fat::FormatMedium(medium);
  auto volume = std::move(fat::FatVolume::Mount(medium).value());
  const int perDirectory = files > 200 ? files / 20 : files;
  for (int at = 0; at < files; ++at) {
    dos::PathComponents path;
    if (files > 200) {
      path.push_back("D" + std::to_string(at / perDirectory));
      if (at % perDirectory == 0) (void)volume->MakeDirectory(path);
    }
    path.push_back("F" + std::to_string(at) + ".TXT");
    auto file = volume->Create(path);
    (void)(*file)->Write(0, "x");
    (void)(*file)->Close();
  }
  volume.reset();
  return medium.bytes();
}

void FindDamageOnADiskette(benchmark::State& state) {
  fat::MemoryMedium medium(FilledDiskette(static_cast<int>(state.range(0))));
  const std::vector<std::uint8_t> boot(medium.bytes().begin(), medium.bytes().begin() + 512);
  const auto layout = fat::ParseBootSector(boot, medium.sectorCount()).value();
  for (auto _ : state) {
    auto damage = fat::FindDamage(medium, layout);
    if (!damage.ok() || damage->has_value()) {
      state.SkipWithError("the diskette was taken for damaged");
      break;
    }
  }
}
BENCHMARK(FindDamageOnADiskette)->Arg(10)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

// One image file; `write` makes and removes a directory (two writes, each
// checked on its own mount), otherwise the root is listed (no check).
void OnAnImageFile(benchmark::State& state, bool write) {
  testing::Workspace workspace;
  const auto path = workspace.root() / "A.IMG";
  const auto bytes = FilledDiskette(static_cast<int>(state.range(0)));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  fat::ImageDrive drive(path, fat::ImageDrive::Kind::kImageFile);
  for (auto _ : state) {
    if (write) {
      if (!drive.MakeDirectory({"NEW"}).ok() || !drive.RemoveDirectory({"NEW"}).ok()) {
        state.SkipWithError("a write was refused");
        break;
      }
    } else if (!drive.List({}).ok()) {
      state.SkipWithError("the root was not listed");
      break;
    }
  }
}
void ImageMakeAndRemoveDirectory(benchmark::State& state) {
  OnAnImageFile(state, true);
}
void ImageListRoot(benchmark::State& state) {
  OnAnImageFile(state, false);
}
BENCHMARK(ImageMakeAndRemoveDirectory)
    ->Arg(10)
    ->Arg(200)
    ->Arg(2000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(ImageListRoot)
    ->Arg(10)
    ->Arg(200)
    ->Arg(2000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
}  // namespace updisk::bench
