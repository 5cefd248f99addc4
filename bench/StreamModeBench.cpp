// Stream mode as a host drives it: ZM_ParseData with a block, then
// ZM_GetOneFrame until the queue is empty, over a stream of the maker's
// format with small frames (about 200 bytes each, one I frame in 25). Beside
// it, in the same run, the maker-frame parser alone over the same blocks with
// a sink that only counts: the difference is what the handle table, the
// analyzer's queue and the public record cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "LogicData.h"
#include "ParserInterface.h"
#include "StreamAnalzyer/Maker/QNAVStream.h"
#include "fixtures/QNAVBuilder.h"
#include "zolmar/zolmar.h"

namespace {

using namespace Quenor::Zolmar;

constexpr uint32_t kFrames = 50000;
constexpr uint32_t kPayload = 168;  // with header, trailer and tags: about 200 bytes

const std::vector<uint8_t>& Stream() {
  static const std::vector<uint8_t> stream = ZolmarTest::QNAV::PlainVideoStream(kFrames, kPayload);
  return stream;
}

class CountingSink : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo* frame, FrameExtInfo*) override {
    bytes += frame->framedatalen;
    ++frames;
    return 0;
  }
  uint64_t bytes = 0;
  uint64_t frames = 0;
};

void Report(benchmark::State& state, uint64_t frames) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Stream().size()));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}

void BM_ParserAlone(benchmark::State& state) {
  const std::vector<uint8_t>& s = Stream();
  const size_t chunk = static_cast<size_t>(state.range(0));
  CQNAVStream parser;
  CLogicData input;
  CountingSink sink;
  for (auto _ : state) {
    for (size_t at = 0; at < s.size(); at += chunk) {
      const size_t n = std::min(chunk, s.size() - at);
      input.InputData(s.data() + at, static_cast<uint32_t>(n));
      parser.ParseData(&input, &sink);
    }
    benchmark::DoNotOptimize(sink.bytes);
  }
  Report(state, sink.frames);
}

void BM_StreamMode(benchmark::State& state) {
  const std::vector<uint8_t>& s = Stream();
  const size_t chunk = static_cast<size_t>(state.range(0));
  // One handle for the whole run: a channel is parsed for hours, so the
  // steady state counts, not the first growth of the queue.
  ZM_HANDLE handle = ZM_CreateZolmarEx(8, 512000);
  uint64_t frames = 0;
  uint64_t bytes = 0;
  ZM_FrameInfo frame;
  for (auto _ : state) {
    for (size_t at = 0; at < s.size(); at += chunk) {
      const size_t n = std::min(chunk, s.size() - at);
      ZM_ParseData(handle, s.data() + at, static_cast<uint32_t>(n));
      while (ZM_GetOneFrame(handle, &frame) == 0) {
        bytes += frame.framedatalen;
        ++frames;
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
  ZM_Destroy(handle);
  Report(state, frames);
}

BENCHMARK(BM_ParserAlone)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamMode)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace
