// ADTS streams cut into one frame per ADTS frame, however the input is cut.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ErrorCode.h"
#include "FrameInfo.h"
#include "LogicData.h"
#include "StreamAnalzyer/AACStream/AACStream.h"
#include "fixtures/AudioFrames.h"
#include "fixtures/StreamFeeder.h"

using namespace Quenor::Zolmar;
using namespace ZolmarTest;

namespace {

std::unique_ptr<IStreamAnalzyer> MakeAAC() { return std::make_unique<CAACStream>(); }

// Every frame is where ffprobe puts its packet, with its bytes, and the time
// stamps count 1024 samples a frame.
TEST(CAACStream, CutsSamplesAsTheReferenceDoes) {
  for (const AdtsSample& c : kAdtsSamples) {
    SCOPED_TRACE(c.sample);
    const FeedBytes stream = ReadDataFile(c.sample);
    ASSERT_FALSE(stream.empty());
    const FeedResult fed = FeedEveryWay(MakeAAC, stream);
    EXPECT_EQ(fed.fault, "");
    ASSERT_GT(fed.frames.size(), 3u);
    if (c.packets != nullptr) {
      const std::vector<PacketReference> refs = ReadPacketReferences(c.packets);
      ASSERT_EQ(fed.frames.size(), refs.size());
      for (size_t i = 0; i < refs.size(); ++i) {
        EXPECT_EQ(fed.frames[i].position, refs[i].pos) << i;
        EXPECT_EQ(int64_t{fed.frames[i].info.framedatalen}, refs[i].size) << i;
      }
    }
    uint32_t timestamp = 0;
    int64_t next = 0;
    for (size_t i = 0; i < fed.frames.size(); ++i) {
      const FedFrame& f = fed.frames[i];
      timestamp += 1024000 / c.rate;
      EXPECT_EQ(f.position, next) << i;
      next = f.position + f.info.framedatalen;
      EXPECT_EQ(+f.info.timestamp, timestamp) << i;
      EXPECT_EQ(+f.info.frameseq, i + 1);
      EXPECT_EQ(+f.info.samplespersec, c.rate);
      EXPECT_EQ(+f.info.channels, c.channels);
      EXPECT_EQ(+f.info.bitspersample, 16u);
      EXPECT_EQ(+f.info.frametype, FRAME_TYPE_AUDIO);
      EXPECT_EQ(+f.info.encodetype, ENCODE_TYPE_AAC);
      EXPECT_EQ(+f.info.streamtype, STREAM_TYPE_AAC);
      EXPECT_EQ(+f.info.valid, PARSE_STATUS_OK);
      EXPECT_EQ(f.body, f.data);
      const auto at = stream.begin() + f.position;
      EXPECT_EQ(f.data, FeedBytes(at, at + f.info.framedatalen)) << i;
    }
    // The last frame ends the stream.
    EXPECT_EQ(next, static_cast<int64_t>(stream.size()));
  }
}

struct DamageCase {
  const char* name;
  FeedBytes stream;
  std::vector<int64_t> positions;  // of the frames reported
};

FeedBytes Join(std::initializer_list<FeedBytes> parts) {
  FeedBytes out;
  for (const FeedBytes& p : parts) AppendBytes(out, p);
  return out;
}

// Headers that cannot begin a frame are stepped over, never waited on, so
// the frames behind them still come; a frame not yet complete is not
// reported.
TEST(CAACStream, StepsOverBrokenHeaders) {
  const FeedBytes good = AdtsFrame(3, 2, 100);
  const DamageCase cases[] = {
      {"garbage before and between", Join({Filler(50), good, Filler(33, 1), good}), {50, 183}},
      {"no sample rate", Join({AdtsFrame(13, 2, 100), good, AdtsFrame(15, 1, 60), good}), {100, 260}},
      {"length shorter than its header", Join({AdtsFrame(3, 2, 0), good, AdtsFrame(3, 2, 6), good}), {7, 114}},
      {"last frame cut short", Join({good, good, AdtsFrame(3, 2, 100, 60)}), {0, 100}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FeedResult fed = FeedEveryWay(MakeAAC, c.stream, true);
    EXPECT_EQ(fed.fault, "");
    std::vector<int64_t> positions;
    for (const FedFrame& f : fed.frames) positions.push_back(f.position);
    EXPECT_EQ(positions, c.positions);
    for (size_t i = 0; i < fed.frames.size(); ++i) EXPECT_EQ(+fed.frames[i].info.frameseq, i + 1);
  }
}

class CFrameSink : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) override {
    timestamps.push_back(frame->timestamp);
    return 0;
  }
  std::vector<uint32_t> timestamps;
};

// One whole frame per call (the way a host that knows its frames feeds
// them): each call reports its own frame, once.
TEST(CAACStream, ReportsAWholeFramePerCallInThatCall) {
  CAACStream parser;
  CLogicData input;
  CFrameSink sink;
  const FeedBytes frame = AdtsFrame(3, 2, 200);
  for (size_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(input.InputData(frame.data(), static_cast<uint32_t>(frame.size())), 0);
    EXPECT_EQ(parser.ParseData(&input, &sink), 0);
    EXPECT_EQ(sink.timestamps.size(), i);
  }
  EXPECT_EQ(sink.timestamps, (std::vector<uint32_t>{21, 42, 63}));
  EXPECT_EQ(parser.ParseData(nullptr, &sink), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(parser.ParseData(&input, nullptr), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(parser.GetStreamType(), STREAM_TYPE_AAC);
}

}  // namespace
