// MP4 files ffmpeg wrote, delivered as the chunks of playback on demand:
// every frame the chunk stream hands out equals the frame the MP4 file
// parser reads from the same file (bytes, kind, sub-type, time stamp),
// whatever the chunk layout, and the host's chunks are only read. Chunks
// whose headers lie are refused without a read past their bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FileAnalzyer/MP4/MP4File.h"
#include "LogicData.h"
#include "ParserMethod/StreamAnalyzer.h"
#include "StreamAnalzyer/MP4VOD/MP4VODStream.h"
#include "Tools/FileManipulate.h"
#include "fixtures/MP4Chunks.h"
#include "fixtures/StreamFeeder.h"
#include "fixtures/TestData.h"

namespace ZolmarTest {
namespace {

using namespace Quenor::Zolmar;

struct Seen {
  FrameInfo info{};
  std::vector<uint8_t> data;
  int64_t offset = -1;  // file offset, from the file parser
};

std::vector<uint8_t> Copy(const uint8_t* p, uint32_t n) {
  return p != nullptr ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

class CFileSink : public IIndexCallBack {
 public:
  int OnFrameIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* /*ext*/) override {
    frames.push_back({*frame, Copy(frame->framedata, frame->framedatalen), index->fileoffset});
    return 0;
  }
  int OnFileInfo(FileInfo* /*info*/) override { return 0; }
  std::vector<Seen> frames;
};

class CStreamSink : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo* frame, FrameExtInfo* ext) override {
    frames.push_back({*frame, Copy(frame->framedata, frame->framedatalen)});
    EXPECT_EQ(ext, nullptr);
    // The record is packed: its fields are read out before comparing.
    const uint8_t* data = frame->framedata;
    const uint8_t* body = frame->framebody;
    const uint32_t dataLength = frame->framedatalen;
    const uint32_t bodyLength = frame->framebodylen;
    EXPECT_EQ(data, body);
    EXPECT_EQ(dataLength, bodyLength);
    return 0;
  }
  std::vector<Seen> frames;
};

// The file parser's frames in file-offset order.
std::vector<Seen> FileFrames(const std::string& path) {
  CMP4File parser;
  CFileSink sink;
  CZMSmartPtr<IFileManipulate> file = OpenFileManipulate(path.c_str(), 0);
  EXPECT_EQ(parser.ParseFile(&file, &sink), 0) << path;
  std::stable_sort(sink.frames.begin(), sink.frames.end(),
                   [](const Seen& a, const Seen& b) { return a.offset < b.offset; });
  return sink.frames;
}

struct Fed {
  std::vector<Seen> frames;
  std::vector<int> results;
  std::string fault;
};

// Each chunk in one call, as a host does; every block is checked unchanged
// after its call.
Fed FeedChunks(CMP4VODStream& parser, const std::vector<ChunkBytes>& chunks, bool flush = true) {
  Fed out;
  CLogicData input;
  CStreamSink sink;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const ChunkBytes block = chunks[i];
    input.InputData(block.data(), static_cast<uint32_t>(block.size()));
    out.results.push_back(parser.ParseData(&input, &sink));
    if (block != chunks[i] && out.fault.empty()) out.fault = "chunk " + std::to_string(i) + " was written";
    const uint8_t* kept = nullptr;
    uint32_t keptLength = 0;
    input.GetRemainData(&kept, &keptLength);
    if (keptLength != 0 && out.fault.empty()) out.fault = "chunk " + std::to_string(i) + " was kept";
  }
  if (flush) out.results.push_back(parser.FlushBuffer(&input, &sink));
  out.frames = std::move(sink.frames);
  return out;
}

// Frames from the first video key frame on (the stream starts there), or
// all of them in a file without video.
std::vector<Seen> FromFirstKeyFrame(const std::vector<Seen>& frames) {
  const auto key = std::find_if(frames.begin(), frames.end(), [](const Seen& f) {
    return f.info.frametype == FRAME_TYPE_VIDEO && f.info.framesubtype == FRAME_SUBTYPE_I;
  });
  return key == frames.end() ? frames : std::vector<Seen>(key, frames.end());
}

std::string Differ(const std::vector<Seen>& got, const std::vector<Seen>& want) {
  if (got.size() != want.size())
    return "frame count " + std::to_string(got.size()) + " vs " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    const FrameInfo& a = got[i].info;
    const FrameInfo& b = want[i].info;
    const std::string at = "frame " + std::to_string(i);
    if (a.frametype != b.frametype) return at + " kind";
    if (a.framesubtype != b.framesubtype) return at + " sub-type";
    if (a.timestamp != b.timestamp) return at + " time stamp";
    if (a.encodetype != b.encodetype) return at + " encode type";
    if (a.frameseq != b.frameseq) return at + " sequence";
    if (got[i].data != want[i].data) return at + " bytes";
    if (a.streamtype != STREAM_TYPE_MP4CHUNK) return at + " stream type";
  }
  return {};
}

struct Layout {
  size_t moovParts;
  size_t mediaPayload;
};

const Layout kLayouts[] = {
    {1, kWholeMedia}, {1, 1400}, {1, 7}, {1, kRandomMedia}, {3, kWholeMedia}, {3, 1400}, {3, 7}, {3, kRandomMedia},
};

TEST(MP4VODStream, FramesEqualTheFileParserInEveryChunkLayout) {
  // Faststart and moov-at-end files, B frames, H.265, MPEG audio, two
  // audio tracks, an all-intra file without a sync-sample table, a 64-bit
  // mdat header and a version-1 media header.
  const char* const kFiles[] = {"h264_aac_faststart", "h264_aac", "h264_bframes_aac", "h264_intra", "h265_hvc1_aac",
                                "two_audio",          "h264_mp2", "mdhd_v1",          "mdat64"};
  for (const char* name : kFiles) {
    const std::string path = DataPath(std::string("mp4/") + name + ".mp4");
    const std::vector<uint8_t> file = ReadDataFile(std::string("mp4/") + name + ".mp4");
    const std::vector<Seen> want = FromFirstKeyFrame(FileFrames(path));
    ASSERT_FALSE(want.empty()) << name;
    for (const Layout& layout : kLayouts) {
      const std::string label = std::string(name) + ", moov in " + std::to_string(layout.moovParts) + ", media " +
                                std::to_string(layout.mediaPayload);
      CMP4VODStream parser;
      const Fed fed = FeedChunks(parser, WrapMP4Chunks(file, layout.moovParts, layout.mediaPayload));
      EXPECT_EQ(fed.fault, "") << label;
      EXPECT_TRUE(std::all_of(fed.results.begin(), fed.results.end(), [](int r) { return r == 0; })) << label;
      EXPECT_EQ(Differ(fed.frames, want), "") << label;
    }
  }
}

TEST(MP4VODStream, MoovSplitIsParsedWhenItsLastChunkArrives) {
  const std::vector<uint8_t> file = ReadDataFile("mp4/h264_aac_faststart.mp4");
  const std::vector<ChunkBytes> chunks = WrapMP4Chunks(file, 3, kWholeMedia);
  CMP4VODStream parser;
  // Media of a moov not whole yet is refused; once it is, the same chunk
  // is taken.
  const Fed early = FeedChunks(parser, {chunks[0], chunks[1], chunks[3]}, false);
  EXPECT_EQ(early.results, (std::vector<int>{0, 0, 6}));
  EXPECT_TRUE(early.frames.empty());
  const Fed late = FeedChunks(parser, {chunks[2], chunks[3]});
  EXPECT_EQ(late.results, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(Differ(late.frames, FromFirstKeyFrame(FileFrames(DataPath("mp4/h264_aac_faststart.mp4")))), "");
}

TEST(MP4VODStream, TheAnalyzerJudgesTheFirstChunkAndHandsEveryFrameOut) {
  const std::vector<uint8_t> file = ReadDataFile("mp4/h264_aac_faststart.mp4");
  CStreamAnalyzer analyzer(512000);
  ASSERT_EQ(analyzer.Init(), 0);
  std::vector<Seen> got;
  for (const ChunkBytes& chunk : WrapMP4Chunks(file, 2, 1400)) {
    ASSERT_EQ(analyzer.ParseData(chunk.data(), static_cast<uint32_t>(chunk.size())), 0);
    FrameInfo frame{};
    FrameExtInfo ext{};
    while (analyzer.GetOneFrame(&frame, &ext) == 0) {
      got.push_back({frame, Copy(frame.framedata, frame.framedatalen)});
      frame = FrameInfo{};
    }
  }
  EXPECT_EQ(analyzer.GetStreamType(), STREAM_TYPE_MP4CHUNK);
  EXPECT_EQ(analyzer.FlushBuffer(), 0);
  EXPECT_EQ(Differ(got, FromFirstKeyFrame(FileFrames(DataPath("mp4/h264_aac_faststart.mp4")))), "");
}

// Chunks fed to a parser that has the whole moov of the faststart sample.
struct DamageCase {
  const char* name;
  std::vector<ChunkBytes> (*chunks)(const std::vector<uint8_t>& file);
  std::vector<int> results;  // of the chunks after the moov
  size_t frames;
};

ChunkBytes Media(const std::vector<uint8_t>& file, int64_t offset, size_t length) {
  return MP4Chunk(kMediaChunkKind, static_cast<int32_t>(offset), file.data() + offset, length);
}

size_t MdatAt(const std::vector<uint8_t>& file) { return FindTopLevelBox(file, "mdat").offset; }
size_t MdatEnd(const std::vector<uint8_t>& file) {
  const BoxPlace mdat = FindTopLevelBox(file, "mdat");
  return mdat.offset + mdat.size;
}

// Offsets of the sample (in the file) from the references: V0 at 2491 is
// the first key frame, V1 at 3772 a P frame, the last key frame V25 at 8164.
constexpr int64_t kSecondVideo = 3772;
constexpr int64_t kLastKey = 8164;

const DamageCase kDamage[] = {
    {"a chunk shorter than its header",
     [](const std::vector<uint8_t>& file) {
       ChunkBytes c = Media(file, MdatAt(file), 0);
       c.resize(19);
       return std::vector<ChunkBytes>{c};
     },
     {6},
     0},
    {"a header whose length field lies",
     [](const std::vector<uint8_t>& file) {
       ChunkBytes c = Media(file, MdatAt(file), MdatEnd(file) - MdatAt(file));
       std::memset(c.data() + 4, 0xFF, 4);
       return std::vector<ChunkBytes>{c};
     },
     {0},
     82},
    {"a negative file offset",
     [](const std::vector<uint8_t>& file) {
       return std::vector<ChunkBytes>{MP4Chunk(kMediaChunkKind, -20, file.data(), 4000)};
     },
     {6},
     0},
    {"an offset at the end of the media",
     [](const std::vector<uint8_t>& file) {
       return std::vector<ChunkBytes>{
           MP4Chunk(kMediaChunkKind, static_cast<int32_t>(MdatEnd(file)), file.data(), 4000)};
     },
     {6},
     0},
    {"the largest offset",
     [](const std::vector<uint8_t>& file) {
       return std::vector<ChunkBytes>{MP4Chunk(kMediaChunkKind, INT32_MAX, file.data(), 4000)};
     },
     {6},
     0},
    {"an offset behind the last key frame",
     [](const std::vector<uint8_t>& file) {
       return std::vector<ChunkBytes>{Media(file, kLastKey + 1, MdatEnd(file) - kLastKey - 1)};
     },
     {6},
     0},
    {"a start inside a run of P frames waits for the next key frame",
     [](const std::vector<uint8_t>& file) {
       return std::vector<ChunkBytes>{Media(file, kSecondVideo, 2000), Media(file, kSecondVideo + 2000, 2000)};
     },
     {0, 0},
     0},
    {"a media chunk without payload",
     [](const std::vector<uint8_t>& file) { return std::vector<ChunkBytes>{Media(file, MdatAt(file), 0)}; },
     {0},
     0},
    {"a second moov chunk after the moov is ignored",
     [](const std::vector<uint8_t>& file) {
       return std::vector<ChunkBytes>{MP4Chunk(kMoovChunkKind, 0, file.data(), 100)};
     },
     {0},
     0},
    {"a seek back restarts at the key frame at or after it, the frame in progress dropped",
     [](const std::vector<uint8_t>& file) {
       return std::vector<ChunkBytes>{Media(file, MdatAt(file), 300),
                                      Media(file, MdatAt(file), MdatEnd(file) - MdatAt(file))};
     },
     {0, 0},
     82},
};

TEST(MP4VODStream, DamagedChunksAreRefused) {
  const std::vector<uint8_t> file = ReadDataFile("mp4/h264_aac_faststart.mp4");
  const std::vector<ChunkBytes> moov = {WrapMP4Chunks(file, 1, kWholeMedia).front()};
  for (const DamageCase& c : kDamage) {
    CMP4VODStream parser;
    ASSERT_EQ(FeedChunks(parser, moov, false).results, std::vector<int>{0});
    const Fed fed = FeedChunks(parser, c.chunks(file), false);
    EXPECT_EQ(fed.fault, "") << c.name;
    EXPECT_EQ(fed.results, c.results) << c.name;
    EXPECT_EQ(fed.frames.size(), c.frames) << c.name;
  }
}

TEST(MP4VODStream, TheMoovChunkMustHoldAMoovBox) {
  const std::vector<uint8_t> file = ReadDataFile("mp4/h264_aac_faststart.mp4");
  const BoxPlace moov = FindTopLevelBox(file, "moov");
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
  };
  std::vector<uint8_t> small(file.begin() + static_cast<std::ptrdiff_t>(moov.offset),
                             file.begin() + static_cast<std::ptrdiff_t>(moov.offset + moov.size));
  small[0] = small[1] = small[2] = 0;
  small[3] = 4;
  const Case cases[] = {
      {"another box", std::vector<uint8_t>(file.begin(), file.begin() + 64)},
      {"a moov size below its header", small},
      {"fewer bytes than a box header", {0, 0, 0, 8, 'm', 'o'}},
  };
  for (const Case& c : cases) {
    CMP4VODStream parser;
    const Fed fed = FeedChunks(
        parser, {MP4Chunk(kMoovChunkKind, 0, c.payload.data(), c.payload.size()), Media(file, MdatAt(file), 2000)},
        false);
    EXPECT_EQ(fed.results, (std::vector<int>{6, 6})) << c.name;
    EXPECT_TRUE(fed.frames.empty()) << c.name;
  }
}

TEST(MP4VODStream, AFrameBeyondWhatIsBufferedIsRefused) {
  // The first sample of the all-intra file claims 7 MiB: the chunk that
  // would begin it answers 6 and nothing of it is gathered (the samples
  // behind it in its chunk now lie past the file).
  std::vector<uint8_t> file = ReadDataFile("mp4/h264_intra.mp4");
  const auto stsz = std::search(file.begin(), file.end(), std::begin("stsz"), std::end("stsz") - 1);
  ASSERT_NE(stsz, file.end());
  const size_t first = static_cast<size_t>(stsz - file.begin()) + 16;
  file[first] = 0;
  file[first + 1] = 0x70;
  file[first + 2] = 0;
  file[first + 3] = 0;
  CMP4VODStream parser;
  const Fed fed = FeedChunks(parser, WrapMP4Chunks(file, 1, 1400));
  EXPECT_EQ(fed.fault, "");
  EXPECT_NE(std::find(fed.results.begin(), fed.results.end(), 6), fed.results.end());
  for (const Seen& frame : fed.frames) EXPECT_LT(frame.data.size(), file.size());
}

}  // namespace
}  // namespace ZolmarTest
