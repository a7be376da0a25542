// Listing a diskette and killing its files: what the operator waits for
// between pressing Enter at the disk prompt and the question or the copy.
// 224 files fill the root directory of a 1.44 MB diskette.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "production/disk_production.h"
#include "runtime/directories.h"

namespace updisk::bench {
namespace {

void ListDisketteFolder(benchmark::State& state) {
  Rig rig;
  rig.FillDiskette(static_cast<int>(state.range(0)));
  dos::DosDrive& diskette = *rig.dos.drives().Find('A');
  for (auto _ : state) {
    auto listing = diskette.List({});
    if (!listing.ok() || listing->size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("the folder drive did not list every file");
      break;
    }
    benchmark::DoNotOptimize(listing);
  }
}
BENCHMARK(ListDisketteFolder)->Arg(10)->Arg(224)->Arg(2000)->UseRealTime();

// The production listing: header, cells, free space, with the disk check
// trap around it.
void CheckDestination(benchmark::State& state) {
  Rig rig;
  rig.FillDiskette(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (!production::CheckDestination(rig.services, "A:")) {
      state.SkipWithError("the diskette was taken for empty");
      break;
    }
  }
}
BENCHMARK(CheckDestination)->Arg(10)->Arg(224)->Arg(2000)->UseRealTime();

// The answer K: every file of the diskette deleted.
void KillDiskette(benchmark::State& state) {
  Rig rig;
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    rig.FillDiskette(count);
    state.ResumeTiming();
    runtime::DeleteFiles(rig.dos, rig.files, "A:*.*");
  }
}
BENCHMARK(KillDiskette)->Arg(10)->Arg(224)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace updisk::bench
