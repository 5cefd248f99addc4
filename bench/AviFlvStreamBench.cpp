// Throughput of the AVI and FLV stream parsers over about 100 MB of 64 KiB
// frames, fed in 1 MiB blocks and in 1400-byte network packets. AVI chunks
// are reported in place; FLV H.264 pictures are rebuilt in start-code form
// and copied once.
#include <benchmark/benchmark.h>

#include <vector>

#include "LogicData.h"
#include "ParserInterface.h"
#include "StreamAnalzyer/AVIStream/AVIStream.h"
#include "StreamAnalzyer/FLVStream/FlvStream.h"
#include "fixtures/StreamBench.h"

namespace {

using namespace Quenor::Zolmar;

constexpr size_t kFrames = 1500;
constexpr uint32_t kPayload = 65536;

void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutBE(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Movie chunks without headers, as a camera's AVI stream joined mid-way.
const std::vector<uint8_t>& AviStream() {
  static const std::vector<uint8_t> stream = [] {
    std::vector<uint8_t> s;
    for (size_t i = 0; i < kFrames; ++i) {
      s.insert(s.end(), {'0', '0', 'd', 'c'});
      PutLE32(s, kPayload);
      s.resize(s.size() + kPayload, static_cast<uint8_t>(0x80 | i));
    }
    return s;
  }();
  return stream;
}

// H.264 inter pictures of one length-prefixed unit each.
const std::vector<uint8_t>& FlvStream() {
  static const std::vector<uint8_t> stream = [] {
    std::vector<uint8_t> s;
    for (size_t i = 0; i < kFrames; ++i) {
      const uint32_t dataSize = 5 + 4 + kPayload;
      s.push_back(9);
      PutBE(s, dataSize, 3);
      PutBE(s, static_cast<uint32_t>(i * 40), 3);
      s.insert(s.end(), {0, 0, 0, 0});
      s.insert(s.end(), {0x27, 1, 0, 0, 0});
      PutBE(s, kPayload, 4);
      s.push_back(0x41);
      s.resize(s.size() + kPayload - 1, 0x5A);
      PutBE(s, dataSize + 11, 4);
    }
    return s;
  }();
  return stream;
}

template <class Parser>
void Run(benchmark::State& state, const std::vector<uint8_t>& stream) {
  Parser parser;
  CLogicData input;
  ZolmarTest::RunStreamBench(state, stream, parser, input);
}

void BM_AviParse(benchmark::State& state) { Run<CAVIStream>(state, AviStream()); }
void BM_FlvParse(benchmark::State& state) { Run<CFlvStream>(state, FlvStream()); }

BENCHMARK(BM_AviParse)->Arg(1 << 20)->Arg(1400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlvParse)->Arg(1 << 20)->Arg(1400)->Unit(benchmark::kMillisecond);

}  // namespace
