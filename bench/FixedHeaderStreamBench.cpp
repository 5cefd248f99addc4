// Throughput of a fixed-header vendor parser (DVR) over 200 MB of frames
// with 64 KiB pictures, fed as a host would: in 1 MiB blocks and in
// 1400-byte network packets, beside memcpy of the same bytes in the same
// run. Frames inside the host's block are reported in place; a frame split
// across blocks is copied once (the "copied" counter: bytes copied by the
// input buffer per byte fed).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "LogicBuffer.h"
#include "LogicData.h"
#include "StreamAnalzyer/Company/FixedHeaderStreams.h"
#include "fixtures/FixedHeaderBuilder.h"
#include "fixtures/StreamBench.h"

namespace {

using namespace Quenor::Zolmar;
using namespace ZolmarTest::Vendor;

constexpr size_t kPicture = 65536;

const std::vector<uint8_t>& Stream() {
  static const std::vector<uint8_t> stream = [] {
    // A real picture, its slice data padded out to 64 KiB.
    static Picture picture = SamplePictures("h264/still_176x144.h264")[0];
    picture.bytes.resize(kPicture, 0x5A);
    std::vector<Unit> units(200u * 1000 * 1000 / (kPicture + 16));
    for (Unit& u : units) u.picture = &picture;
    return Build(Format::Dvr, units).stream;
  }();
  return stream;
}

void BM_Memcpy(benchmark::State& state) { ZolmarTest::RunMemcpyBench(state, Stream()); }

void BM_DvrParse(benchmark::State& state) {
  CDvrStream parser;
  ZolmarTest::RunCopyCountingStreamBench(state, Stream(), parser);
}

BENCHMARK(BM_Memcpy)->Arg(1 << 20)->Arg(1400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DvrParse)->Arg(1 << 20)->Arg(1400)->Unit(benchmark::kMillisecond);

}  // namespace
