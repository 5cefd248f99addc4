// File mode over a 1 GiB recording of the maker's frames, 64 KiB each, in the
// page cache: the whole parse (worker thread, index, callbacks) beside plain
// 1 MiB block reads of the same file in the same run, the memory the parse
// takes beside the number of frames it indexes, and the latency of reading
// random frames back by index while the parse runs and after it.
//
// The file is written once to the system's temporary folder and kept there
// for later runs (it is never part of the repository).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "fixtures/FileParseWait.h"
#include "fixtures/FileReadBaseline.h"
#include "fixtures/QNAVBuilder.h"
#include "zolmar/zolmar.h"

namespace {

using ZolmarTest::QNAV::Bytes;

constexpr uint64_t kFileSize = uint64_t{1} << 30;
constexpr uint32_t kFrameSize = 64 * 1024;
constexpr uint32_t kFrames = static_cast<uint32_t>(kFileSize / kFrameSize);
constexpr size_t kBlock = 1024 * 1024;

// The frames: an I frame (two tags) every 25, the rest P frames, each
// exactly 64 KiB on disk.
const std::string& RecordingPath() {
  static const std::string path = [] {
    const auto file = std::filesystem::temp_directory_path() / "zolmar-bench-filemode-1g.qnav";
    std::error_code error;
    if (std::filesystem::file_size(file, error) == kFileSize) return file.string();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    Bytes payload(kFrameSize);
    for (uint32_t i = 0; i < kFrameSize; ++i) payload[i] = static_cast<uint8_t>(i * 7 + 1);
    for (uint32_t i = 0; i < kFrames; ++i) {
      ZolmarTest::QNAV::Frame f;
      const bool key = i % 25 == 0;
      f.type = key ? ZolmarTest::QNAV::kVideoI : ZolmarTest::QNAV::kVideoP;
      f.seq = i;
      f.timestamp = static_cast<uint16_t>(i * 40);
      if (key) f.Tag(ZolmarTest::QNAV::Tag::Size82(0, 1920, 1080)).Tag(ZolmarTest::QNAV::Tag::Codec81(8, 25));
      f.payload.assign(payload.begin(),
                       payload.begin() + (kFrameSize - ZolmarTest::QNAV::kHeaderSize - ZolmarTest::QNAV::kTrailerSize -
                                          (key ? 12 : 0)));
      const Bytes wire = f.Build();
      out.write(reinterpret_cast<const char*>(wire.data()), static_cast<std::streamsize>(wire.size()));
    }
    return file.string();
  }();
  return path;
}

// Reads the whole file once, so that every run meets it in the page cache.
const std::string& CachedRecording() {
  static const std::string& path = [] () -> const std::string& {
    std::ifstream in(RecordingPath(), std::ios::binary);
    std::vector<char> block(kBlock);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    return RecordingPath();
  }();
  return path;
}

// Kilobytes of the process's resident set, now or at its peak, from the
// kernel's status file.
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, n, field) == 0) return std::stol(line.substr(n + 1));
  }
  return -1;
}

// Lets the peak start again from the present resident set.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_ReadBlocks(benchmark::State& state) { ZolmarTest::RunReadBaseline(state, CachedRecording()); }
BENCHMARK(BM_ReadBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileModeParse(benchmark::State& state) {
  CachedRecording();
  double peakKb = 0;
  double frames = 0;
  for (auto _ : state) {
    ResetPeak();
    const long before = StatusKb("VmRSS:");
    ZolmarTest::FileParse parse;
    const ZM_HANDLE handle = ZM_CreateFileParserEx(8, CachedRecording().c_str(), ZolmarTest::OnFileParseFrame, &parse);
    parse.Wait();
    const long peak = StatusKb("VmHWM:");
    // Freed blocks stay with the allocator, so a later parse finds its
    // memory resident already: the largest growth is the parse's own peak.
    peakKb = std::max(peakKb, static_cast<double>(peak - before));
    uint32_t indexed = 0;
    ZM_GetIndexCount(handle, 0xFFFFFFFFu, &indexed);
    frames = indexed;
    ZM_Destroy(handle);
    if (parse.frames.load() != kFrames) state.SkipWithError("not every frame was reported");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
  state.counters["indexed_frames"] = frames;
  state.counters["peak_growth_MiB"] = peakKb / 1024;
  // What the peak holds beyond the two 1 MiB read blocks and the input
  // buffer's kept tail, per indexed frame.
  state.counters["bytes_per_frame"] = (peakKb * 1024 - 3.0 * kBlock) / std::max(frames, 1.0);
}
BENCHMARK(BM_FileModeParse)->Unit(benchmark::kMillisecond)->UseRealTime();

// Random frames read back by index, timed one by one: while the worker
// still parses (among the frames indexed so far) and after it.
void ReadBackLatency(benchmark::State& state, bool duringParse) {
  std::mt19937 random(12345);
  std::vector<double> micros;
  for (auto _ : state) {
    ZolmarTest::FileParse parse;
    const ZM_HANDLE handle = ZM_CreateFileParserEx(8, CachedRecording().c_str(), ZolmarTest::OnFileParseFrame, &parse);
    if (!duringParse) parse.Wait();
    micros.clear();
    ZM_FrameInfo frame;
    for (uint32_t i = 0; duringParse || i < 20000; ++i) {
      if (duringParse) {
        std::lock_guard<std::mutex> hold(parse.lock);
        if (parse.done) break;
      }
      uint32_t count = 0;
      ZM_GetIndexCount(handle, 0xFFFFFFFFu, &count);
      if (count == 0) continue;
      IndexInfo entry{};
      entry.fileindex = random() % count;
      const auto start = std::chrono::steady_clock::now();
      const uint32_t rc = ZM_GetFrameByIndex(handle, &entry, &frame);
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      if (rc != 0) state.SkipWithError("a frame could not be read back");
    }
    ZM_Destroy(handle);
  }
  std::sort(micros.begin(), micros.end());
  if (micros.empty()) return;
  double sum = 0;
  for (double m : micros) sum += m;
  state.counters["reads"] = static_cast<double>(micros.size());
  state.counters["mean_us"] = sum / static_cast<double>(micros.size());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void BM_GetFrameByIndexDuringParse(benchmark::State& state) { ReadBackLatency(state, true); }
void BM_GetFrameByIndexAfterParse(benchmark::State& state) { ReadBackLatency(state, false); }
BENCHMARK(BM_GetFrameByIndexDuringParse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_GetFrameByIndexAfterParse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
