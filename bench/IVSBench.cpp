// Blocks per second through ZM_ParseIVS for the two busiest layouts.
#include <benchmark/benchmark.h>

#include "fixtures/IVSBuilder.h"
#include "zolmar/zolmar.h"

namespace {

// Sums the record bytes through user, which has to point at a uint64_t as RunBlocks passes it.
int ZM_CALL CountRecords(uint32_t, void* records, uint32_t byteCount, void* user) {
  benchmark::DoNotOptimize(records);
  *static_cast<uint64_t*>(user) += byteCount;
  return 0;
}

// The block is a temporary of the caller, built once before the timed loop and alive until this
// returns.
void RunBlocks(benchmark::State& state, int32_t parseType, const ZolmarTest::Bytes& block) {
  uint64_t bytes = 0;
  for (auto _ : state) {
    const uint32_t status =
        ZM_ParseIVS(block.data(), static_cast<int32_t>(block.size()), parseType, CountRecords, &bytes);
    if (status != 0) state.SkipWithError("block refused");
  }
  state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // The byte rate counts the input block, not the record bytes summed by the callback.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}

void BM_IVSTrackEx200Objects(benchmark::State& state) { RunBlocks(state, 1, ZolmarTest::BuildIVSTrackExSample(200)); }
BENCHMARK(BM_IVSTrackEx200Objects);

// 10 groups of 20 make 200 objects, as many as in the benchmark above.
void BM_IVSGroups10x20Objects(benchmark::State& state) { RunBlocks(state, 2, ZolmarTest::BuildIVSGroupSample(10, 20)); }
BENCHMARK(BM_IVSGroups10x20Objects);

}  // namespace
