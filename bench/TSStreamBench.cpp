// Throughput of the transport-stream parser over the committed H.264 + AAC
// sample joined 200 times (about 5.5 MB), fed in 1 MiB blocks and in
// 1316-byte datagrams (seven packets, as cameras send over UDP). Every
// packet goes through the PES rebuild, every picture through the H.264
// parser and one copy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "LogicData.h"
#include "ParserInterface.h"
#include "StreamAnalzyer/MPEG-2/TSStream.h"
#include "fixtures/StreamFeeder.h"

namespace {

using namespace Quenor::Zolmar;

const std::vector<uint8_t>& Stream() {
  static const std::vector<uint8_t> stream = [] {
    const std::vector<uint8_t> sample = ZolmarTest::ReadDataFile("ts/h264_aac.ts");
    std::vector<uint8_t> s;
    for (int i = 0; i < 200; ++i) s.insert(s.end(), sample.begin(), sample.end());
    return s;
  }();
  return stream;
}

class CountingSink : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo*, FrameExtInfo*) override {
    ++frames;
    return 0;
  }
  uint64_t frames = 0;
};

void BM_TsParse(benchmark::State& state) {
  const std::vector<uint8_t>& s = Stream();
  const size_t chunk = static_cast<size_t>(state.range(0));
  // One parser for the whole run: the steady state counts.
  CTSStream parser;
  CLogicData input;
  CountingSink sink;
  for (auto _ : state) {
    for (size_t at = 0; at < s.size(); at += chunk) {
      const size_t n = std::min(chunk, s.size() - at);
      input.InputData(s.data() + at, static_cast<uint32_t>(n));
      parser.ParseData(&input, &sink);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
  state.counters["frames"] = benchmark::Counter(static_cast<double>(sink.frames), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_TsParse)->Arg(1 << 20)->Arg(1316)->Unit(benchmark::kMillisecond);

}  // namespace
