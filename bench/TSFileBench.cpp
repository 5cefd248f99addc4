// Transport-stream files in file mode: a 1 GiB recording in the page cache
// walked whole beside plain 1 MiB block reads of the same file in the same
// run, and the bytes the parse reads from the file per byte of the file.
// Two recordings: the committed two-program sample repeated (frames of
// about 600 bytes, so that the costs of each frame weigh most), and what a
// recorder writes, 720p H.264 at about 8 Mbit/s with AAC made by ffmpeg
// (so that the costs of each packet and byte do).
// The recorder's rows also copy as many bytes in memory and walk the file
// the least way a walk can (fixtures/LeastWalkBench.h), so that the walk is
// set beside read(), memcpy of the same bytes and its own floor in one run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/LeastWalkBench.h"
#include "fixtures/RecordingBench.h"

namespace {

const std::string& SmallFrames() {
  static const std::string path =
      ZolmarTest::RepeatedRecording("ts/two_programs.ts", "zolmar-bench-tsfile-1g.ts");
  return path;
}

// 60 s of the recording repeated; empty without ffmpeg.
const std::string& RecorderFrames() {
  static const std::string path = [] {
    const auto source = std::filesystem::temp_directory_path() / "zolmar-bench-tsfile-720p.ts";
    std::error_code error;
    if (std::filesystem::file_size(source, error) == 0 || error) {
      const std::string command =
          "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25 "
          "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 60 -c:v libx264 -preset ultrafast "
          "-g 50 -bf 0 -qp 18 -c:a aac -b:a 128k -f mpegts \"" +
          source.string() + "\"";
      if (std::system(command.c_str()) != 0) return std::string();
    }
    std::ifstream in(source, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return std::string();
    return ZolmarTest::RepeatedRecording(bytes, "zolmar-bench-tsfile-720p-1g.ts");
  }();
  return path;
}

void BM_TsReadBlocks(benchmark::State& state) { ZolmarTest::RunRecordingRead(state, SmallFrames()); }
BENCHMARK(BM_TsReadBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TsFileParse(benchmark::State& state) { ZolmarTest::RunRecordingParse(state, 12, SmallFrames()); }
BENCHMARK(BM_TsFileParse)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TsReadBlocksRecorderFrames(benchmark::State& state) {
  if (RecorderFrames().empty()) return state.SkipWithError("no ffmpeg to make the file");
  ZolmarTest::RunRecordingRead(state, RecorderFrames());
}
BENCHMARK(BM_TsReadBlocksRecorderFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TsCopyRecorderFrames(benchmark::State& state) {
  if (RecorderFrames().empty()) return state.SkipWithError("no ffmpeg to make the file");
  ZolmarTest::RunRecordingCopy(state, RecorderFrames());
}
BENCHMARK(BM_TsCopyRecorderFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TsLeastWalkRecorderFrames(benchmark::State& state) {
  if (RecorderFrames().empty()) return state.SkipWithError("no ffmpeg to make the file");
  ZolmarTest::RunLeastWalk<ZolmarTest::LeastTsWalk>(state, RecorderFrames());
}
BENCHMARK(BM_TsLeastWalkRecorderFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TsFileParseRecorderFrames(benchmark::State& state) {
  if (RecorderFrames().empty()) return state.SkipWithError("no ffmpeg to make the file");
  ZolmarTest::RunRecordingParse(state, 12, RecorderFrames());
}
BENCHMARK(BM_TsFileParseRecorderFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
