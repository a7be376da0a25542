// One diskette's work as a real floppy drive would do it (see
// fat/floppy_model.h): a 1.44M image holding last release's UPDATE.EXE and
// U.BAT, then DIR, DEL of both, and COPY of the new UPDATE.EXE (1.3 MB) and
// U.BAT, with VERIFY off and on. The counters are the modelled seconds of
// each step and of the whole, and the same for the bare data: each file
// written in one request from the start of the data area (and read back
// once with VERIFY), the head coming from cylinder 0. The wall time is the
// image file's, not the model's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <sstream>
#include <string>

#include "commands/interpreter.h"
#include "e2e/e2e_support.h"
#include "fat/floppy_model.h"
#include "fat/format.h"
#include "fat/image_drive.h"
#include "fat/medium.h"
#include "host/folder_drive.h"

namespace updisk::bench {
namespace {

constexpr std::size_t kProgramBytes = 1300 * 1024;
constexpr const char* kBatch = "@ECHO OFF\r\nUPDATE.EXE -o C:\\APP\r\n";
// The first data sector of a 1.44M diskette: boot sector, two FATs of 9
// sectors, 14 sectors of root directory.
constexpr std::uint64_t kFirstDataSector = 1 + 2 * 9 + 14;

class NoExternals : public commands::ExternalCommands {
 public:
  std::optional<int> Run(const std::vector<std::string>&) override { return std::nullopt; }
};

std::uint64_t Sectors(std::uint64_t bytes) {
  return (bytes + fat::kMediumSectorSize - 1) / fat::kMediumSectorSize;
}

// The bare data of a file that starts at sector `at`: one write, and one
// read back with VERIFY.
void BareFile(fat::FloppyModel& model, std::uint64_t at, std::uint64_t bytes, bool verify) {
  model.Request(at, Sectors(bytes), true);
  if (verify) model.Request(at, Sectors(bytes), false);
}

void FloppyOneDisk(benchmark::State& state) {
  const bool verify = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    testing::Workspace workspace;
    workspace.WriteFile("c/UPDATE.EXE", testing::RandomBytes(kProgramBytes, 2));
    workspace.WriteFile("c/U.BAT", kBatch);
    workspace.WriteFile("old/UPDATE.EXE", testing::RandomBytes(kProgramBytes, 1));
    workspace.WriteFile("old/U.BAT", kBatch);
    fat::MemoryMedium blank(std::vector<std::uint8_t>(fat::kDefaultImageBytes, 0));
    (void)fat::FormatMedium(blank);
    workspace.WriteFile("a.img", std::string(blank.bytes().begin(), blank.bytes().end()));
    system::DriveTable table;
    table.Add('C', std::make_unique<host::FolderDrive>(workspace.root() / "c"),
              workspace.root() / "c");
    table.Add('D', std::make_unique<host::FolderDrive>(workspace.root() / "old"),
              workspace.root() / "old");
    table.Add('A', std::make_unique<fat::ImageDrive>(workspace.root() / "a.img",
                                                     fat::ImageDrive::Kind::kImageFile));
    system::DosSystem dos(std::move(table));
    (void)dos.ChangeDrive('C');
    std::ostringstream out;
    NoExternals externals;
    commands::Interpreter interpreter(dos, out, externals, [] { return std::string("Y"); });
    (void)interpreter.Execute("COPY D:*.* A:");
    (void)interpreter.Execute(verify ? "VERIFY ON" : "VERIFY OFF");

    fat::FloppyModel model;
    fat::SetMediumWrapper(
        [&](std::unique_ptr<fat::Medium> inner) { return model.Wrap(std::move(inner)); });
    state.ResumeTiming();
    // The bare data (none for DIR and DEL): each file from the start of the
    // data area on, as the copy onto an emptied diskette puts it.
    fat::FloppyModel bareModel;
    const std::uint64_t batchAt = kFirstDataSector + Sectors(kProgramBytes);
    const struct {
      const char* name;
      const char* command;
      std::uint64_t bareAt, bareBytes;
    } steps[] = {{"DIR", "DIR A:", 0, 0},
                 {"DEL", "DEL A:*.*", 0, 0},
                 {"COPY_EXE", "COPY UPDATE.EXE A:", kFirstDataSector, kProgramBytes},
                 {"COPY_BAT", "COPY U.BAT A:", batchAt, std::strlen(kBatch)}};
    for (const auto& step : steps) {
      const fat::FloppyTraffic before = model.traffic();
      if (interpreter.Execute(step.command) != 0) state.SkipWithError(step.command);
      state.counters[std::string(step.name) + "_s"] = (model.traffic() - before).Seconds();
      if (step.bareBytes == 0) continue;
      const fat::FloppyTraffic bareBefore = bareModel.traffic();
      BareFile(bareModel, step.bareAt, step.bareBytes, verify);
      state.counters[std::string("bare_") + step.name + "_s"] =
          (bareModel.traffic() - bareBefore).Seconds();
    }
    state.PauseTiming();
    fat::SetMediumWrapper({});
    const fat::FloppyTraffic& all = model.traffic();
    const fat::FloppyTraffic& bare = bareModel.traffic();
    state.counters["disk_s"] = all.Seconds();
    state.counters["bare_s"] = bare.Seconds();
    state.counters["read_KB"] = static_cast<double>(all.bytesRead) / 1024;
    state.counters["written_KB"] = static_cast<double>(all.bytesWritten) / 1024;
    state.counters["reads"] = static_cast<double>(all.readRequests);
    state.counters["writes"] = static_cast<double>(all.writeRequests);
    state.counters["flushes"] = static_cast<double>(all.flushes);
    state.counters["steps"] = static_cast<double>(all.cylindersStepped);
    state.counters["opens"] = static_cast<double>(all.opens);
    state.counters["bare_read_KB"] = static_cast<double>(bare.bytesRead) / 1024;
    state.counters["bare_written_KB"] = static_cast<double>(bare.bytesWritten) / 1024;
    state.ResumeTiming();
  }
}
// The model's figures are the same every time: one run is enough.
BENCHMARK(FloppyOneDisk)
    ->ArgName("verify")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace updisk::bench
