// Transport-stream files in file mode: a 1 GiB recording in the page cache
// walked whole (worker thread, index, callbacks) beside plain 1 MiB block
// reads of the same file in the same run, and the bytes the parse reads
// from the file per byte of the file (the kernel's count of the process's
// reads, so every handle is counted).
//
// The file is the committed two-program sample repeated; it is written once
// to the system's temporary folder and kept there for later runs.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "fixtures/FileReadBaseline.h"
#include "zolmar/zolmar.h"

namespace {

constexpr uint64_t kFileSize = uint64_t{1} << 30;
constexpr size_t kBlock = 1024 * 1024;
constexpr uint32_t kStreamTypeTs = 12;

const std::string& RecordingPath() {
  static const std::string path = [] {
    std::ifstream sample(std::string(ZOLMAR_TEST_DATA) + "/ts/two_programs.ts", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
    const auto file = std::filesystem::temp_directory_path() / "zolmar-bench-tsfile-1g.ts";
    const uint64_t size = kFileSize / bytes.size() * bytes.size();
    std::error_code error;
    if (std::filesystem::file_size(file, error) == size) return file.string();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (uint64_t written = 0; written < size; written += bytes.size()) {
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return file.string();
  }();
  return path;
}

uint64_t RecordingSize() { return std::filesystem::file_size(RecordingPath()); }

// Bytes this process has read through system calls so far.
uint64_t BytesReadByProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// Brings the recording into the page cache before a timed pass.
void ReadWhole() {
  std::vector<char> block(ZolmarTest::kReadBlock);
  benchmark::DoNotOptimize(ZolmarTest::ReadWholeFile(RecordingPath(), block));
}

struct Parse {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  uint64_t frames = 0;
};

int ZM_CALL OnFrame(void* /*object*/, ZM_FileFrameInfo* record, IndexInfo* /*entry*/, uint32_t /*percent*/,
                    void* user) {
  auto* parse = static_cast<Parse*>(user);
  std::lock_guard<std::mutex> hold(parse->lock);
  if (record != nullptr) {
    ++parse->frames;
    return 0;
  }
  parse->done = true;
  parse->ended.notify_all();
  return 0;
}

void BM_TsReadBlocks(benchmark::State& state) {
  ReadWhole();
  ZolmarTest::RunReadBaseline(state, RecordingPath());
}
BENCHMARK(BM_TsReadBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TsFileParse(benchmark::State& state) {
  ReadWhole();
  double readPerByte = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    const uint64_t before = BytesReadByProcess();
    Parse parse;
    const ZM_HANDLE handle = ZM_CreateFileParserEx(kStreamTypeTs, RecordingPath().c_str(), OnFrame, &parse);
    {
      std::unique_lock<std::mutex> hold(parse.lock);
      parse.ended.wait(hold, [&parse] { return parse.done; });
    }
    readPerByte = static_cast<double>(BytesReadByProcess() - before) / static_cast<double>(RecordingSize());
    frames = parse.frames;
    ZM_Destroy(handle);
    if (frames == 0) state.SkipWithError("no frame was reported");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RecordingSize()));
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["read_per_file_byte"] = readPerByte;
}
BENCHMARK(BM_TsFileParse)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
