// Input buffer throughput: a 64 MiB stream fed through CLogicData in small
// (1316-byte) and large (1 MiB) chunks, with a consumer that scans the new
// bytes for start codes and consumes everything but a trailing partial frame
// of 100 KiB each cycle. Reports the bytes the buffer copied per input byte.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "LogicBuffer.h"
#include "LogicData.h"

namespace {

using Quenor::Zolmar::CLogicBuffer;
using Quenor::Zolmar::CLogicData;

constexpr size_t kStreamSize = 64u << 20;
constexpr uint32_t kPartialFrame = 100 * 1024;

const std::vector<uint8_t>& Stream() {
  static const std::vector<uint8_t> stream = [] {
    std::vector<uint8_t> bytes(kStreamSize);
    std::mt19937 random(1316);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
  }();
  return stream;
}

// Counts 00 00 01 in the bytes of [from, GetSize()), run by run. A start code
// across a run boundary is missed, as it would be re-checked by a parser
// through GetData; it does not matter for the measurement.
uint64_t ScanStartCodes(CLogicData& data, uint32_t from) {
  uint64_t found = 0;
  uint32_t len = 0;
  for (uint32_t pos = from; const uint8_t* run = data.GetSpan(static_cast<int32_t>(pos), &len); pos += len) {
    const uint8_t* end = run + len;
    for (const uint8_t* p = run + 2; p < end;) {
      const void* hit = std::memchr(p, 1, static_cast<size_t>(end - p));
      if (hit == nullptr) break;
      const uint8_t* one = static_cast<const uint8_t*>(hit);
      if (one[-1] == 0 && one[-2] == 0) ++found;
      p = one + 1;
    }
  }
  return found;
}

// Feeds the whole stream once; returns the start codes seen and adds the
// bytes the buffer copied to *copied.
uint64_t FeedOnce(uint32_t chunk, uint64_t* copied) {
  const std::vector<uint8_t>& stream = Stream();
  CLogicData data;
  uint32_t scanned = 0;  // bytes of the current view already scanned
  uint64_t codes = 0;
  for (size_t at = 0; at < stream.size(); at += chunk) {
    uint32_t len = static_cast<uint32_t>(std::min<size_t>(chunk, stream.size() - at));
    if (data.InputData(stream.data() + at, len) != 0) return 0;
    codes += ScanStartCodes(data, scanned);
    uint32_t size = data.GetSize();
    uint32_t keep = size < kPartialFrame ? size : kPartialFrame;
    data.Consume(static_cast<int32_t>(size - keep));
    scanned = keep;
  }
  *copied += static_cast<CLogicBuffer*>(data.GetBuffer())->GetCopiedBytes();
  return codes;
}

void FeedStream(benchmark::State& state) {
  const uint32_t chunk = static_cast<uint32_t>(state.range(0));
  uint64_t copied = 0;
  uint64_t input = 0;
  Stream();  // made once, outside the timing
  for (auto _ : state) {
    benchmark::DoNotOptimize(FeedOnce(chunk, &copied));
    input += kStreamSize;
  }
  state.SetBytesProcessed(static_cast<int64_t>(input));
  state.counters["copied_per_input_byte"] = static_cast<double>(copied) / static_cast<double>(input);
}

// Small chunks against large ones, run alternately so that both see the
// same machine load; the ratio of the best times of each.
void SmallToLargeChunkTime(benchmark::State& state) {
  double best[2] = {1e30, 1e30};
  const uint32_t chunks[2] = {1316, 1u << 20};
  uint64_t copied = 0;
  Stream();
  for (auto _ : state) {
    for (int i = 0; i < 2; ++i) {
      auto begin = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(FeedOnce(chunks[i], &copied));
      std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
      best[i] = std::min(best[i], took.count());
    }
  }
  state.counters["time_ratio_1316_to_1MiB"] = best[0] / best[1];
}

BENCHMARK(FeedStream)->Arg(1316)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(SmallToLargeChunkTime)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
