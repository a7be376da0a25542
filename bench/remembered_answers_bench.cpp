// "\update.rem": reading its items, making its line, and the whole save and
// load through a folder drive as a run does them.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "records/remembered_answers.h"

namespace updisk::bench {
namespace {

const records::RememberedAnswers kAnswers = {"C:", "A:", "\\APP", 3.3f, "NAME", "Y", 2, 1, 1};

void ReadRememberedItems(benchmark::State& state) {
  const std::string line = records::RecordLine(kAnswers) + "\r\n";
  for (auto _ : state) {
    records::StringByteSource bytes(line);
    records::RememberedAnswers answers;
    records::ReadRememberedItems(bytes, answers);
    benchmark::DoNotOptimize(answers);
  }
}
BENCHMARK(ReadRememberedItems);

void RecordLine(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(records::RecordLine(kAnswers));
}
BENCHMARK(RecordLine);

void SaveAndLoadRememberedAnswers(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    records::SaveRememberedAnswers(rig.services, kAnswers);
    records::RememberedAnswers answers;
    records::LoadRememberedAnswers(rig.services, answers);
    if (!(answers == kAnswers)) {
      state.SkipWithError("the answers did not come back");
      break;
    }
  }
}
BENCHMARK(SaveAndLoadRememberedAnswers)->UseRealTime();

}  // namespace
}  // namespace updisk::bench
