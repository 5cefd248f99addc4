// Access units per second through the H.264 and H.265 parsers, beside a plain
// byte loop that only counts start codes over the same bytes: the parsers
// read headers only, so they should stay close to the scan.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ESParse/H264ESParser.h"
#include "ESParse/H265ESParser.h"
#include "FrameInfo.h"
#include "fixtures/TestData.h"

namespace {

using namespace Quenor::Zolmar;

// The access units of a committed sample, cut at its delimiters and repeated
// until the run holds some thousand of them in one contiguous buffer.
struct AccessUnits {
  // Units hold offsets rather than pointers because bytes is still growing, and may move, while
  // Load fills it.
  std::vector<uint8_t> bytes;
  std::vector<std::pair<size_t, size_t>> units;  // offset, length
};

// Cuts run from one access unit delimiter to the next, so bytes ahead of the first delimiter are
// left out of every unit.
AccessUnits Load(const std::string& name, bool hevc) {
  std::ifstream in(ZolmarTest::DataPath(name), std::ios::binary);
  const std::vector<uint8_t> sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<size_t> cuts;
  for (size_t i = 0; i + 4 < sample.size(); ++i) {
    if (sample[i] == 0 && sample[i + 1] == 0 && sample[i + 2] == 1) {
      const uint8_t h = sample[i + 3];
      // The unit type sits in different bits of the first header byte: 0x46 gives (0x46 >> 1) &
      // 0x3F = 35 for H.265, 0x09 gives 0x09 & 0x1F = 9 for H.264.
      if (hevc ? ((h >> 1) & 0x3F) == 35 : (h & 0x1F) == 9) {
        // A zero ahead of 00 00 01 makes it a four-byte start code; the cut steps back so that
        // this zero goes to the unit it opens and not to the end of the one before.
        cuts.push_back(i > 0 && sample[i - 1] == 0 ? i - 1 : i);
      }
    }
  }
  // The closing cut ends the last unit: n delimiters give n + 1 cuts and n units.
  cuts.push_back(sample.size());
  AccessUnits out;
  // Whole passes are appended, so the count may end above 3000: a sample of 400 units is taken 8
  // times for 3200. Without a delimiter only the closing cut exists, and the second condition
  // keeps the loop from running for ever.
  while (out.units.size() < 3000 && cuts.size() > 1) {
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
      const size_t at = out.bytes.size();
      const size_t length = cuts[i + 1] - cuts[i];
      out.units.emplace_back(at, length);
      out.bytes.resize(at + length);
      std::memcpy(out.bytes.data() + at, sample.data() + cuts[i], length);
    }
  }
  return out;
}

const AccessUnits& H264Units() {
  static const AccessUnits units = Load("h264/base_1920x1080_bframes.h264", false);
  return units;
}

const AccessUnits& H265Units() {
  static const AccessUnits units = Load("h265/mincu16_1920x1080.h265", true);
  return units;
}

void Report(benchmark::State& state, const AccessUnits& au) {
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(au.units.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(au.bytes.size()));
}

template <typename Parser>
void ParseEachUnit(benchmark::State& state, const AccessUnits& au) {
  // A private writable copy: au is a static shared by several benchmarks and must stay as it was
  // loaded.
  std::vector<uint8_t> bytes = au.bytes;
  // One parser takes the units in stream order over all iterations, so whatever it keeps from
  // earlier units carries on into the next pass.
  Parser parser;
  FrameInfo frame{};
  for (auto _ : state) {
    for (const auto& [offset, length] : au.units) {
      parser.Parse(bytes.data() + offset, static_cast<uint32_t>(length), &frame);
      benchmark::DoNotOptimize(frame.framesubtype);
    }
  }
  Report(state, au);
}

template <typename Parser>
void FindFrameStarts(benchmark::State& state, const AccessUnits& au) {
  std::vector<uint8_t> bytes = au.bytes;
  Parser parser;
  for (auto _ : state) {
    for (const auto& [offset, length] : au.units) {
      benchmark::DoNotOptimize(parser.IsFrameStart(bytes.data() + offset, static_cast<uint32_t>(length)));
    }
  }
  Report(state, au);
}

void ScanStartCodes(benchmark::State& state, const AccessUnits& au) {
  for (auto _ : state) {
    size_t count = 0;
    for (const auto& [offset, length] : au.units) {
      const uint8_t* d = au.bytes.data() + offset;
      // The bound adds to i instead of subtracting from length, which is unsigned and would wrap
      // for a unit under two bytes.
      for (size_t i = 0; i + 2 < length; ++i) {
        count += (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) ? 1 : 0;
      }
    }
    benchmark::DoNotOptimize(count);
  }
  Report(state, au);
}

void BM_H264Parse(benchmark::State& state) { ParseEachUnit<CH264ESParser>(state, H264Units()); }
void BM_H264IsFrameStart(benchmark::State& state) { FindFrameStarts<CH264ESParser>(state, H264Units()); }
void BM_H264PlainStartCodeScan(benchmark::State& state) { ScanStartCodes(state, H264Units()); }
void BM_H265Parse(benchmark::State& state) { ParseEachUnit<CH265ESParser>(state, H265Units()); }
void BM_H265IsFrameStart(benchmark::State& state) { FindFrameStarts<CH265ESParser>(state, H265Units()); }
void BM_H265PlainStartCodeScan(benchmark::State& state) { ScanStartCodes(state, H265Units()); }

BENCHMARK(BM_H264Parse);
BENCHMARK(BM_H264IsFrameStart);
BENCHMARK(BM_H264PlainStartCodeScan);
BENCHMARK(BM_H265Parse);
BENCHMARK(BM_H265IsFrameStart);
BENCHMARK(BM_H265PlainStartCodeScan);

}  // namespace
