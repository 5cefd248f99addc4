// Transport-stream files in file mode: a 1 GiB recording in the page cache
// walked whole beside plain 1 MiB block reads of the same file in the same
// run, and the bytes the parse reads from the file per byte of the file.
// The recording is the committed two-program sample repeated.
#include <benchmark/benchmark.h>

#include <string>

#include "fixtures/RecordingBench.h"

namespace {

const std::string& RecordingPath() {
  static const std::string path =
      ZolmarTest::RepeatedRecording("ts/two_programs.ts", "zolmar-bench-tsfile-1g.ts");
  return path;
}

void BM_TsReadBlocks(benchmark::State& state) { ZolmarTest::RunRecordingRead(state, RecordingPath()); }
BENCHMARK(BM_TsReadBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TsFileParse(benchmark::State& state) { ZolmarTest::RunRecordingParse(state, 12, RecordingPath()); }
BENCHMARK(BM_TsFileParse)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
