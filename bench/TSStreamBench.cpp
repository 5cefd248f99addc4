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
#include "fixtures/StreamBench.h"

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

void BM_TsParse(benchmark::State& state) {
  CTSStream parser;
  CLogicData input;
  ZolmarTest::RunStreamBench(state, Stream(), parser, input);
}

BENCHMARK(BM_TsParse)->Arg(1 << 20)->Arg(1316)->Unit(benchmark::kMillisecond);

}  // namespace
