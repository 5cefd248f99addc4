// MP4 files in file mode. A generated 1 GiB file of H.264 (50 KiB frames at
// 25 frames a second) and AAC (400-byte frames at 48 kHz), movie box behind
// the media, in the page cache: the whole walk (worker thread, frames read,
// made decodable and reported) beside plain 1 MiB block reads of the same
// file in the same run, and the heap allocations the walk makes per frame.
// Then the parse of a movie box of one million samples (tables to host
// order, frame table), and the decode-order walk over its tables alone.
//
// The file is written once to the system's temporary folder and kept there
// for later runs (it is never part of the repository).
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "FileAnalzyer/MP4/MoovBox.h"
#include "fixtures/FileParseWait.h"
#include "fixtures/FileReadBaseline.h"
#include "zolmar/zolmar.h"

namespace {

// Atomic because the parser's worker thread allocates as well; relaxed order is enough for a plain
// total that guards no other data.
std::atomic<uint64_t> g_allocations{0};

}  // namespace

// Every heap allocation of the process is counted, so that the walk's
// allocations per frame can be shown. The replacements pair malloc with
// free, which gcc cannot see through the operators it knows.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failed allocation here, so an empty request
  // asks for one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Forwards to the scalar form, which does the counting; counting here too would enter each array
// twice.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Bytes = std::vector<uint8_t>;

// The generator stops 4 MiB short of this size, which leaves room for the movie box and keeps the
// offsets and the mdat size within 32 bits.
constexpr uint64_t kFileSize = uint64_t{1} << 30;
constexpr uint32_t kVideoFrame = 50 * 1024;
constexpr uint32_t kAudioFrame = 400;
constexpr size_t kBlock = 1024 * 1024;

// MP4 fields are big-endian, so the highest byte goes first: 512 is written as 00 00 02 00.
void Put32(Bytes& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void PutType(Bytes& out, const char* type) { out.insert(out.end(), type, type + 4); }
void Zeros(Bytes& out, size_t n) { out.insert(out.end(), n, 0); }

// A box around what fill writes.
template <class Fill>
void Box(Bytes& out, const char* type, Fill fill) {
  // The start is kept as an index, since fill grows the vector and would invalidate a pointer. The
  // size is written as 0 first and patched once the content is there; it counts the eight header
  // bytes, so the ftyp box with 12 bytes of content gets 20. Nested boxes work because an inner
  // one is complete before the outer size is taken.
  const size_t at = out.size();
  Put32(out, 0);
  PutType(out, type);
  fill(out);
  const auto size = static_cast<uint32_t>(out.size() - at);
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
}
template <class Fill>
void FullBox(Bytes& out, const char* type, Fill fill) {
  // The extra word is the version and flags, both 0, so every table written through here uses the
  // 32-bit version 0 layout.
  Box(out, type, [&](Bytes& b) {
    Put32(b, 0);
    fill(b);
  });
}

struct TrackTables {
  bool video;
  // A sample lasts delta / timescale seconds: 512 / 12800 is 40 ms for video, 1024 / 48000 is
  // 21.33 ms for audio.
  uint32_t timescale, delta;
  std::vector<uint32_t> sizes;
  std::vector<uint64_t> offsets;
  uint32_t keyEvery;  // 0: no stss
};

// Bare NAL units without start codes, as avcC stores them, each behind a 16-bit length.
const uint8_t kSps[] = {0x67, 0x64, 0x00, 0x0A, 0xAC, 0xB4, 0x31, 0x36, 0x02, 0x20, 0x00,
                        0x00, 0x03, 0x00, 0x20, 0x00, 0x00, 0x06, 0x41, 0xE2, 0x44, 0xD4};
const uint8_t kPps[] = {0x68, 0xEF, 0x03, 0x9C, 0xB0};

void SampleEntry(Bytes& b, const TrackTables& t) {
  if (t.video) {
    Box(b, "avc1", [&](Bytes& e) {
      Zeros(e, 6);
      Put16(e, 1);
      Zeros(e, 16);
      Put16(e, 96);
      Put16(e, 64);
      Put32(e, 0x00480000);
      Put32(e, 0x00480000);
      Put32(e, 0);
      Put16(e, 1);
      Zeros(e, 32);
      Put16(e, 24);
      Put16(e, 0xFFFF);
      Box(e, "avcC", [&](Bytes& c) {
        // The three bytes after the leading 1 repeat those behind the NAL header of kSps. The low
        // two bits of 0xFF announce four-byte NAL lengths, the prefix that Sample writes; change
        // one and the other must follow.
        c.insert(c.end(), {1, 0x64, 0x00, 0x0A, 0xFF, 0xE1});
        Put16(c, sizeof kSps);
        c.insert(c.end(), kSps, kSps + sizeof kSps);
        c.push_back(1);
        Put16(c, sizeof kPps);
        c.insert(c.end(), kPps, kPps + sizeof kPps);
      });
    });
    return;
  }
  Box(b, "mp4a", [&](Bytes& e) {
    Zeros(e, 6);
    Put16(e, 1);
    Zeros(e, 8);
    Put16(e, 2);
    Put16(e, 16);
    Zeros(e, 4);
    // The rate is 16.16 fixed point; the unsigned literal matters, as 48000 << 16 does not fit a
    // signed 32-bit int.
    Put32(e, 48000u << 16);
    FullBox(e, "esds", [&](Bytes& d) {
      // The lengths nest: 25 counts all bytes behind it and 17 those from 0x40 to 0x90, so a byte
      // added in the inner part has to raise both, and its own descriptor's length.
      d.insert(d.end(), {3, 25, 0, 1, 0, 4, 17, 0x40, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 2, 0x11, 0x90, 6, 1, 2});
    });
  });
}

void Track(Bytes& out, const TrackTables& t) {
  const auto count = static_cast<uint32_t>(t.sizes.size());
  Box(out, "trak", [&](Bytes& trak) {
    FullBox(trak, "tkhd", [&](Bytes& b) {
      Zeros(b, 32);
      Put32(b, 0x00010000);
      Zeros(b, 12);
      Put32(b, 0x00010000);
      Zeros(b, 12);
      Put32(b, 0x40000000);
      Zeros(b, 8);
    });
    Box(trak, "mdia", [&](Bytes& mdia) {
      FullBox(mdia, "mdhd", [&](Bytes& b) {
        Zeros(b, 8);
        Put32(b, t.timescale);
        // Duration in timescale ticks: a million samples of 512 give 512,000,000, which still fits
        // 32 bits.
        Put32(b, count * t.delta);
        Zeros(b, 4);
      });
      FullBox(mdia, "hdlr", [&](Bytes& b) {
        Zeros(b, 4);
        PutType(b, t.video ? "vide" : "soun");
        Zeros(b, 13);
      });
      Box(mdia, "minf", [&](Bytes& minf) {
        Box(minf, "stbl", [&](Bytes& stbl) {
          FullBox(stbl, "stsd", [&](Bytes& b) {
            Put32(b, 1);
            SampleEntry(b, t);
          });
          FullBox(stbl, "stts", [&](Bytes& b) {
            // All samples last equally long, so one run of count samples covers the track.
            Put32(b, 1);
            Put32(b, count);
            Put32(b, t.delta);
          });
          if (t.keyEvery != 0) {
            FullBox(stbl, "stss", [&](Bytes& b) {
              // The count is rounded up to match the loop below: 26 samples with a key every 25
              // give (26 + 24) / 25 = 2 entries, samples 1 and 26, as stss numbers samples from 1.
              Put32(b, (count + t.keyEvery - 1) / t.keyEvery);
              for (uint32_t i = 0; i < count; i += t.keyEvery) Put32(b, i + 1);
            });
          }
          FullBox(stbl, "stsc", [&](Bytes& b) {
            // A single entry: from chunk 1 on, each chunk holds one sample of description 1. That
            // is why stco below can list one offset per sample.
            Put32(b, 1);
            Put32(b, 1);
            Put32(b, 1);
            Put32(b, 1);
          });
          FullBox(stbl, "stsz", [&](Bytes& b) {
            // A common size of 0 says that a size for each sample follows, even where all are
            // equal.
            Put32(b, 0);
            Put32(b, count);
            for (uint32_t s : t.sizes) Put32(b, s);
          });
          FullBox(stbl, "stco", [&](Bytes& b) {
            Put32(b, count);
            // stco holds 32-bit offsets, so the callers have to keep every sample below 4 GiB.
            for (uint64_t o : t.offsets) Put32(b, static_cast<uint32_t>(o));
          });
        });
      });
    });
  });
}

Bytes Moov(const std::vector<TrackTables>& tracks) {
  Bytes moov;
  Box(moov, "moov", [&](Bytes& m) {
    FullBox(m, "mvhd", [&](Bytes& b) {
      Zeros(b, 8);
      Put32(b, 1000);
      Put32(b, 0);
      Put32(b, 0x00010000);
      Put16(b, 0x0100);
      Zeros(b, 70);
      Put32(b, static_cast<uint32_t>(tracks.size() + 1));
    });
    for (const TrackTables& t : tracks) Track(m, t);
  });
  return moov;
}

// One length-prefixed NAL unit filling the sample: a slice of the kind.
Bytes Sample(uint32_t size, uint8_t nalHeader) {
  // The prefix counts what follows it: 51200 bytes give 51196, written 00 00 C7 FC. The size must
  // be at least 5, for the prefix and the NAL header.
  Bytes sample(size, 0x5A);
  for (int i = 0; i < 4; ++i) sample[i] = static_cast<uint8_t>((size - 4) >> (24 - 8 * i));
  sample[4] = nalHeader;
  return sample;
}

const std::string& FilePath() {
  static const std::string path = [] {
    const auto file = std::filesystem::temp_directory_path() / "zolmar-bench-mp4-1g.mp4";
    std::error_code error;
    // An existing file is taken as it stands, so a change to the generator shows only after the
    // old file is deleted or the name is changed.
    if (std::filesystem::exists(file, error)) return file.string();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    Bytes head;
    Box(head, "ftyp", [](Bytes& b) {
      PutType(b, "isom");
      Put32(b, 512);
      PutType(b, "isom");
    });
    // The mdat box starts at 20, right behind ftyp; the size is patched at this place later.
    const uint64_t mdatStart = head.size();
    Put32(head, 0);  // the mdat size, written once it is known
    PutType(head, "mdat");
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    TrackTables video{true, 12800, 512, {}, {}, 25};
    TrackTables audio{false, 48000, 1024, {}, {}, 0};
    const Bytes key = Sample(kVideoFrame, 0x65);
    const Bytes other = Sample(kVideoFrame, 0x41);
    const Bytes aac(kAudioFrame, 0x21);
    // The first sample lies at 28, behind ftyp and the mdat header; stco wants such positions from
    // the start of the file.
    uint64_t offset = head.size();
    // Interleaved by time: video every 40 ms, audio every 21.33 ms.
    while (offset < kFileSize - 4 * kBlock) {
      const uint64_t videoTime = uint64_t{video.sizes.size()} * 3;   // 1/75 s units of 40 ms = 3
      // Multiplying before dividing keeps the fraction until the end: audio frames 0, 1 and 2 fall
      // at 0, 1 and 3. With ties going to video, the file starts video, audio, audio, video, and
      // so with a key frame.
      const uint64_t audioTime = uint64_t{audio.sizes.size()} * 8 / 5;  // 21.33 ms = 1.6 units
      const bool takeVideo = videoTime <= audioTime;
      TrackTables& t = takeVideo ? video : audio;
      // The size is read before this frame is added, so frames 0, 25 and 50 are keys, the same
      // ones that keyEvery = 25 lists in stss.
      const Bytes& bytes = takeVideo ? (video.sizes.size() % 25 == 0 ? key : other) : aac;
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      t.sizes.push_back(static_cast<uint32_t>(bytes.size()));
      t.offsets.push_back(offset);
      offset += bytes.size();
    }
    // The tables are complete only now, which is why the movie box comes behind the media.
    const Bytes moov = Moov({video, audio});
    out.write(reinterpret_cast<const char*>(moov.data()), static_cast<std::streamsize>(moov.size()));
    // Measured from the size field itself, so the eight header bytes are counted as the format
    // requires.
    const auto mdatSize = static_cast<uint32_t>(offset - mdatStart);
    const uint8_t size[4] = {static_cast<uint8_t>(mdatSize >> 24), static_cast<uint8_t>(mdatSize >> 16),
                             static_cast<uint8_t>(mdatSize >> 8), static_cast<uint8_t>(mdatSize)};
    out.seekp(static_cast<std::streamoff>(mdatStart));
    out.write(reinterpret_cast<const char*>(size), 4);
    // Leaving the lambda closes the stream, so the file is flushed before a caller can open it.
    return file.string();
  }();
  return path;
}

const std::string& CachedFile() {
  static const std::string& path = []() -> const std::string& {
    // Reads the file through once per process to bring it into the page cache. The short last
    // block ends the loop, but its bytes have been read by then.
    std::ifstream in(FilePath(), std::ios::binary);
    std::vector<char> block(kBlock);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    return FilePath();
  }();
  return path;
}

uint64_t FileBytes() { return std::filesystem::file_size(CachedFile()); }

void BM_ReadBlocks(benchmark::State& state) { ZolmarTest::RunReadBaseline(state, CachedFile()); }
BENCHMARK(BM_ReadBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileModeWalk(benchmark::State& state) {
  // Called ahead of the loop so that writing and caching the file stay out of the timing.
  CachedFile();
  double frames = 0;
  double allocations = 0;
  for (auto _ : state) {
    // Declared before the handle exists and gone only after ZM_Destroy, as the parser's callback
    // gets its address.
    ZolmarTest::FileParse parse;
    const uint64_t before = g_allocations.load();
    const ZM_HANDLE handle = ZM_CreateFileParserEx(15, CachedFile().c_str(), ZolmarTest::OnFileParseFrame, &parse);
    parse.Wait();
    // Taken before ZM_Destroy and over all threads, the worker's allocations included. Each
    // iteration overwrites the last, so the counters show the final walk.
    allocations = static_cast<double>(g_allocations.load() - before);
    frames = static_cast<double>(parse.frames.load());
    ZM_Destroy(handle);
    if (frames == 0) state.SkipWithError("no frame was reported");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileBytes()));
  state.counters["frames"] = frames;
  // Set-up (movie box, tables, buffers) included: what remains per frame.
  state.counters["allocations_per_frame"] = allocations / std::max(frames, 1.0);
}
// The walk runs on a worker thread while this one waits, so the CPU time of this thread would say
// little; the rate goes by the wall clock.
BENCHMARK(BM_FileModeWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

// A movie box of one video track of a million samples.
const Bytes& MillionSampleMoov() {
  static const Bytes moov = [] {
    TrackTables video{true, 12800, 512, {}, {}, 25};
    video.sizes.assign(1000000, 1000);
    video.offsets.resize(1000000);
    // Only the tables exist, with no media behind them. The last offset is 48 + 999,999 * 1000 =
    // 999,999,048, within the 32 bits of stco.
    for (uint32_t i = 0; i < 1000000; ++i) video.offsets[i] = 48 + uint64_t{i} * 1000;
    return Moov({video});
  }();
  return moov;
}

void BM_MoovParseMillionSamples(benchmark::State& state) {
  // Building the box costs far more than a lookup, so it is done before the loop; later calls get
  // the same static bytes.
  const Bytes& moov = MillionSampleMoov();
  for (auto _ : state) {
    Quenor::Zolmar::CMoovBox box;
    if (box.Init(moov.data(), static_cast<uint32_t>(moov.size())) != 0) state.SkipWithError("moov refused");
    benchmark::DoNotOptimize(box.GetTotalFrameCount());
  }
  state.counters["moov_MiB"] = static_cast<double>(moov.size()) / (1024 * 1024);
}
BENCHMARK(BM_MoovParseMillionSamples)->Unit(benchmark::kMillisecond);

void BM_DecodeOrderMillionSamples(benchmark::State& state) {
  const Bytes& moov = MillionSampleMoov();
  for (auto _ : state) {
    // The walk uses up the box, so each iteration needs a newly parsed one; the pause keeps that
    // parse out of the walk's time.
    state.PauseTiming();
    Quenor::Zolmar::CMoovBox box;
    box.Init(moov.data(), static_cast<uint32_t>(moov.size()));
    state.ResumeTiming();
    Quenor::Zolmar::IndexEntry entry{};
    uint32_t served = 0;
    while (box.GetNextFrame(&entry) == 0) ++served;
    // The item rate below assumes a million samples per iteration, so a walk that ends early or
    // late must not be reported.
    if (served != 1000000) state.SkipWithError("not every sample was served");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000000);
}
BENCHMARK(BM_DecodeOrderMillionSamples)->Unit(benchmark::kMillisecond);

}  // namespace
