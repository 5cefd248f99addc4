// The library as a host meets it: the shared library through its public
// header only, over large files of every container (64 MiB and more), in
// 1 MiB chunks and in the chunks a network delivers (1316 bytes, seven TS
// packets, for TS and PS; 1400 bytes for the rest). Each figure stands
// beside memcpy of the same bytes in the same run and, where libavformat's
// development files were found, beside av_read_frame over the same file,
// since the machine's speed moves between runs but the ratios hardly do.
// File mode runs beside plain 1 MiB block reads of the same file.
//
// The files are made once with ffmpeg (720p H.264 with AAC, remuxed into
// each container; raw H.265 encoded from the same pictures by libx265) in the
// system's temporary folder and kept there for later runs (PS by GStreamer's
// muxer); the maker's frames are built by the test fixtures. Without the tools the standard containers are skipped.
//
// Every operator new in the process is counted (the shared library's too),
// so that "allocs_per_pass" shows what steady state allocates.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "fixtures/FileReadBaseline.h"
#include "fixtures/QNAVBuilder.h"
#include "zolmar/zolmar.h"

#ifdef ZOLMAR_HAVE_LIBAV
extern "C" {
#include <libavformat/avformat.h>
}
#endif

namespace {
std::atomic<uint64_t> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr size_t kMiB = 1024 * 1024;
constexpr int kBestOf = 3;

struct Input {
  const char* name;
  int32_t type;       // the stream type handed to the library
  const char* file;   // below the temporary folder
  const char* remux;  // the command that makes this file from the source; null: the maker's frames
};

// The remux commands read "{in}" and write "{out}". PS comes from
// GStreamer's muxer, as cameras' PS does: with a stream map naming H.264.
#define ZM_FFMPEG "ffmpeg -hide_banner -loglevel error -y -i {in} "
const Input kInputs[] = {
    {"TS", 12, "zolmar-bench-api.ts", ZM_FFMPEG "-c copy -f mpegts {out}"},
    {"PS", 7, "zolmar-bench-api.mpg",
     "gst-launch-1.0 -q filesrc location={in} ! matroskademux name=d d.video_0 ! queue ! h264parse ! "
     "mpegpsmux name=m ! filesink location={out} d.audio_0 ! queue ! aacparse ! m."},
    {"FLV", 18, "zolmar-bench-api.flv", ZM_FFMPEG "-c copy -f flv {out}"},
    {"AVI", 14, "zolmar-bench-api.avi", ZM_FFMPEG "-c copy -bsf:v h264_mp4toannexb -f avi {out}"},
    {"H264", 22, "zolmar-bench-api.h264", ZM_FFMPEG "-an -c:v copy -bsf:v h264_mp4toannexb -f h264 {out}"},
    {"H265", 23, "zolmar-bench-api.h265",
     ZM_FFMPEG "-an -c:v libx265 -preset ultrafast -x265-params log-level=error:keyint=50:bframes=0 -b:v 8M "
               "-f hevc {out}"},
    {"QNAV", 8, "zolmar-bench-api.qnav", nullptr},
};
#undef ZM_FFMPEG

std::string Replace(std::string text, const std::string& key, const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
    text.replace(at, key.size(), value);
  }
  return text;
}

fs::path Temp(const char* file) { return fs::temp_directory_path() / file; }

bool Exists(const fs::path& path) {
  std::error_code error;
  return fs::file_size(path, error) > 0 && !error;
}

// 72 s of 720p at 25 frames/s, about 8 Mbit/s, with AAC: about 70 MB.
bool MakeSource(const fs::path& source) {
  if (Exists(source)) return true;
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25 "
      "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 72 -c:v libx264 -preset ultrafast "
      "-g 50 -bf 0 -qp 18 -c:a aac -b:a 128k \"" +
      source.string() + "\"";
  return std::system(command.c_str()) == 0 && Exists(source);
}

// 64 MiB of the maker's frames, 64 KiB each, an I frame every 25.
bool MakeQnav(const fs::path& path) {
  if (Exists(path)) return true;
  constexpr uint32_t kFrameSize = 64 * 1024;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ZolmarTest::QNAV::Bytes payload(kFrameSize);
  for (uint32_t i = 0; i < kFrameSize; ++i) payload[i] = static_cast<uint8_t>(i * 7 + 1);
  for (uint32_t i = 0; i < 64 * kMiB / kFrameSize; ++i) {
    ZolmarTest::QNAV::Frame f;
    const bool key = i % 25 == 0;
    f.type = key ? ZolmarTest::QNAV::kVideoI : ZolmarTest::QNAV::kVideoP;
    f.seq = i;
    f.timestamp = static_cast<uint16_t>(i * 40);
    if (key) f.Tag(ZolmarTest::QNAV::Tag::Size82(0, 1920, 1080)).Tag(ZolmarTest::QNAV::Tag::Codec81(8, 25));
    f.payload.assign(payload.begin(), payload.begin() + (kFrameSize - ZolmarTest::QNAV::kHeaderSize -
                                                         ZolmarTest::QNAV::kTrailerSize - (key ? 12 : 0)));
    const ZolmarTest::QNAV::Bytes wire = f.Build();
    out.write(reinterpret_cast<const char*>(wire.data()), static_cast<std::streamsize>(wire.size()));
  }
  return static_cast<bool>(out);
}

// The file of an input, made when missing; empty when it cannot be made.
std::string PathOf(const Input& input) {
  const fs::path path = Temp(input.file);
  if (input.remux == nullptr) return MakeQnav(path) ? path.string() : std::string();
  if (Exists(path)) return path.string();
  const fs::path source = Temp("zolmar-bench-api-source.mkv");
  if (!MakeSource(source)) return {};
  const std::string command =
      Replace(Replace(input.remux, "{in}", "\"" + source.string() + "\""), "{out}", "\"" + path.string() + "\"");
  if (std::system(command.c_str()) == 0 && Exists(path)) return path.string();
  std::error_code error;
  fs::remove(path, error);  // a half-written file would pass for a made one next time
  return {};
}

// The bytes of the input last asked for (one file in memory at a time).
const std::vector<uint8_t>& BytesOf(const std::string& path) {
  static std::string held;
  static std::vector<uint8_t> bytes;
  if (held != path) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    held = path;
  }
  return bytes;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double MBps(size_t bytes, double seconds) { return static_cast<double>(bytes) / 1e6 / seconds; }

// memcpy of the whole input into another buffer, best of a few.
double MemcpyMBps(const std::vector<uint8_t>& bytes) {
  static std::vector<uint8_t> target;
  target.resize(bytes.size());
  double best = 1e9;
  for (int i = 0; i < kBestOf + 1; ++i) {  // the first pass faults the pages in
    const auto start = Clock::now();
    std::memcpy(target.data(), bytes.data(), bytes.size());
    benchmark::ClobberMemory();
    if (i > 0) best = std::min(best, Seconds(start));
  }
  return MBps(bytes.size(), best);
}

// av_read_frame over the whole file, best of a few; 0 without libavformat.
double LibavMBps(const std::string& path, size_t size) {
#ifdef ZOLMAR_HAVE_LIBAV
  static std::map<std::string, double> known;
  if (auto it = known.find(path); it != known.end()) return it->second;
  double best = 1e9;
  AVPacket* packet = av_packet_alloc();
  for (int i = 0; i < kBestOf; ++i) {
    const auto start = Clock::now();
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) != 0) break;
    while (av_read_frame(context, packet) >= 0) av_packet_unref(packet);
    avformat_close_input(&context);
    best = std::min(best, Seconds(start));
  }
  av_packet_free(&packet);
  return known[path] = best < 1e9 ? MBps(size, best) : 0.0;
#else
  (void)path;
  (void)size;
  return 0.0;
#endif
}

// 1 MiB block reads of the whole file, best of a few.
double ReadMBps(const std::string& path) {
  std::vector<char> block(kMiB);
  double best = 1e9;
  uint64_t total = 0;
  for (int i = 0; i < kBestOf + 1; ++i) {
    const auto start = Clock::now();
    total = ZolmarTest::ReadWholeFile(path, block);
    if (total == 0) return 0.0;
    if (i > 0) best = std::min(best, Seconds(start));
  }
  return MBps(static_cast<size_t>(total), best);
}

struct Pass {
  uint64_t frames = 0;
  uint64_t bytes = 0;
  uint32_t largest = 0;  // framedatalen of the largest frame
};

// One pass of a host over the bytes: each chunk in, then every frame out.
Pass FeedOnce(ZM_HANDLE handle, const std::vector<uint8_t>& bytes, size_t chunk) {
  Pass pass;
  ZM_FrameInfo frame;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    const size_t n = std::min(chunk, bytes.size() - at);
    ZM_ParseData(handle, bytes.data() + at, static_cast<uint32_t>(n));
    while (ZM_GetOneFrame(handle, &frame) == 0) {
      pass.bytes += frame.framedatalen;
      pass.largest = std::max(pass.largest, frame.framedatalen);
      ++pass.frames;
    }
  }
  return pass;
}

// The least a small-chunk pass can cost beyond the 1 MiB pass: every byte
// copied once, chunk by chunk, into storage the size of the largest frame
// (wrapping), as a parser that keeps each frame's bytes until it ends must.
// Best of a few, in seconds.
double ChunkedCopySeconds(const std::vector<uint8_t>& bytes, size_t chunk, size_t largest) {
  static std::vector<uint8_t> target;
  target.resize(std::max(largest, chunk));
  double best = 1e9;
  for (int i = 0; i < kBestOf + 1; ++i) {  // the first pass faults the pages in
    const auto start = Clock::now();
    size_t to = 0;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
      const size_t n = std::min(chunk, bytes.size() - at);
      if (to + n > target.size()) to = 0;
      std::memcpy(target.data() + to, bytes.data() + at, n);
      to += n;
      benchmark::ClobberMemory();
    }
    if (i > 0) best = std::min(best, Seconds(start));
  }
  return best;
}

// The 1 MiB pass of each input, which runs before its small-chunk pass.
struct LargeChunkPass {
  double seconds = 0;
  uint32_t largest = 0;
};
LargeChunkPass gLargeChunkPasses[std::size(kInputs)];

void BM_StreamMode(benchmark::State& state, const Input& input, size_t chunk) {
  const std::string path = PathOf(input);
  if (path.empty()) {
    state.SkipWithError("no ffmpeg or GStreamer to make the file");
    return;
  }
  const std::vector<uint8_t>& bytes = BytesOf(path);
  // A handle per pass: containers with a file header (AVI, FLV) take the
  // bytes after their end as trailing data, so a second pass through one
  // handle is no stream. What the handle allocates while it grows shows
  // in allocs_per_pass beside the frames: it must not grow with them.
  double best = 1e9;
  Pass pass;
  uint64_t allocations = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const ZM_HANDLE handle = ZM_CreateZolmarEx(input.type, 2 * 1024 * 1024);
    const uint64_t before = gAllocations.load();
    pass = FeedOnce(handle, bytes, chunk);
    allocations += gAllocations.load() - before;
    ZM_Destroy(handle);
    best = std::min(best, Seconds(start));
    benchmark::DoNotOptimize(pass.bytes);
  }
  const double rate = MBps(bytes.size(), best);
  const double copy = MemcpyMBps(bytes);
  const double libav = LibavMBps(path, bytes.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["MBps"] = rate;
  state.counters["memcpy_MBps"] = copy;
  state.counters["x_memcpy"] = rate / copy;
  if (libav > 0) {
    state.counters["libav_MBps"] = libav;
    state.counters["x_libav"] = rate / libav;
  }
  state.counters["frames"] = static_cast<double>(pass.frames);
  // Beside the 1 MiB pass of the same run: its time over this one's, and
  // that time with the one copy of every byte added ("floor ratio": a
  // ratio below it cannot be had while frames are handed out whole).
  LargeChunkPass& large = gLargeChunkPasses[&input - kInputs];
  if (chunk == kMiB) {
    large = {best, pass.largest};
  } else if (large.seconds > 0) {
    const double copy = ChunkedCopySeconds(bytes, chunk, large.largest);
    state.counters["x_1MiB"] = best / large.seconds;
    state.counters["floor_ratio"] = (large.seconds + copy) / large.seconds;
  }
  state.counters["allocs_per_pass"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

struct FileParse {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;

  void Wait() {
    std::unique_lock<std::mutex> hold(lock);
    ended.wait(hold, [this] { return done; });
  }
};

// Does nothing with a frame; wakes the waiter at the end of the parse.
int ZM_CALL Ignore(void*, ZM_FileFrameInfo* record, IndexInfo*, uint32_t, void* user) {
  if (record != nullptr) return 0;
  auto* parse = static_cast<FileParse*>(user);
  std::lock_guard<std::mutex> hold(parse->lock);
  parse->done = true;
  parse->ended.notify_all();
  return 0;
}

void BM_FileMode(benchmark::State& state, const Input& input) {
  const std::string path = PathOf(input);
  if (path.empty()) {
    state.SkipWithError("no ffmpeg or GStreamer to make the file");
    return;
  }
  const size_t size = static_cast<size_t>(fs::file_size(path));
  const double read = ReadMBps(path);
  double best = 1e9;
  uint32_t indexed = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    FileParse parse;
    const ZM_HANDLE handle = ZM_CreateFileParserEx(input.type, path.c_str(), Ignore, &parse);
    if (handle == 0) {
      state.SkipWithError("the file parser did not start");
      return;
    }
    parse.Wait();
    best = std::min(best, Seconds(start));
    ZM_GetIndexCount(handle, 0xFFFFFFFFu, &indexed);
    ZM_Destroy(handle);
  }
  const double rate = MBps(size, best);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["MBps"] = rate;
  state.counters["read_MBps"] = read;
  state.counters["x_read"] = rate / read;
  state.counters["indexed"] = indexed;
}

void Register() {
  for (const Input& input : kInputs) {
    const std::string name(input.name);
    const bool tsPacked = name == "TS" || name == "PS";
    for (const size_t chunk : {kMiB, size_t{tsPacked ? 1316u : 1400u}}) {
      benchmark::RegisterBenchmark(("StreamMode/" + name + "/" + std::to_string(chunk)).c_str(),
                                   [&input, chunk](benchmark::State& s) { BM_StreamMode(s, input, chunk); })
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.5);
    }
  }
  for (const Input& input : kInputs) {
    benchmark::RegisterBenchmark((std::string("FileMode/") + input.name).c_str(),
                                 [&input](benchmark::State& s) { BM_FileMode(s, input); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.5);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
