// Throughput of two vendor formats over 200 MB of 64 KiB H.264 pictures,
// fed in 1 MiB blocks and in 1400-byte network packets, beside memcpy of the
// same bytes in the same run: H3c, whose pictures come in packets that are
// gathered into one copy, and Liyuan, whose length-prefixed units are
// rebuilt into Annex B form behind a copy of the frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "LogicData.h"
#include "StreamAnalzyer/Company/H3cStream.h"
#include "StreamAnalzyer/Company/LiyuanStream.h"
#include "fixtures/StreamBench.h"
#include "fixtures/VendorPacketStreams.h"

namespace {

using namespace Quenor::Zolmar;
namespace Vendor = ZolmarTest::VendorPackets;

constexpr size_t kStreamBytes = 200u * 1000 * 1000;
constexpr size_t kSliceBytes = 65536;

// The sample's first picture with its slice grown to 64 KiB of filler.
Vendor::Picture BigPicture() {
  Vendor::Picture picture = Vendor::SamplePictures("h264/still_176x144")[0];
  Vendor::Bytes au;
  for (const Vendor::Bytes& unit : Vendor::NalUnits(picture.units)) {
    Vendor::Append(au, {0, 0, 0, 1});
    Vendor::Append(au, unit);
    if ((unit[0] & 0x1F) == 5) au.resize(au.size() + kSliceBytes - unit.size(), 0x5A);
  }
  picture.units = au;
  return picture;
}

template <class MakeOne>
Vendor::Bytes Repeat(MakeOne make) {
  const Vendor::Bytes one = make();
  Vendor::Bytes stream;
  stream.reserve(kStreamBytes + one.size());
  while (stream.size() < kStreamBytes) Vendor::Append(stream, one);
  return stream;
}

const Vendor::Bytes& H3c() {
  static const Vendor::Bytes stream = Repeat([] { return Vendor::H3cStream({BigPicture()}, {}, 1400); });
  return stream;
}

const Vendor::Bytes& Liyuan() {
  static const Vendor::Bytes stream =
      Repeat([] { return Vendor::LiyuanFrame('@', 1, 25, Vendor::LiyuanCountedBody(BigPicture().units)); });
  return stream;
}

template <class Parser>
void Parse(benchmark::State& state, const Vendor::Bytes& stream) {
  Parser parser;
  CLogicData input;
  ZolmarTest::RunStreamBench(state, stream, parser, input);
}

void BM_H3cMemcpy(benchmark::State& state) { ZolmarTest::RunMemcpyBench(state, H3c()); }
void BM_H3cParse(benchmark::State& state) { Parse<CH3cStream>(state, H3c()); }
void BM_LiyuanMemcpy(benchmark::State& state) { ZolmarTest::RunMemcpyBench(state, Liyuan()); }
void BM_LiyuanParse(benchmark::State& state) { Parse<CLiyuanStream>(state, Liyuan()); }

BENCHMARK(BM_H3cMemcpy)->Arg(1 << 20)->Arg(1400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_H3cParse)->Arg(1 << 20)->Arg(1400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiyuanMemcpy)->Arg(1 << 20)->Arg(1400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiyuanParse)->Arg(1 << 20)->Arg(1400)->Unit(benchmark::kMillisecond);

}  // namespace
