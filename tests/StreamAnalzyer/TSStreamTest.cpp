#include "StreamAnalzyer/MPEG-2/TSStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ESParse/H26xTestUtil.h"
#include "fixtures/StreamFeeder.h"

namespace Quenor::Zolmar {
namespace {

using ZolmarTest::FedFrame;
using ZolmarTest::FeedBytes;

std::unique_ptr<IStreamAnalzyer> MakeTs() { return std::make_unique<CTSStream>(); }

template <typename T>
T Val(T value) {
  return value;
}

// One elementary stream of a sample: how our frames name it, and what the
// ffprobe references say of it.
struct SampleStream {
  uint16_t program;
  uint32_t frametype;
  int64_t probeIndex;
  uint32_t encodetype;
  uint32_t width, height;        // video
  uint32_t sampleRate, channels;  // audio
  // ffprobe's H.265 parser moves a byte between some pictures; the totals agree.
  uint32_t sizeSlack = 0;
};

struct SampleCase {
  const char* file;
  uint16_t programs;
  std::vector<SampleStream> streams;
};

std::vector<const FedFrame*> FramesOf(const std::vector<FedFrame>& frames, const SampleStream& s) {
  std::vector<const FedFrame*> out;
  for (const FedFrame& f : frames) {
    if (f.info.programnumber == s.program && f.info.frametype == s.frametype) out.push_back(&f);
  }
  return out;
}

TEST(TSStream, SamplesGiveEveryPacketOfTheReferenceInEveryChunking) {
  const SampleCase cases[] = {
      {"ts/h264_aac", 1,
       {{1, FRAME_TYPE_VIDEO, 0, ENCODE_TYPE_H264, 176, 144, 0, 0},
        {1, FRAME_TYPE_AUDIO, 1, ENCODE_TYPE_AAC, 0, 0, 16000, 1}}},
      {"ts/h265_mp2", 1,
       {{1, FRAME_TYPE_VIDEO, 0, ENCODE_TYPE_H265, 176, 144, 0, 0, 1},
        {1, FRAME_TYPE_AUDIO, 1, ENCODE_TYPE_MPEG_AUDIO, 0, 0, 16000, 1}}},
      {"ts/mpeg2", 1, {{1, FRAME_TYPE_VIDEO, 0, ENCODE_TYPE_MPEG2, 176, 144, 0, 0}}},
      {"ts/two_programs", 2,
       {{1, FRAME_TYPE_VIDEO, 0, ENCODE_TYPE_H264, 176, 144, 0, 0},
        {1, FRAME_TYPE_AUDIO, 1, ENCODE_TYPE_AAC, 0, 0, 16000, 1},
        {2, FRAME_TYPE_VIDEO, 2, ENCODE_TYPE_H264, 160, 120, 0, 0},
        {2, FRAME_TYPE_AUDIO, 3, ENCODE_TYPE_AAC, 0, 0, 16000, 1}}},
  };
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.file);
    const FeedBytes stream = ZolmarTest::ReadDataFile(std::string(c.file) + ".ts");
    ASSERT_FALSE(stream.empty());
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(&MakeTs, stream, true);
    EXPECT_EQ(fed.fault, "");
    const std::vector<ZolmarTest::PacketReference> refs =
        ZolmarTest::ReadPacketReferences(std::string(c.file) + ".packets.txt");
    size_t total = 0;
    for (const SampleStream& s : c.streams) {
      SCOPED_TRACE(s.probeIndex);
      std::vector<ZolmarTest::PacketReference> expected;
      for (const auto& r : refs) {
        if (r.stream == s.probeIndex) expected.push_back(r);
      }
      const std::vector<const FedFrame*> got = FramesOf(fed.frames, s);
      total += got.size();
      ASSERT_EQ(got.size(), expected.size());
      int64_t bodyTotal = 0;
      for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        const FrameInfo f = got[i]->info;
        EXPECT_LE(std::abs(static_cast<int64_t>(got[i]->body.size()) - expected[i].size), s.sizeSlack);
        bodyTotal += static_cast<int64_t>(got[i]->body.size()) - expected[i].size;
        EXPECT_EQ(Val(f.timestamp), static_cast<uint32_t>(expected[i].pts) / 90);
        EXPECT_EQ(Val(f.encodetype), s.encodetype);
        EXPECT_EQ(Val(f.streamtype), STREAM_TYPE_TS);
        EXPECT_EQ(Val(f.programcount), c.programs);
        EXPECT_EQ(Val(f.matotalchannels), 1);
        if (s.frametype == FRAME_TYPE_VIDEO) {
          EXPECT_EQ(f.framesubtype == FRAME_SUBTYPE_I, expected[i].key);
          EXPECT_EQ(Val(f.width), s.width);
          EXPECT_EQ(Val(f.height), s.height);
          EXPECT_GE(Val(f.rate), 1u);
        } else {
          EXPECT_EQ(Val(f.samplespersec), s.sampleRate);
          EXPECT_EQ(Val(f.channels), s.channels);
        }
        // The container bytes are the whole transport packets since the
        // last frame of any stream (a frame completed right after another
        // has its payload only).
        if (got[i]->data != got[i]->body) {
          EXPECT_EQ(got[i]->data.size() % 188, 0u);
          EXPECT_EQ(got[i]->data[0], 0x47);
        }
      }
      EXPECT_EQ(bodyTotal, 0);
    }
    EXPECT_EQ(total, fed.frames.size());
    // Video and audio frames are numbered each in their own sequence.
    uint32_t next[3] = {1, 1, 1};
    for (const FedFrame& f : fed.frames) {
      const uint32_t type = f.info.frametype;
      ASSERT_TRUE(type == FRAME_TYPE_VIDEO || type == FRAME_TYPE_AUDIO);
      EXPECT_EQ(Val(f.info.frameseq), next[type]++);
    }
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
