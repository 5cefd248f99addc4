// The generic scan of the stream parser base against memchr over the same
// 64 MiB: one sync code per 64 KiB frame, random payload, a subclass that
// does nothing but accept its code. Compare the bytes-per-second figures
// of one run; the scan should stay within a small factor of memchr.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "LogicData.h"
#include "StreamAnalzyer/StreamParseBase.h"

namespace Quenor::Zolmar {
namespace {

constexpr size_t kStreamSize = 64u << 20;
constexpr size_t kFrameSize = 64u << 10;
constexpr uint32_t kSync = 0x514E4156;  // "QNAV"
constexpr uint32_t kLowerSync = 0x716E6176;  // "qnav"

const std::vector<uint8_t>& Stream() {
  static const std::vector<uint8_t> stream = [] {
    std::vector<uint8_t> bytes(kStreamSize);
    std::mt19937_64 random(42);
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const uint64_t word = random();
      std::memcpy(&bytes[i], &word, 8);
    }
    // No sync code inside a payload, so that every frame is 64 KiB.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
      if (bytes[i] == 'Q' && bytes[i + 1] == 'N' && bytes[i + 2] == 'A' && bytes[i + 3] == 'V') bytes[i] = 'q';
    }
    for (size_t at = 0; at + 4 <= bytes.size(); at += kFrameSize) std::memcpy(&bytes[at], "QNAV", 4);
    return bytes;
  }();
  return stream;
}

// endSearch: the frame is cut at the next sync code by the base's end
// search; otherwise it is reported as its 4-byte header and the sync scan
// walks the payload. twoCodes: a second accepted code (never present), as
// formats with an upper- and a lower-case magic have, which takes the
// scanner off its single-byte memchr path.
class CTrivialStream : public CStreamParseBase {
 public:
  CTrivialStream(bool endSearch, bool twoCodes) : m_bEndSearch(endSearch) {
    if (twoCodes) {
      SetSyncPatterns({{0xFFFFFFFF, kSync}, {0xFFFFFFFF, kLowerSync}});
      SetEndPatterns({{0xFFFFFFFF, kSync}, {0xFFFFFFFF, kLowerSync}});
    } else {
      SetSyncPatterns({{0xFFFFFFFF, kSync}});
      SetEndPatterns({{0xFFFFFFFF, kSync}});
    }
  }
  uint32_t GetStreamType() override { return 8; }
  bool IsSyncCode(uint32_t code) override { return code == kSync; }
  bool BuildFrame(CLogicData*, uint32_t, FrameInfo* frame, FrameExtInfo*) override {
    frame->framedatalen = 4;
    if (m_bEndSearch) frame->valid = PARSE_STATUS_SEARCH_END;
    return true;
  }
  void CheckFrame(CLogicData*, uint32_t, FrameInfo*, FrameExtInfo*) override {}
  bool IsFrameEndCode(uint32_t code) override { return code == kSync; }

 private:
  bool m_bEndSearch;
};

class CCountingSink : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo*, FrameExtInfo*) override {
    ++frames;
    return 0;
  }
  size_t frames = 0;
};

void BM_Memchr(benchmark::State& state) {
  const std::vector<uint8_t>& stream = Stream();
  for (auto _ : state) {
    size_t hits = 0;
    const uint8_t* p = stream.data();
    const uint8_t* end = p + stream.size();
    while ((p = static_cast<const uint8_t*>(std::memchr(p, 'Q', static_cast<size_t>(end - p)))) != nullptr) {
      ++hits;
      ++p;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_Memchr)->Unit(benchmark::kMillisecond);

void BM_BaseScan(benchmark::State& state) {
  const std::vector<uint8_t>& stream = Stream();
  const bool endSearch = state.range(0) != 0;
  const size_t chunk = static_cast<size_t>(state.range(1));
  const bool twoCodes = state.range(2) != 0;
  size_t frames = 0;
  for (auto _ : state) {
    CTrivialStream parser(endSearch, twoCodes);
    CLogicData input;
    CCountingSink sink;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      input.InputData(stream.data() + at, static_cast<uint32_t>(std::min(chunk, stream.size() - at)));
      parser.ParseData(&input, &sink);
    }
    frames = sink.frames;
  }
  if (frames + 1 < kStreamSize / kFrameSize) state.SkipWithError("frames lost");
  state.counters["frames"] = static_cast<double>(frames);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
// {end search, chunk size, two codes}: the whole stream at once, and 1 MiB
// blocks as the file parsers feed it.
BENCHMARK(BM_BaseScan)
    ->ArgNames({"endsearch", "chunk", "twocodes"})
    ->Args({0, static_cast<int64_t>(kStreamSize), 0})
    ->Args({1, static_cast<int64_t>(kStreamSize), 0})
    ->Args({0, 1 << 20, 0})
    ->Args({1, 1 << 20, 0})
    ->Args({0, 1 << 20, 1})
    ->Args({1, 1 << 20, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Quenor::Zolmar
