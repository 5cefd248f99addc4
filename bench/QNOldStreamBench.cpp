// The maker's older layouts before their layout is known: five HB packet
// codes, then 80 KB of audio frames, a fresh parser for each stream, fed in
// blocks of the argument. The data from the first packet code is kept while
// a sixth may still make the HB parser; the figure shows that the blocks
// cost their own bytes and not those kept before them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "StreamAnalzyer/Maker/QNOldStream.h"
#include "fixtures/QNOldBuilder.h"
#include "fixtures/StreamBench.h"

namespace {

using namespace Quenor::Zolmar;
namespace Old = ZolmarTest::Old;

const Old::Bytes& HeldAudio() {
  static const Old::Bytes stream = [] {
    Old::Bytes out;
    for (uint32_t seq = 0; seq < 5; ++seq) Old::Put(out, Old::HBPacket(25, 320, 240, 0, seq, {}));
    for (size_t n = 0; out.size() < 80 * 1024; ++n) {
      Old::Put(out, Old::AudioFrame(true, 14, 9, Old::G711Samples((n * 200) % 4000, 200)));
    }
    Old::Put(out, {0x00, 0x00, 0x01, 0xF0});
    return out;
  }();
  return stream;
}

void BM_QNOldHeldAudio(benchmark::State& state) {
  ZolmarTest::RunFreshParserBench<CQNOldStream>(state, HeldAudio());
}

BENCHMARK(BM_QNOldHeldAudio)->Arg(7)->Arg(188)->Arg(1400)->Unit(benchmark::kMillisecond);

}  // namespace
