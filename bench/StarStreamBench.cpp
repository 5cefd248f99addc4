// Throughput of Star containers over 200 MB, fed in 1 MiB blocks and in
// 1400-byte network packets, beside memcpy of the same bytes: blocks of
// sixteen 64 KiB H.264 pictures, reported where they lie in the input, and
// the same pictures as Hik private frames, whose body the Hik parser finds.
#include <benchmark/benchmark.h>

#include <vector>

#include "LogicData.h"
#include "StreamAnalzyer/Company/StarStream.h"
#include "fixtures/StarBuilder.h"
#include "fixtures/StreamBench.h"

namespace {

using namespace Quenor::Zolmar;
namespace Star = ZolmarTest::Star;

constexpr size_t kStreamBytes = 200u * 1000 * 1000;
constexpr size_t kPictureBytes = 65536;
constexpr uint32_t kPicturesPerBlock = 16;

ZolmarTest::Vendor::Picture BigPicture() {
  ZolmarTest::Vendor::Picture picture = ZolmarTest::Vendor::SamplePictures("h264/still_176x144.h264")[0];
  picture.bytes.resize(kPictureBytes, 0x5A);
  return picture;
}

Star::Bytes Repeat(const char* tag, bool hik) {
  const ZolmarTest::Vendor::Picture picture = BigPicture();
  Star::Block block;
  for (uint32_t i = 0; i < kPicturesPerBlock; ++i) {
    block.entries.push_back(
        Star::VideoEntry(picture, tag, i * 40, hik ? Star::HikPrivateFrame(picture) : picture.bytes));
  }
  const Star::Bytes one = Star::Container({block}).stream;
  Star::Bytes stream;
  stream.reserve(kStreamBytes + one.size());
  while (stream.size() < kStreamBytes) stream.insert(stream.end(), one.begin(), one.end());
  return stream;
}

const Star::Bytes& Plain() {
  static const Star::Bytes stream = Repeat("H264", false);
  return stream;
}

const Star::Bytes& Hik() {
  static const Star::Bytes stream = Repeat("HKH4", true);
  return stream;
}

void Parse(benchmark::State& state, const Star::Bytes& stream) {
  CStarStream parser;
  CLogicData input;
  ZolmarTest::RunStreamBench(state, stream, parser, input);
}

void BM_StarMemcpy(benchmark::State& state) { ZolmarTest::RunMemcpyBench(state, Plain()); }
void BM_StarParse(benchmark::State& state) { Parse(state, Plain()); }
void BM_StarHikPrivateParse(benchmark::State& state) { Parse(state, Hik()); }

BENCHMARK(BM_StarMemcpy)->Arg(1 << 20)->Arg(1400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StarParse)->Arg(1 << 20)->Arg(1400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StarHikPrivateParse)->Arg(1 << 20)->Arg(1400)->Unit(benchmark::kMillisecond);

}  // namespace
