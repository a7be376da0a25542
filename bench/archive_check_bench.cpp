// The check before the first diskette on a 20-disk job: NAME1.ZIP to
// NAME20.ZIP of about 1.35 MB each on a folder drive, every entry read and
// its CRC-32 checked, each program held against a 1.44M diskette; beside it
// the 20 conversions by the built zip2exe that the job's copy commands run.
// The archives hold stored entries of random data (26 of 52 KiB each), so
// the figure is the reading and the CRC; deflated entries add their inflate
// (a timed run on deflated archives is in bench/README.md).
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bench_support.h"
#include "production/archive_check.h"
#include "zip/zip_writer.h"

namespace updisk::bench {
namespace {

constexpr int kDisks = 20;

// A rig whose C: holds the job's archives.
struct JobRig : Rig {
  JobRig() {
    std::uint32_t noise = 2463534242u;
    for (int disk = 1; disk <= kDisks; ++disk) {
      testing::ZipWriter writer;
      for (int entry = 0; entry < 26; ++entry) {
        std::string data(52 * 1024, '\0');
        for (char& byte : data) {
          noise ^= noise << 13;
          noise ^= noise >> 17;
          noise ^= noise << 5;
          byte = static_cast<char>(noise);
        }
        writer.files.emplace_back("DATA/F" + std::to_string(entry) + ".BIN", std::move(data));
      }
      workspace.WriteFile("c/NAME" + std::to_string(disk) + ".ZIP", writer.Build());
    }
    answers.zipMainName = "NAME";
    answers.diskCount = kDisks;
    answers.setCount = 1;
    answers.startDisk = 1;
  }
  records::RememberedAnswers answers;
};

void CheckTwentyArchives(benchmark::State& state) {
  JobRig rig;
  const production::DisketteRoom room{2847, 512};  // an empty 1.44M diskette
  for (auto _ : state) {
    const auto problems = production::CheckRunArchives(rig.services, rig.answers, room, 19960);
    if (!problems.empty()) {
      state.SkipWithError(problems.front().c_str());
      break;
    }
  }
}
BENCHMARK(CheckTwentyArchives)->UseRealTime()->Unit(benchmark::kMillisecond);

// What the job's first copy command does for each of its 20 disks.
void ConvertTwentyArchives(benchmark::State& state) {
  JobRig rig;
  rig.workspace.WriteFile("stub", std::string(19960, '\x90'));
  const std::map<std::string, std::string> environment = {
      {"UPDISK_DRIVES", "C=" + rig.source.string()},
      {"ZIP2EXE_STUB", (rig.workspace.root() / "stub").string()}};
  const auto program = testing::BuiltProgram("zip2exe");
  for (auto _ : state) {
    for (int disk = 1; disk <= kDisks; ++disk) {
      const auto run = testing::RunBuiltProgram(program, {"-j", "NAME" + std::to_string(disk)}, "",
                                                environment, rig.source);
      if (run.exitStatus != 0) {
        state.SkipWithError(("zip2exe failed: " + run.errorOutput).c_str());
        return;
      }
    }
  }
}
BENCHMARK(ConvertTwentyArchives)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace updisk::bench
