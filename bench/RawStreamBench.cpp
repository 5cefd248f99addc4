// The raw video parsers over a committed sample repeated to 8 MiB, fed in
// chunks of several sizes. The bytes-per-second figures of one parser
// should not fall with the chunk size beyond the cost of the calls: a
// frame cut by a scan of its own is never scanned twice.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "LogicData.h"
#include "StreamAnalzyer/RawStream/RawH264Stream.h"
#include "StreamAnalzyer/RawStream/RawH265Stream.h"
#include "StreamAnalzyer/RawStream/RawMPEG2Stream.h"
#include "StreamAnalzyer/RawStream/RawMPEG4Stream.h"
#include "fixtures/TestData.h"

namespace Quenor::Zolmar {
namespace {

constexpr size_t kStreamSize = 8u << 20;

std::vector<uint8_t> Repeated(const std::string& sample) {
  std::ifstream in(ZolmarTest::DataPath(sample), std::ios::binary);
  const std::vector<uint8_t> one((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> stream;
  while (!one.empty() && stream.size() < kStreamSize) stream.insert(stream.end(), one.begin(), one.end());
  return stream;
}

class CCountingSink : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo*, FrameExtInfo*) override {
    ++frames;
    return 0;
  }
  size_t frames = 0;
};

template <class Parser>
void BM_Raw(benchmark::State& state, const char* sample) {
  static const std::vector<uint8_t> stream = Repeated(sample);
  const size_t chunk = static_cast<size_t>(state.range(0));
  size_t frames = 0;
  for (auto _ : state) {
    Parser parser;
    CLogicData input;
    CCountingSink sink;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      const size_t n = std::min(chunk, stream.size() - at);
      input.InputData(stream.data() + at, static_cast<uint32_t>(n));
      parser.ParseData(&input, &sink);
    }
    frames = sink.frames;
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_RawH264(benchmark::State& state) { BM_Raw<CRawH264Stream>(state, "judge/h264.264"); }
void BM_RawH265(benchmark::State& state) { BM_Raw<CRawH265Stream>(state, "judge/h265.265"); }
void BM_RawMPEG2(benchmark::State& state) { BM_Raw<CRawMPEG2Stream>(state, "judge/mpeg2.m2v"); }
void BM_RawMPEG4(benchmark::State& state) { BM_Raw<CRawMPEG4Stream>(state, "judge/mpeg4.m4v"); }

BENCHMARK(BM_RawH264)->Arg(188)->Arg(4096)->Arg(65536);
BENCHMARK(BM_RawH265)->Arg(188)->Arg(4096)->Arg(65536);
BENCHMARK(BM_RawMPEG2)->Arg(188)->Arg(4096)->Arg(65536);
BENCHMARK(BM_RawMPEG4)->Arg(188)->Arg(4096)->Arg(65536);

}  // namespace
}  // namespace Quenor::Zolmar
