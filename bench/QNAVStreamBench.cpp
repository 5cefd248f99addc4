// Throughput of the maker-frame parser over 200 MB of plain video frames
// with 64 KiB payloads, fed as a host would: in 1 MiB blocks and in
// 1400-byte network packets, beside memcpy of the same bytes in the same
// run. Frames inside the host's block are reported in place; a frame split
// across blocks is copied once (the "copied" counter: bytes copied by the
// input buffer per byte fed). Last, the walk over the extension tags of one
// key frame, the per-frame cost that small audio frames feel most.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "LogicBuffer.h"
#include "LogicData.h"
#include "FrameInfo.h"
#include "LinkedBuffer.h"
#include "ParserInterface.h"
#include "StreamAnalzyer/Maker/QNAVFrameFormat.h"
#include "StreamAnalzyer/Maker/QNAVStream.h"
#include "fixtures/QNAVBuilder.h"
#include "fixtures/StreamBench.h"

namespace {

using namespace Quenor::Zolmar;

const std::vector<uint8_t>& Stream() {
  static const std::vector<uint8_t> stream = ZolmarTest::QNAV::PlainVideoStream(200u * 1000 * 1000 / 65576, 65536);
  return stream;
}

void BM_Memcpy(benchmark::State& state) { ZolmarTest::RunMemcpyBench(state, Stream()); }

void BM_QNAVParse(benchmark::State& state) {
  CQNAVStream parser;
  ZolmarTest::RunCopyCountingStreamBench(state, Stream(), parser);
}

// Size, codec and rate, layer, data check, key-ring encryption, milliseconds
// and sequence delta: the tags a camera's key frame carries.
std::vector<uint8_t> KeyFrameTags() {
  const std::vector<std::vector<uint8_t>> tags = {
      {0x82, 0, 0, 0, 0x80, 7, 0x38, 4}, {0x81, 0, 12, 25}, {0x8A, 0, 12, 0, 25, 0, 1, 0},
      {0x94, 2, 1, 0},                   {0x88, 1, 2, 3, 4, 0, 0, 2}, {0xA0, 0, 5, 0},
      {0xB2, 4, 1, 0}};
  std::vector<uint8_t> area;
  for (const auto& tag : tags) area.insert(area.end(), tag.begin(), tag.end());
  std::vector<uint8_t> b5(43, 0);
  b5[0] = 0xB5;
  b5[1] = 43;
  b5[2] = 1;
  area.insert(area.end(), b5.begin(), b5.end());
  return area;
}

void BM_QNAVTagWalk(benchmark::State& state) {
  const std::vector<uint8_t> area = KeyFrameTags();
  FrameInfo info{};
  FrameExtInfo ext{};
  QNAV::TagScan scan{};
  CLinkedBuffer store;
  for (auto _ : state) {
    QNAV::ParseExtTags(area.data(), static_cast<uint32_t>(area.size()), &info, &ext, &scan, &store, false);
    benchmark::DoNotOptimize(info);
    benchmark::DoNotOptimize(scan);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_Memcpy)->Arg(1 << 20)->Arg(1400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QNAVParse)->Arg(1 << 20)->Arg(1400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QNAVTagWalk);

}  // namespace
