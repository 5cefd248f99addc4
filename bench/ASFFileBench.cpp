// ASF file mode over a 1 GiB generated file in the page cache: the walk of
// the ASF file parser (packets cut, media objects joined, every frame
// indexed and reported) beside plain 1 MiB read() calls on the same file in
// the same run, and the read calls the walk makes per data packet.
//
// The file holds 3200-byte packets of several payloads, as Windows tools
// write them: a 24000-byte video object every 40 ms (a key frame every 25)
// fragmented over packets, and a 320-byte A-law audio object beside each.
// It is written once to the system's temporary folder and kept for later
// runs (it is never part of the repository).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FileAnalzyer/ASF/ASFFile.h"
#include "FileAnalzyer/FileParseBase.h"
#include "FrameInfo.h"
#include "fixtures/ASFBuilder.h"
#include "fixtures/FileReadBaseline.h"

namespace {

using namespace Quenor::Zolmar;
using ZolmarTest::ASF::Bytes;
using ZolmarTest::ASF::CAsfBuilder;
using ZolmarTest::ASF::Payload;

constexpr uint64_t kFileSize = uint64_t{1} << 30;
constexpr uint32_t kPacketSize = 3200;
constexpr size_t kBlock = 1024 * 1024;
// Parsing info and payload flags of a packet; header and length of a payload.
constexpr uint32_t kPacketOverhead = 3 + 2 + 2 + 6 + 1;
constexpr uint32_t kPayloadOverhead = 15 + 2;

CAsfBuilder MakeBuilder() { return CAsfBuilder("WMV2", {}, 0x0006, {}, kPacketSize); }

uint64_t PacketCount() { return (kFileSize - MakeBuilder().DataStart()) / kPacketSize; }

// Cuts the objects, one audio and one video object every 40 ms, into the
// payloads of one packet after the other.
class CObjectCutter {
 public:
  CObjectCutter() : m_video(ZolmarTest::ASF::Filled(24000, 1)), m_audio(ZolmarTest::ASF::Filled(320, 2)) {}

  std::vector<Payload> NextPacket() {
    std::vector<Payload> payloads;
    uint32_t room = kPacketSize - kPacketOverhead;
    while (room > kPayloadOverhead + 16 && payloads.size() < 63) {
      if (m_nDone == Current().size()) NextObject();
      const Bytes& object = Current();
      const size_t n = std::min<size_t>(object.size() - m_nDone, room - kPayloadOverhead);
      const bool audio = m_nObject % 2 == 0;
      const uint32_t number = m_nObject / 2;
      payloads.push_back({audio ? CAsfBuilder::kAudio : CAsfBuilder::kVideo, audio || number % 25 == 0, number & 0xFF,
                          static_cast<uint32_t>(m_nDone), static_cast<uint32_t>(object.size()), 3100 + number * 40,
                          Bytes(object.begin() + static_cast<std::ptrdiff_t>(m_nDone),
                                object.begin() + static_cast<std::ptrdiff_t>(m_nDone + n))});
      m_nDone += n;
      room -= static_cast<uint32_t>(kPayloadOverhead + n);
    }
    return payloads;
  }

 private:
  const Bytes& Current() const { return m_nObject % 2 == 0 ? m_audio : m_video; }
  void NextObject() {
    ++m_nObject;
    m_nDone = 0;
  }

  Bytes m_video;
  Bytes m_audio;
  uint32_t m_nObject = 0;
  size_t m_nDone = 0;
};

const std::string& RecordingPath() {
  static const std::string path = [] {
    const auto file = std::filesystem::temp_directory_path() / "zolmar-bench-asf-1g.asf";
    CAsfBuilder builder = MakeBuilder();
    const uint64_t packets = PacketCount();
    const uint64_t size = builder.DataStart() + packets * kPacketSize;
    std::error_code error;
    if (std::filesystem::file_size(file, error) == size) return file.string();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const Bytes header = builder.Header(packets);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    CObjectCutter cutter;
    for (uint64_t i = 0; i < packets; ++i) {
      builder.Packet(cutter.NextPacket());
      if (i % 1024 == 1023 || i + 1 == packets) {
        const Bytes block = builder.TakePackets();
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
      }
    }
    return file.string();
  }();
  return path;
}

// Reads the whole file once, so that every run meets it in the page cache.
const std::string& CachedRecording() {
  static const std::string& path = []() -> const std::string& {
    std::ifstream in(RecordingPath(), std::ios::binary);
    std::vector<char> block(kBlock);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    return RecordingPath();
  }();
  return path;
}

// The local file, counting the read calls made on it.
class CCountingFile : public IFileManipulate {
 public:
  explicit CCountingFile(const std::string& path) : m_file(OpenFileManipulate(path.c_str(), 0)) {}
  bool Open(const char* path, uint32_t mode) override { return m_file->Open(path, mode); }
  bool Close() override { return m_file->Close(); }
  bool IsOpen() override { return m_file->IsOpen(); }
  int64_t Write(const void* data, int64_t len) override { return m_file->Write(data, len); }
  int64_t Read(void* buf, int64_t len) override {
    ++reads;
    return m_file->Read(buf, len);
  }
  int64_t GetSize() override { return m_file->GetSize(); }
  bool Seek(int64_t offset, uint32_t whence) override { return m_file->Seek(offset, whence); }
  const char* GetFileName() override { return m_file->GetFileName(); }
  IFileManipulate* Reopen() override { return m_file->Reopen(); }

  uint64_t reads = 0;

 private:
  CZMSmartPtr<IFileManipulate> m_file;
};

class CCountingSink : public IIndexCallBack {
 public:
  int OnFrameIndex(IndexInfo* /*index*/, FrameInfo* frame, FrameExtInfo* /*ext*/) override {
    ++frames;
    bytes += frame->framedatalen;
    return 0;
  }
  int OnFileInfo(FileInfo* /*info*/) override { return 0; }
  uint64_t frames = 0;
  uint64_t bytes = 0;
};

void BM_ReadBlocks(benchmark::State& state) { ZolmarTest::RunReadBaseline(state, CachedRecording()); }
BENCHMARK(BM_ReadBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ASFWalk(benchmark::State& state) {
  CachedRecording();
  double readsPerPacket = 0;
  double frames = 0;
  int64_t size = 0;
  for (auto _ : state) {
    auto* counting = new CCountingFile(CachedRecording());
    CZMSmartPtr<IFileManipulate> file(counting);
    size = file->GetSize();
    CASFFile parser;
    CCountingSink sink;
    if (parser.ParseFile(&file, &sink) != 0) state.SkipWithError("the walk failed");
    readsPerPacket = static_cast<double>(counting->reads) / static_cast<double>(PacketCount());
    frames = static_cast<double>(sink.frames);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  state.counters["packets"] = static_cast<double>(PacketCount());
  state.counters["frames"] = frames;
  state.counters["reads_per_packet"] = readsPerPacket;
}
BENCHMARK(BM_ASFWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
