// Program-stream files in file mode: a 1 GiB recording in the page cache
// walked whole beside plain 1 MiB block reads of the same file in the same
// run, and the bytes the parse reads from the file per byte of the file.
// Three recordings: the committed GStreamer sample (H.264 and AAC behind a
// stream map, pictures of about 600 bytes, so that the costs of each frame
// weigh most) repeated; pictures of 1080p H.264 grown to 40 KB with filler
// data, in 2 KiB packs as recorders write them (so that the costs of each
// byte do); and a recorder's frames, 720p H.264 at about 8 Mbit/s with AAC
// behind GStreamer's muxer (packs of about 370 KB, ten pictures and their
// audio each), the file bench_PublicApiBench makes, repeated; that one is
// skipped until the file is there.
// The recorder's rows also copy as many bytes in memory and walk the file
// the least way a walk can (fixtures/LeastWalkBench.h), so that the walk is
// set beside read(), memcpy of the same bytes and its own floor in one run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/FixedHeaderBuilder.h"
#include "fixtures/PSBuilder.h"
#include "fixtures/LeastWalkBench.h"
#include "fixtures/RecordingBench.h"

namespace {

constexpr uint32_t kStreamTypePs = 7;
constexpr size_t kFillerBytes = 40 * 1024;

const std::string& SmallFrames() {
  static const std::string path = ZolmarTest::RepeatedRecording("ps/gst_h264_aac.mpg", "zolmar-bench-psfile-1g.mpg");
  return path;
}

// Every picture of the sample followed by a filler NAL unit (type 12).
const std::string& LargeFrames() {
  static const std::string path = [] {
    std::vector<ZolmarTest::PSBytes> units;
    for (int round = 0; round < 20; ++round) {
      for (const auto& p : ZolmarTest::Vendor::SamplePictures("h264/base_1920x1080_bframes.h264")) {
        ZolmarTest::PSBytes unit = p.bytes;
        unit.insert(unit.end(), {0x00, 0x00, 0x00, 0x01, 0x0C});
        unit.insert(unit.end(), kFillerBytes, 0xFF);
        unit.push_back(0x80);
        units.push_back(unit);
      }
    }
    const ZolmarTest::PSBytes stream = ZolmarTest::ProgramStreamOf(units, 0x1B, 2000);
    return ZolmarTest::RepeatedRecording(std::vector<char>(stream.begin(), stream.end()),
                                         "zolmar-bench-psfile-large-1g.mpg");
  }();
  return path;
}

constexpr const char* kNoRecorderFrames = "run bench_PublicApiBench first: it makes the recorder's file";

// Empty when the source file has not been made.
const std::string& RecorderFrames() {
  static const std::string path = []() -> std::string {
    const auto source = std::filesystem::temp_directory_path() / "zolmar-bench-api.mpg";
    std::ifstream in(source, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return {};
    return ZolmarTest::RepeatedRecording(bytes, "zolmar-bench-psfile-recorder-1g.mpg");
  }();
  return path;
}

void BM_PsReadBlocks(benchmark::State& state) { ZolmarTest::RunRecordingRead(state, SmallFrames()); }
BENCHMARK(BM_PsReadBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PsFileParse(benchmark::State& state) { ZolmarTest::RunRecordingParse(state, kStreamTypePs, SmallFrames()); }
BENCHMARK(BM_PsFileParse)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PsReadBlocksLargeFrames(benchmark::State& state) { ZolmarTest::RunRecordingRead(state, LargeFrames()); }
BENCHMARK(BM_PsReadBlocksLargeFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PsFileParseLargeFrames(benchmark::State& state) {
  ZolmarTest::RunRecordingParse(state, kStreamTypePs, LargeFrames());
}
BENCHMARK(BM_PsFileParseLargeFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PsReadBlocksRecorderFrames(benchmark::State& state) {
  if (RecorderFrames().empty()) return state.SkipWithError(kNoRecorderFrames);
  ZolmarTest::RunRecordingRead(state, RecorderFrames());
}
BENCHMARK(BM_PsReadBlocksRecorderFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PsCopyRecorderFrames(benchmark::State& state) {
  if (RecorderFrames().empty()) return state.SkipWithError(kNoRecorderFrames);
  ZolmarTest::RunRecordingCopy(state, RecorderFrames());
}
BENCHMARK(BM_PsCopyRecorderFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PsLeastWalkRecorderFrames(benchmark::State& state) {
  if (RecorderFrames().empty()) return state.SkipWithError(kNoRecorderFrames);
  ZolmarTest::RunLeastWalk<ZolmarTest::LeastPsWalk>(state, RecorderFrames());
}
BENCHMARK(BM_PsLeastWalkRecorderFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PsFileParseRecorderFrames(benchmark::State& state) {
  if (RecorderFrames().empty()) return state.SkipWithError(kNoRecorderFrames);
  ZolmarTest::RunRecordingParse(state, kStreamTypePs, RecorderFrames());
}
BENCHMARK(BM_PsFileParseRecorderFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
