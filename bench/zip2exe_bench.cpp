// zip2exe's conversion of one disk's archive: reading the archive's layout,
// and the stub followed by the archive with its offsets moved (after every
// entry is tested), in memory and as the whole program through a folder
// drive. The archives hold stored
// entries: 1 MB in 1024 entries of 1 KiB, 50 MB in 5120 entries of 10 KiB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>

#include "bench_support.h"
#include "zip/archive.h"
#include "zip/self_extracting.h"
#include "zip/zip_writer.h"

namespace updisk::bench {
namespace {

// A stub of about the size of a host extractor (the DOS extractor that
// zip2exe takes by default is near 10 KiB).
constexpr std::size_t kStubSize = 85 * 1024;

std::int64_t EntryCount(std::int64_t megabytes) {
  return megabytes == 1 ? 1024 : 5120;
}

const std::string& Archive(std::int64_t megabytes) {
  static std::map<std::int64_t, std::string> built;
  std::string& archive = built[megabytes];
  if (archive.empty()) {
    const auto entryCount = static_cast<std::size_t>(EntryCount(megabytes));
    const std::size_t entrySize = static_cast<std::size_t>(megabytes) * 1024 * 1024 / entryCount;
    testing::ZipWriter writer;
    std::uint32_t noise = 2463534242u;
    for (std::size_t i = 0; i < entryCount; ++i) {
      std::string data(entrySize, '\0');
      for (char& byte : data) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        byte = static_cast<char>(noise);
      }
      writer.files.emplace_back("DATA/FILE" + std::to_string(i) + ".BIN", std::move(data));
    }
    archive = writer.Build();
  }
  return archive;
}

const std::string& Stub() {
  static const std::string stub(kStubSize, '\x90');
  return stub;
}

void ReadZipLayout(benchmark::State& state) {
  const std::string& archive = Archive(state.range(0));
  for (auto _ : state) {
    auto layout = zip::ReadZipLayout(archive);
    if (!layout.ok()) {
      state.SkipWithError(layout.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(layout);
  }
  // Only the directory is walked: entries, not bytes, are the measure.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          EntryCount(state.range(0)));
}
BENCHMARK(ReadZipLayout)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

void MakeSelfExtracting(benchmark::State& state) {
  const std::string& archive = Archive(state.range(0));
  for (auto _ : state) {
    auto program = zip::MakeSelfExtracting(Stub(), archive);
    if (!program.ok()) {
      state.SkipWithError(program.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(program);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archive.size()));
}
BENCHMARK(MakeSelfExtracting)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

// The built zip2exe turning C:\NAME1.ZIP into NAME1.EXE, as the first copy
// command of a disk runs it: start, read, convert, write, rename.
void Zip2exeProgram(benchmark::State& state) {
  const std::string& archive = Archive(state.range(0));
  Rig rig;
  rig.workspace.WriteFile("c/NAME1.ZIP", archive);
  rig.workspace.WriteFile("stub", Stub());
  const std::map<std::string, std::string> environment = {
      {"UPDISK_DRIVES", "C=" + rig.source.string()},
      {"ZIP2EXE_STUB", (rig.workspace.root() / "stub").string()}};
  const auto program = testing::BuiltProgram("zip2exe");
  for (auto _ : state) {
    const auto run =
        testing::RunBuiltProgram(program, {"-j", "NAME1"}, "", environment, rig.source);
    if (run.exitStatus != 0) {
      state.SkipWithError(("zip2exe failed: " + run.errorOutput).c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archive.size()));
}
BENCHMARK(Zip2exeProgram)->Arg(1)->Arg(50)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace updisk::bench
