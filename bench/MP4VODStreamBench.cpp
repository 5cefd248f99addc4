// The MP4 chunk stream in steady state: the moov is parsed once, then the
// media of an ffmpeg sample (H.264 + AAC, faststart) is fed again and again,
// each pass starting afresh at the first key frame as a seek back to the
// start does. Media chunks carry 1 MiB (the whole media in one chunk),
// 1400 bytes (one network packet) or 168 bytes (188-byte chunks, header
// included) of payload. Beside each, memcpy of the
// same payload bytes in chunks of the same sizes, in the same run: the
// parser copies every frame byte once into its own store.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "LogicData.h"
#include "StreamAnalzyer/MP4VOD/MP4VODStream.h"
#include "fixtures/MP4Chunks.h"
#include "fixtures/StreamBench.h"
#include "fixtures/StreamFeeder.h"

namespace {

using namespace Quenor::Zolmar;
using namespace ZolmarTest;

std::vector<ChunkBytes> Chunks(size_t payload) {
  return WrapMP4Chunks(ReadDataFile("mp4/h264_aac_faststart.mp4"), 1, payload);
}

int64_t MediaBytes(const std::vector<ChunkBytes>& chunks) {
  int64_t bytes = 0;
  for (size_t i = 1; i < chunks.size(); ++i) bytes += static_cast<int64_t>(chunks[i].size() - 20);
  return bytes;
}

void BM_MP4VODStream(benchmark::State& state) {
  const std::vector<ChunkBytes> chunks = Chunks(static_cast<size_t>(state.range(0)));
  CMP4VODStream parser;
  CLogicData input;
  CCountingSink sink;
  input.InputData(chunks[0].data(), static_cast<uint32_t>(chunks[0].size()));
  if (parser.ParseData(&input, &sink) != 0) state.SkipWithError("moov refused");
  for (auto _ : state) {
    for (size_t i = 1; i < chunks.size(); ++i) {
      input.InputData(chunks[i].data(), static_cast<uint32_t>(chunks[i].size()));
      parser.ParseData(&input, &sink);
    }
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(state.iterations() * MediaBytes(chunks));
  state.counters["frames"] = benchmark::Counter(static_cast<double>(sink.frames), benchmark::Counter::kIsRate);
}

void BM_MemcpyOfTheChunks(benchmark::State& state) {
  const std::vector<ChunkBytes> chunks = Chunks(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> store(static_cast<size_t>(MediaBytes(chunks)));
  for (auto _ : state) {
    size_t at = 0;
    for (size_t i = 1; i < chunks.size(); ++i) {
      std::memcpy(store.data() + at, chunks[i].data() + 20, chunks[i].size() - 20);
      at += chunks[i].size() - 20;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * MediaBytes(chunks));
}

BENCHMARK(BM_MP4VODStream)->Arg(1 << 20)->Arg(1400)->Arg(168);
BENCHMARK(BM_MemcpyOfTheChunks)->Arg(1 << 20)->Arg(1400)->Arg(168);

}  // namespace
