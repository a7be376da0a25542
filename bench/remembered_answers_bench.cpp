// "\update.rem": reading its items, making its line, and the whole save and
// load through a folder drive as a run does them.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "control/remembered_answers.h"

namespace updisk::bench {
namespace {

const control::RememberedAnswers kAnswers = {"C:", "A:", "\\APP", 3.3f, "NAME", "Y", 2, 1, 1};

void ReadRememberedItems(benchmark::State& state) {
  const std::string line = control::RecordLine(kAnswers) + "\r\n";
  for (auto _ : state) {
    control::StringByteSource bytes(line);
    control::RememberedAnswers answers;
    control::ReadRememberedItems(bytes, answers);
    benchmark::DoNotOptimize(answers);
  }
}
BENCHMARK(ReadRememberedItems);

void RecordLine(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(control::RecordLine(kAnswers));
}
BENCHMARK(RecordLine);

void SaveAndLoadRememberedAnswers(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    control::SaveRememberedAnswers(rig.services, kAnswers);
    control::RememberedAnswers answers;
    control::LoadRememberedAnswers(rig.services, answers);
    if (!(answers == kAnswers)) {
      state.SkipWithError("the answers did not come back");
      break;
    }
  }
}
BENCHMARK(SaveAndLoadRememberedAnswers)->UseRealTime();

}  // namespace
}  // namespace updisk::bench
