// Throughput of the program-stream parser over about 100 MB of H.264
// pictures of 64 KiB, each in eight PES packets of a pack each (as cameras
// write them), fed in 1 MiB blocks and in 1400-byte network packets. Every
// payload is copied into the frame combiner once and the picture once more
// for the host.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "LogicData.h"
#include "ParserInterface.h"
#include "StreamAnalzyer/MPEG-2/PSStream.h"
#include "fixtures/StreamBench.h"

namespace {

using namespace Quenor::Zolmar;

constexpr size_t kPictures = 1500;
constexpr size_t kPesPerPicture = 8;
constexpr uint32_t kPesPayload = 8192;

void Append(std::vector<uint8_t>& s, std::initializer_list<uint8_t> bytes) { s.insert(s.end(), bytes); }

void PackHeader(std::vector<uint8_t>& s) {
  Append(s, {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8});
}

const std::vector<uint8_t>& Stream() {
  static const std::vector<uint8_t> stream = [] {
    std::vector<uint8_t> s;
    // Reserved up front: gcc 12 at -O3 misreads the growth of a vector
    // that small inserts start from as an overflow.
    s.reserve(kPictures * kPesPerPicture * (kPesPayload + 64) + 64);
    PackHeader(s);
    // Stream map: H.264 on stream id 0xE0.
    Append(s, {0x00, 0x00, 0x01, 0xBC, 0x00, 0x0E, 0xE0, 0xFF, 0x00, 0x00, 0x00, 0x04, 0x1B, 0xE0, 0x00, 0x00,
               0, 0, 0, 0});
    for (size_t i = 0; i < kPictures; ++i) {
      for (size_t k = 0; k < kPesPerPicture; ++k) {
        PackHeader(s);
        const uint32_t length = 3 + (k == 0 ? 5 : 0) + kPesPayload;
        Append(s, {0x00, 0x00, 0x01, 0xE0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x88});
        if (k == 0) {
          const uint32_t pts = static_cast<uint32_t>((i + 1) * 3600);
          Append(s, {0x80, 0x05, static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)), static_cast<uint8_t>(pts >> 22),
                     static_cast<uint8_t>(0x01 | ((pts >> 14) & 0xFE)), static_cast<uint8_t>(pts >> 7),
                     static_cast<uint8_t>(0x01 | ((pts << 1) & 0xFE))});
          // A P slice with first_mb_in_slice 0 begins the picture.
          Append(s, {0x00, 0x00, 0x00, 0x01, 0x41, 0x9A, static_cast<uint8_t>((i & 15) << 4)});
          s.resize(s.size() + kPesPayload - 7, 0x5A);
        } else {
          Append(s, {0x00, 0x00});
          s.resize(s.size() + kPesPayload, 0x5A);
        }
      }
    }
    PackHeader(s);
    return s;
  }();
  return stream;
}

void BM_PsParse(benchmark::State& state) {
  CPSStream parser;
  CLogicData input;
  ZolmarTest::RunStreamBench(state, Stream(), parser, input);
}

BENCHMARK(BM_PsParse)->Arg(1 << 20)->Arg(1400)->Unit(benchmark::kMillisecond);

// H.264 PES packets of 200 bytes in which no slice ever begins a picture:
// the combiner gathers them all, and each payload may look only at what is
// new. The figure per byte must not grow with the stream.
std::vector<uint8_t> SlicelessStream(size_t bytes) {
  std::vector<uint8_t> s;
  s.reserve(bytes + 4096);
  PackHeader(s);
  Append(s, {0x00, 0x00, 0x01, 0xBC, 0x00, 0x0E, 0xE0, 0xFF, 0x00, 0x00, 0x00, 0x04, 0x1B, 0xE0, 0x00, 0x00,
             0, 0, 0, 0});
  constexpr uint32_t kPayload = 200;
  while (s.size() < bytes) {
    PackHeader(s);
    Append(s, {0x00, 0x00, 0x01, 0xE0, 0x00, static_cast<uint8_t>(3 + kPayload), 0x88, 0x00, 0x00});
    // An SEI unit, then bytes with no start code.
    Append(s, {0x00, 0x00, 0x00, 0x01, 0x06});
    s.resize(s.size() + kPayload - 5, 0x5A);
  }
  PackHeader(s);
  return s;
}

void BM_PsSlicelessPes(benchmark::State& state) {
  const std::vector<uint8_t> stream = SlicelessStream(static_cast<size_t>(state.range(0)));
  ZolmarTest::CCountingSink sink;
  for (auto _ : state) {
    CPSStream parser;
    CLogicData input;
    for (size_t at = 0; at < stream.size(); at += 4096) {
      const size_t n = std::min<size_t>(4096, stream.size() - at);
      input.InputData(stream.data() + at, static_cast<uint32_t>(n));
      parser.ParseData(&input, &sink);
    }
    parser.FlushBuffer(&input, &sink);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

BENCHMARK(BM_PsSlicelessPes)->Arg(800000)->Arg(3200000)->Unit(benchmark::kMillisecond);

}  // namespace
