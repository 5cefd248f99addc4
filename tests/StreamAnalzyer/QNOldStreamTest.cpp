// The maker's older stream layouts through CQNOldStream: streams built by
// the fixture writer around real MPEG-4 Part 2 and H.264 pictures and
// G.711 audio, the layout found in each, every frame against what was put
// in and in every chunking; then the behaviours of each layout and damaged
// frames.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FrameInfo.h"
#include "LogicData.h"
#include "Platform/PlatformTime.h"
#include "StreamAnalzyer/Maker/HBStream.h"
#include "StreamAnalzyer/Maker/NewStream.h"
#include "StreamAnalzyer/Maker/QNOldStream.h"
#include "StreamAnalzyer/Maker/QNPTStream.h"
#include "Tools/TimeInfo.h"
#include "fixtures/QNOldBuilder.h"
#include "fixtures/StreamFeeder.h"

namespace ZolmarTest::Old {
namespace {

using namespace Quenor::Zolmar;

const Bytes kTerminator = {0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t kALaw = 14;

// What a frame must come back as.
struct Expected {
  uint32_t frametype;
  uint32_t streamtype;
  uint32_t encodetype;
  uint32_t subtype;
  uint32_t width;
  uint32_t height;
  uint32_t samplerate;
  Bytes body;
};

struct Built {
  Bytes stream;
  std::vector<Expected> frames;
};

Expected Audio(uint32_t streamType, const Bytes& samples) {
  return {FRAME_TYPE_AUDIO, streamType, kALaw, 0, 0, 0, 8000, samples};
}

std::vector<Picture> Mpeg4() { return SamplePictures("mpeg4/ntsc_320x240.m4v", "mpeg4/ntsc_320x240.frames.txt"); }
std::vector<Picture> H264() { return SamplePictures("h264/still_176x144.h264", "h264/still_176x144.frames.csv"); }

// QNPT frames of the MPEG-4 pictures, an 8-byte audio frame after each.
Built QnptStream() {
  Built b;
  size_t at = 0;
  for (const Picture& p : Mpeg4()) {
    Put(b.stream, QnptFrame(p.bytes));
    const bool key = p.type == 'I';
    b.frames.push_back({FRAME_TYPE_VIDEO, STREAM_TYPE_QNPT, ENCODE_TYPE_MPEG4, key ? 0u : 1u, 320, 240, 0, p.bytes});
    // The layout shows in two QNPT frames back to back.
    if (b.frames.size() == 1) continue;
    const Bytes samples = G711Samples(at, 160);
    at += 160;
    Put(b.stream, AudioFrame(false, kALaw, 0, samples));
    b.frames.push_back(Audio(STREAM_TYPE_AUDIO, samples));
  }
  Put(b.stream, kTerminator);
  return b;
}

// The new layouts: key pictures and other pictures in the forms of the
// variant, audio after every picture, a private-data frame after the first.
Built NewLayoutStream(Form keyForm, Form otherForm, bool h264, uint8_t keyCode) {
  Built b;
  size_t at = 0;
  const std::vector<Picture> pictures = h264 ? H264() : Mpeg4();
  const uint32_t w = h264 ? 176 : 320;
  const uint32_t hgt = h264 ? 144 : 240;
  const uint32_t encode = h264 ? ENCODE_TYPE_H264 : ENCODE_TYPE_MPEG4;
  for (size_t i = 0; i < pictures.size(); ++i) {
    NewVideo v;
    const bool key = i == 0;
    v.code = key ? keyCode : static_cast<uint8_t>(h264 ? 0xFC : 0xFA);
    if (!key && keyCode == 0xFA) v.code = 0xFB;
    v.form = key ? keyForm : otherForm;
    v.widthDiv8 = static_cast<uint8_t>(w / 8);
    v.heightDiv8 = static_cast<uint8_t>(hgt / 8);
    v.packedDate = PackDate(2014, 5, 6, 7, 8, 9);
    v.payload = pictures[i].bytes;
    Put(b.stream, NewVideoFrame(v));
    b.frames.push_back({FRAME_TYPE_VIDEO, STREAM_TYPE_NEW, encode, key ? 0u : 1u, w, hgt, 0, v.payload});
    if (i == 0) {
      const Bytes note(30, 'n');
      Bytes body(12, 0);
      Put(body, note);
      Put(b.stream, NewPrivateFrame(1, body));
      Bytes expectBody(5, 0);
      Put(expectBody, note);
      b.frames.push_back({FRAME_TYPE_DATA, STREAM_TYPE_NEW, 0, 0, 0, 0, 0, expectBody});
    }
    const Bytes samples = G711Samples(at, 240);
    at += 240;
    Put(b.stream, AudioFrame(false, kALaw, 2, samples));
    b.frames.push_back(Audio(STREAM_TYPE_NEW, samples));
  }
  Put(b.stream, kTerminator);
  return b;
}

// HB packets of an MPEG-4 elementary stream from sequence firstSeq on, a
// 16-byte audio frame after every third packet.
Built HBStreamOf(const Bytes& es, uint32_t firstSeq) {
  Built b;
  const std::vector<Bytes> packets = HBPackets(es, 25, 320, 240, 1577836800, firstSeq);
  size_t at = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    Put(b.stream, packets[i]);
    if (i % 3 == 2) {
      const Bytes samples = G711Samples(at, 200);
      at += 200;
      Put(b.stream, AudioFrame(true, kALaw, 9, samples));
      b.frames.push_back({FRAME_TYPE_AUDIO, STREAM_TYPE_HB, kALaw, 0, 0, 0, 48000, samples});
    }
  }
  Put(b.stream, kTerminator);
  return b;
}

// The frames of one kind, in order.
std::vector<FedFrame> OfType(const std::vector<FedFrame>& frames, uint32_t type) {
  std::vector<FedFrame> out;
  for (const FedFrame& f : frames) {
    if (f.info.frametype == type) out.push_back(f);
  }
  return out;
}

ParserMaker OldMaker() {
  return [] { return std::unique_ptr<IStreamAnalzyer>(new CQNOldStream()); };
}

uint32_t TypeAfterWholeFeed(const Bytes& stream) {
  CQNOldStream parser;
  CLogicData input;
  struct Sink : IFrameCallBack {
    int OnFrame(FrameInfo*, FrameExtInfo*) override { return 0; }
  } sink;
  input.InputData(stream.data(), static_cast<uint32_t>(stream.size()));
  parser.ParseData(&input, &sink);
  return parser.GetStreamType();
}

void ExpectFrames(const std::vector<FedFrame>& got, const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const FrameInfo& f = got[i].info;
    EXPECT_EQ(+f.valid, 0u);
    EXPECT_EQ(+f.frametype, want[i].frametype);
    EXPECT_EQ(+f.streamtype, want[i].streamtype);
    EXPECT_EQ(got[i].body, want[i].body);
    if (want[i].frametype == FRAME_TYPE_VIDEO) {
      EXPECT_EQ(+f.encodetype, want[i].encodetype);
      EXPECT_EQ(+f.framesubtype, want[i].subtype);
      EXPECT_EQ(+f.width, want[i].width);
      EXPECT_EQ(+f.height, want[i].height);
      EXPECT_GT(+f.rate, 0u);
    } else if (want[i].frametype == FRAME_TYPE_AUDIO) {
      EXPECT_EQ(+f.encodetype, want[i].encodetype);
      EXPECT_EQ(+f.samplespersec, want[i].samplerate);
      EXPECT_EQ(+f.channels, 1u);
      EXPECT_EQ(+f.bitspersample, 16u);
    }
  }
}

struct LayoutCase {
  const char* name;
  Built (*build)();
  uint32_t type;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class OldLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(OldLayouts, TheLayoutIsFoundAndEveryFrameComesBackInEveryChunking) {
  const Built built = GetParam().build();
  EXPECT_EQ(TypeAfterWholeFeed(built.stream), GetParam().type);
  const FeedResult fed = FeedEveryWay(OldMaker(), built.stream);
  ASSERT_EQ(fed.fault, "");
  ExpectFrames(fed.frames, built.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OldLayouts,
    testing::Values(
        LayoutCase{"QNPT", &QnptStream, STREAM_TYPE_QNPT},
        LayoutCase{"NewVariant4", [] { return NewLayoutStream(Form::Long, Form::Short, true, 0xFD); }, STREAM_TYPE_NEW},
        LayoutCase{"NewVariant192", [] { return NewLayoutStream(Form::Long, Form::Short, false, 0xFA); },
                   STREAM_TYPE_NEW},
        LayoutCase{"NewVariant193", [] { return NewLayoutStream(Form::Twenty, Form::Twelve, true, 0xFD); },
                   STREAM_TYPE_NEW}),
    [](const auto& info) { return std::string(info.param.name); });

// The packets' payloads become the pictures again, with the packets' rate;
// the last picture is never ended by a start code, so it stays held. The
// sequence starts at 0 and wraps through it: 0 is a sequence like any other.
TEST(HBLayout, PicturesAndAudioComeBackInEveryChunkingAcrossSequenceZero) {
  const std::vector<Picture> pictures = Mpeg4();
  for (uint32_t firstSeq : {0u, 0xFFFFFFFDu, 7u}) {
    SCOPED_TRACE(firstSeq);
    const Built built = HBStreamOf(ReadDataFile("mpeg4/ntsc_320x240.m4v"), firstSeq);
    EXPECT_EQ(TypeAfterWholeFeed(built.stream), STREAM_TYPE_HB);
    const FeedResult fed = FeedEveryWay(OldMaker(), built.stream);
    ASSERT_EQ(fed.fault, "");
    ExpectFrames(OfType(fed.frames, FRAME_TYPE_AUDIO), built.frames);
    const std::vector<FedFrame> video = OfType(fed.frames, FRAME_TYPE_VIDEO);
    ASSERT_EQ(video.size(), pictures.size() - 1);
    for (size_t i = 0; i < video.size(); ++i) {
      EXPECT_EQ(video[i].body, pictures[i].bytes) << i;
      EXPECT_EQ(+video[i].info.streamtype, STREAM_TYPE_HB) << i;
      EXPECT_EQ(+video[i].info.rate, 25u) << i;
      EXPECT_EQ(+video[i].info.framesubtype, pictures[i].type == 'I' ? 0u : 1u) << i;
    }
    const std::vector<FedFrame> audio = OfType(fed.frames, FRAME_TYPE_AUDIO);
    for (size_t i = 0; i < audio.size(); ++i) EXPECT_EQ(+audio[i].info.frameseq, i + 1);
  }
}

// A gap in the packet sequence drops that packet and the next one's payload;
// pictures pass again from the next I picture (the second copy of the
// stream).
TEST(HBLayout, ASequenceGapDropsPicturesUntilTheNextIPicture) {
  const Bytes es = ReadDataFile("mpeg4/ntsc_320x240.m4v");
  Bytes twice = es;
  Put(twice, es);
  std::vector<Bytes> packets = HBPackets(twice, 25, 320, 240, 0, 1);
  Bytes stream;
  for (size_t i = 0; i < packets.size(); ++i) {
    // Sequence 5 follows 3.
    if (i >= 4) {
      const uint32_t seq = static_cast<uint32_t>(i + 2);
      std::memcpy(packets[i].data() + 12, &seq, 4);
    }
    Put(stream, packets[i]);
  }
  Put(stream, kTerminator);
  const FeedResult fed = FeedEveryWay(OldMaker(), stream);
  ASSERT_EQ(fed.fault, "");
  const std::vector<Picture> pictures = Mpeg4();
  // The first picture's end lies in a dropped packet: of the first copy
  // nothing comes back. The second copy's pictures pass from its I picture
  // on (its last stays held).
  ASSERT_EQ(fed.frames.size(), pictures.size() - 1);
  for (size_t i = 0; i < fed.frames.size(); ++i) EXPECT_EQ(fed.frames[i].body, pictures[i].bytes) << i;
  EXPECT_EQ(+fed.frames[0].info.framesubtype, 0u);
}

// The detection needs six HB codes; the first five give no layout.
TEST(HBLayout, TheSixthPacketCodeDecides) {
  const Built built = HBStreamOf(ReadDataFile("mpeg4/ntsc_320x240.m4v"), 1);
  Bytes five(built.stream.begin(), built.stream.begin() + 5 * 1040 + 216);
  EXPECT_EQ(TypeAfterWholeFeed(five), 0u);
  Bytes six(built.stream.begin(), built.stream.begin() + 5 * 1040 + 216 + 4);
  EXPECT_EQ(TypeAfterWholeFeed(six), STREAM_TYPE_HB);
}

// The capture time is broken down in UTC and read back in the local zone.
TEST(HBLayout, CaptureTimeIsBrokenDownInUtcAndReadBackAsLocalTime) {
  Quenor::Zolmar::Platform::SetTimeZone("CET-1");
  const Bytes packet = HBPacket(25, 176, 288, 1577836800, 0, {});
  Bytes bytes = packet;
  Put(bytes, kTerminator);
  CHBStream parser;
  CLogicData input;
  input.InputData(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_TRUE(parser.IsSyncCode(CHBStream::kPacketCode));
  FrameInfo f{};
  FrameExtInfo ext{};
  ASSERT_TRUE(parser.BuildFrame(&input, 0, &f, &ext));
  Quenor::Zolmar::Platform::SetTimeZone(nullptr);
  EXPECT_EQ(+f.year, 2020u);
  EXPECT_EQ(+f.month, 1u);
  EXPECT_EQ(+f.day, 1u);
  EXPECT_EQ(+f.hour, 0u);
  EXPECT_EQ(+f.minute, 0u);
  EXPECT_EQ(+f.second, 0u);
  EXPECT_EQ(+f.timestamp, 1577836800u - 3600u);
  EXPECT_EQ(+f.width, 176u);
  EXPECT_EQ(+f.height, 288u);
  EXPECT_EQ(+f.frameseq, 0u);
}

}  // namespace
}  // namespace ZolmarTest::Old
