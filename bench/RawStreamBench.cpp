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

#include "StreamAnalzyer/RawStream/RawH264Stream.h"
#include "StreamAnalzyer/RawStream/RawH265Stream.h"
#include "StreamAnalzyer/RawStream/RawMPEG2Stream.h"
#include "StreamAnalzyer/RawStream/RawMPEG4Stream.h"
#include "fixtures/StreamBench.h"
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

template <class Parser>
void BM_Raw(benchmark::State& state, const char* sample) {
  static const std::vector<uint8_t> stream = Repeated(sample);
  ZolmarTest::RunFreshParserBench<Parser>(state, stream);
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
