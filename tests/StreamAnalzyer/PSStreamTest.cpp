// The program-stream parser over program streams made by a DVD muxer (with a
// stream map spliced in, as cameras write one), hand-built packs for the
// stream map and its descriptors, packet input, and damaged streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FrameInfo.h"
#include "LogicData.h"
#include "Osmelt/Packet.h"
#include "StreamAnalzyer/MPEG-2/PSStream.h"
#include "fixtures/PSBuilder.h"
#include "fixtures/StreamFeeder.h"

namespace {

using namespace Quenor::Zolmar;
using ZolmarTest::FedFrame;
using ZolmarTest::PSBytes;

ZolmarTest::ParserMaker PsMaker() {
  return [] { return std::unique_ptr<IStreamAnalzyer>(new CPSStream()); };
}

struct SampleCase {
  const char* name;
  uint8_t videoStreamType;
  uint8_t videoId;
  uint8_t audioStreamType;
  uint32_t videoEncodeType;
  uint32_t audioEncodeType;  // 0: the audio is not read (private stream 1)
  // The muxer began every picture in a PES packet of its own, so the
  // pictures are whole and parsed as such.
  bool picturesAligned;
};

PSBytes SampleWithMap(const SampleCase& c) {
  const PSBytes raw = ZolmarTest::ReadDataFile(std::string("ps/") + c.name + ".mpg");
  const PSBytes map = ZolmarTest::StreamMap({{c.videoStreamType, c.videoId, {}}, {c.audioStreamType, 0xC0, {}}});
  return ZolmarTest::InsertAfterFirstPackHeader(raw, map);
}

std::vector<FedFrame> OfType(const std::vector<FedFrame>& frames, uint32_t type) {
  std::vector<FedFrame> out;
  for (const auto& f : frames) {
    if (f.info.frametype == type) out.push_back(f);
  }
  return out;
}

class PSSampleTest : public ::testing::TestWithParam<SampleCase> {};

// The muxer fills every pack, so a PES packet may carry the end of one access
// unit and the start of the next; pictures are cut at PES boundaries then.
// Whatever the cut, every payload byte arrives once, in order.
TEST_P(PSSampleTest, EveryPayloadByteArrivesOnceEveryWayTheStreamIsCut) {
  const SampleCase c = GetParam();
  const PSBytes stream = SampleWithMap(c);
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(PsMaker(), stream, true);
  ASSERT_EQ(fed.fault, "");
  PSBytes videoBytes;
  std::vector<ZolmarTest::SplitPes> audioPes;
  for (const auto& pes : ZolmarTest::SplitProgramStream(stream)) {
    if (pes.streamId == c.videoId) ZolmarTest::Append(videoBytes, pes.payload);
    if (pes.streamId == 0xC0) audioPes.push_back(pes);
  }
  PSBytes pictures;
  const auto video = OfType(fed.frames, FRAME_TYPE_VIDEO);
  ASSERT_FALSE(video.empty());
  bool seenI = false;
  for (size_t i = 0; i < video.size(); ++i) {
    SCOPED_TRACE(i);
    const FrameInfo f = video[i].info;
    ZolmarTest::Append(pictures, video[i].body);
    // Later pictures carry the codec values of the last I picture.
    seenI = seenI || f.framesubtype == FRAME_SUBTYPE_I;
    if (seenI) {
      EXPECT_EQ(+f.encodetype, c.videoEncodeType);
    }
    EXPECT_EQ(+f.streamtype, STREAM_TYPE_PS);
    EXPECT_EQ(+f.frameseq, i + 1);
    if (c.picturesAligned) {
      EXPECT_EQ(+f.width, 176u);
      EXPECT_EQ(+f.height, 144u);
    }
  }
  if (c.picturesAligned) {
    EXPECT_EQ(+video[0].info.framesubtype, FRAME_SUBTYPE_I);
  }
  EXPECT_EQ(pictures, videoBytes);
  const auto audio = OfType(fed.frames, FRAME_TYPE_AUDIO);
  if (c.audioEncodeType == 0) {
    EXPECT_TRUE(audio.empty()) << "private stream 1 is passed over";
    return;
  }
  ASSERT_EQ(audio.size(), audioPes.size());
  for (size_t i = 0; i < audio.size(); ++i) {
    SCOPED_TRACE(i);
    const FrameInfo a = audio[i].info;
    EXPECT_EQ(audio[i].body, audioPes[i].payload);
    EXPECT_EQ(+a.encodetype, c.audioEncodeType);
    EXPECT_EQ(+a.samplespersec, 48000u);
    EXPECT_EQ(+a.channels, 1u);
    EXPECT_EQ(static_cast<int64_t>(a.timestamp), audioPes[i].pts / 90);
    EXPECT_EQ(+a.frameseq, i + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, PSSampleTest,
                         ::testing::Values(SampleCase{"m2v_mp2", 0x02, 0xE0, 0x04, 9, 31, true},
                                           SampleCase{"h264_mp2", 0x1B, 0xE2, 0x04, 4, 31, false},
                                           SampleCase{"h265_ac3", 0x24, 0xE0, 0x81, 12, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });


}  // namespace
