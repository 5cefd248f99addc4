// The maker's older stream layouts through CQNOldStream: streams built by
// the fixture writer around real MPEG-4 Part 2 and H.264 pictures and
// G.711 audio, the layout found in each, every frame against what was put
// in and in every chunking; then the behaviours of each layout and damaged
// frames.
#include <gtest/gtest.h>

#include <algorithm>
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

// Fewer than six packet codes keep the data from the first of them while it
// is in reach, in case a sixth makes the HB parser: the audio frames after
// it wait, and once the codes are out of reach they come back once each, in
// order and at their places, however the stream was cut. Each call scans
// only the bytes that came since the last.
TEST(HBLayout, AudioHeldForTooFewPacketCodesComesBackOnceTheyAreOutOfReach) {
  Bytes stream;
  std::vector<Expected> want;
  auto audio = [&](size_t n) {
    const Bytes samples = G711Samples((n * 200) % 4000, 200);
    Put(stream, AudioFrame(true, kALaw, 9, samples));
    want.push_back({FRAME_TYPE_AUDIO, STREAM_TYPE_HB, kALaw, 0, 0, 0, 48000, samples});
  };
  for (uint32_t seq = 0; seq < 5; ++seq) Put(stream, HBPacket(25, 320, 240, 0, seq, {}));
  for (size_t n = 0; stream.size() < 80 * 1024; ++n) audio(n);
  // The code of one more audio frame, so that the last whole one is
  // followed by one.
  Put(stream, {0x00, 0x00, 0x01, 0xF0});
  EXPECT_EQ(TypeAfterWholeFeed(stream), 0u);
  const FeedResult fed = FeedEveryWay(OldMaker(), stream);
  ASSERT_EQ(fed.fault, "");
  ExpectFrames(fed.frames, want);
  for (size_t i = 0; i < fed.frames.size(); ++i) EXPECT_EQ(+fed.frames[i].info.frameseq, i + 1);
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

FeedResult FeedWhole(IStreamAnalzyer* parser, const Bytes& stream) {
  return FeedStream([parser] { return std::unique_ptr<IStreamAnalzyer>(parser); }, stream, 0);
}

// A QNPT length near 2^32 is a length, not a short frame: the frame is cut
// at the next code and the frames after it come back.
TEST(QnptLayout, ALengthNear4GiBDoesNotWrap) {
  const std::vector<Picture> pictures = Mpeg4();
  Bytes stream = QnptFrame(pictures[0].bytes);
  Put(stream, QnptFrame(pictures[1].bytes, 0xFFFFFFF8u));
  Put(stream, QnptFrame(pictures[2].bytes));
  Put(stream, QnptFrame(pictures[3].bytes));
  Put(stream, kTerminator);
  const FeedResult fed = FeedEveryWay([] { return std::unique_ptr<IStreamAnalzyer>(new CQNPTStream()); }, stream);
  ASSERT_EQ(fed.fault, "");
  std::vector<Bytes> bodies;
  for (const FedFrame& f : fed.frames) {
    if (f.info.valid == 0) bodies.push_back(f.body);
  }
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0], pictures[0].bytes);
  EXPECT_EQ(bodies[1], pictures[2].bytes);
  EXPECT_EQ(bodies[2], pictures[3].bytes);
}

// The headers of an I picture are read from the bytes it has: a short one
// at the very end of the data is not read past (the sanitizer watches),
// and one without a VOL reports 352 x 288; a user-data rate of 0 becomes 25.
TEST(QnptLayout, KeyPictureHeadersAreReadOnlyFromThePayload) {
  const Bytes vop = {0x00, 0x00, 0x01, 0xB6, 0x10, 0x20, 0x30};  // an I VOP, nothing more
  Bytes userData = {0x00, 0x00, 0x01, 0xB2, 1, 2, 3, 4, 5, 6, 0, 7, 8};
  Put(userData, vop);
  for (const Bytes& payload : {vop, userData}) {
    Bytes stream = QnptFrame(payload);
    Put(stream, kTerminator);
    const FeedResult fed = FeedEveryWay([] { return std::unique_ptr<IStreamAnalzyer>(new CQNPTStream()); }, stream);
    ASSERT_EQ(fed.fault, "");
    ASSERT_EQ(fed.frames.size(), 1u);
    const FrameInfo& f = fed.frames[0].info;
    EXPECT_EQ(+f.framesubtype, 0u);
    EXPECT_EQ(+f.width, 352u);
    EXPECT_EQ(+f.height, 288u);
    EXPECT_EQ(+f.rate, 25u);
    EXPECT_EQ(fed.frames[0].body, payload);
  }
}

// Before the layout is known, audio frames met around a code that names no
// layout are still reported.
TEST(OldDetection, AudioAroundACodeThatDecidesNothingIsReported) {
  Bytes stream;
  for (int i = 0; i < 3; ++i) Put(stream, AudioFrame(false, kALaw, 0, G711Samples(i * 80, 80)));
  // 00 00 01 FA with nothing a header could begin with where the probes look.
  Bytes junk = {0x00, 0x00, 0x01, 0xFA};
  junk.insert(junk.end(), 28, 0x77);
  Put(stream, junk);
  for (int i = 3; i < 6; ++i) Put(stream, AudioFrame(false, kALaw, 0, G711Samples(i * 80, 80)));
  Put(stream, AudioFrame(false, kALaw, 0, {}));
  const FeedResult fed = FeedStream(OldMaker(), stream, 0);
  std::vector<Bytes> good;
  for (const FedFrame& f : fed.frames) {
    if (f.info.valid == 0) good.push_back(f.body);
    EXPECT_EQ(+f.info.streamtype, STREAM_TYPE_NEW);
  }
  // The third is followed by the code, not by audio: a 4-byte record.
  ASSERT_EQ(fed.frames.size(), 6u);
  EXPECT_EQ(+fed.frames[2].info.valid, 2u);
  EXPECT_EQ(+fed.frames[2].info.framedatalen, 4u);
  ASSERT_EQ(good.size(), 5u);
  EXPECT_EQ(good[0], G711Samples(0, 80));
  EXPECT_EQ(good[4], G711Samples(5 * 80, 80));
  for (size_t i = 0; i < fed.frames.size(); ++i) EXPECT_EQ(+fed.frames[i].info.frameseq, i + 1);
}

// Audio of the 16-byte form before the first picture: reported with stream
// type 5 and the body after 16 bytes; a rate index beyond the table reads
// 0 in the frame handed out (a copy: the host's block stays as it was).
TEST(OldDetection, TheAudioHeaderFormIsLearnedAndItsRateIndexCorrectedInACopy) {
  Bytes stream;
  for (int i = 0; i < 4; ++i) Put(stream, AudioFrame(true, kALaw, 20, G711Samples(i * 64, 64)));
  const FeedResult fed = FeedEveryWay(OldMaker(), stream);
  ASSERT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(+fed.frames[i].info.streamtype, STREAM_TYPE_HB);
    EXPECT_EQ(+fed.frames[i].info.samplespersec, 8000u);
    EXPECT_EQ(fed.frames[i].body, G711Samples(i * 64, 64));
    ASSERT_EQ(fed.frames[i].data.size(), 80u);
    EXPECT_EQ(fed.frames[i].data[5], 0);
  }
}

// Audio before the first picture of a new-layout stream: once the picture
// shows the layout, the child reads the whole data again from its start.
TEST(OldDetection, TheChildReadsTheKeptDataAgainFromItsStart) {
  Bytes stream;
  for (int i = 0; i < 2; ++i) Put(stream, AudioFrame(false, kALaw, 4, G711Samples(i * 64, 64)));
  NewVideo v;
  v.payload = H264()[0].bytes;
  v.widthDiv8 = 22;
  v.heightDiv8 = 18;
  Put(stream, NewVideoFrame(v));
  Put(stream, kTerminator);
  CQNOldStream* parser = new CQNOldStream();
  const FeedResult fed = FeedWhole(parser, stream);
  ASSERT_EQ(fed.frames.size(), 3u);
  EXPECT_EQ(+fed.frames[0].info.samplespersec, 16000u);
  EXPECT_EQ(fed.frames[1].body, G711Samples(64, 64));
  EXPECT_EQ(fed.frames[2].body, v.payload);
  EXPECT_EQ(+fed.frames[2].info.width, 176u);
}

struct KeyPictureCase {
  const char* name;
  uint8_t widthDiv8;
  uint8_t scan;
  uint8_t code;
  uint8_t flags;
  int year;
  uint32_t width;
  uint32_t deinterlace;
  uint32_t encode;
  uint32_t reportedYear;
};

void PrintTo(const KeyPictureCase& c, std::ostream* os) { *os << c.name; }

class NewKeyPicture : public testing::TestWithParam<KeyPictureCase> {};

// The long header of variant 4: size, scan, rate, date (with the long
// form's year correction), codec by the code.
TEST_P(NewKeyPicture, HeaderFieldsAreReadAsTheLayoutSays) {
  const KeyPictureCase c = GetParam();
  NewVideo v;
  v.code = c.code;
  v.widthDiv8 = c.widthDiv8;
  v.heightDiv8 = 72;
  v.rate = 25;
  v.scan = c.scan;
  v.flags = c.flags;
  v.packedDate = PackDate(c.year, 3, 4, 5, 6, 7);
  v.topLengthByte = 0xAB;  // not part of the length
  v.payload = Bytes(300, 0x11);
  v.payload[0] = 0;
  v.payload[1] = 0;
  v.payload[2] = 0;
  v.payload[3] = 1;
  Bytes stream = NewVideoFrame(v);
  Put(stream, NewPrivateFrame(5, Bytes(40, 0x22)));
  Put(stream, kTerminator);
  const FeedResult fed = FeedEveryWay([] { return std::unique_ptr<IStreamAnalzyer>(new CNewStream(4)); }, stream);
  ASSERT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), 2u);
  const FrameInfo& f = fed.frames[0].info;
  EXPECT_EQ(+f.width, c.width);
  EXPECT_EQ(+f.height, 576u);
  EXPECT_EQ(+f.rate, 25u);
  EXPECT_EQ(+f.deinterlace, c.deinterlace);
  EXPECT_EQ(+f.encodetype, c.encode);
  EXPECT_EQ(+f.year, c.reportedYear);
  EXPECT_EQ(+f.framesubtype, 0u);
  EXPECT_EQ(fed.frames[0].body, v.payload);
  EXPECT_EQ(fed.frames[0].data[15], 0);
  // Kind 5: a 16-byte header inside the frame.
  EXPECT_EQ(+fed.frames[1].info.frametype, FRAME_TYPE_DATA);
  EXPECT_EQ(+fed.frames[1].info.framebodylen, 45u - 16u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NewKeyPicture,
    testing::Values(KeyPictureCase{"Standard704x576", 88, 0, 0xFD, 0, 2014, 704, 0, ENCODE_TYPE_H264, 2014},
                    KeyPictureCase{"Other640", 80, 0, 0xFD, 0, 2014, 640, 2, ENCODE_TYPE_H264, 2014},
                    KeyPictureCase{"ScanCode3", 80, 3, 0xFB, 0, 2014, 640, 3, ENCODE_TYPE_MPEG4, 2014},
                    KeyPictureCase{"H264FieldFlag", 88, 0, 0xFD, 0x12, 2014, 704, 1, ENCODE_TYPE_H264, 2014},
                    KeyPictureCase{"Year2060", 88, 0, 0xFD, 0, 2060, 704, 0, ENCODE_TYPE_H264, 2018},
                    KeyPictureCase{"Year2030", 88, 0, 0xFD, 0, 2030, 704, 0, ENCODE_TYPE_H264, 2014}),
    [](const auto& info) { return std::string(info.param.name); });

struct DamageCase {
  const char* name;
  IStreamAnalzyer* (*make)();
  Bytes (*build)();
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class OldDamage : public testing::TestWithParam<DamageCase> {};

// Damaged frames never make a parser read outside its input (the sanitizer
// watches), hold data without bound or report a frame outside the data.
TEST_P(OldDamage, IsReadWithinTheData) {
  const DamageCase c = GetParam();
  const Bytes stream = c.build();
  const FeedResult fed = FeedEveryWay([&] { return std::unique_ptr<IStreamAnalzyer>(c.make()); }, stream);
  EXPECT_EQ(fed.fault, "");
  for (const FedFrame& f : fed.frames) {
    EXPECT_LE(f.data.size(), stream.size());
    EXPECT_LE(f.body.size(), f.info.framedatalen);
  }
}

Bytes Cut(Bytes b, size_t keep) {
  b.resize(std::min(b.size(), keep));
  return b;
}

IStreamAnalzyer* MakeOld() { return new CQNOldStream(); }
IStreamAnalzyer* MakeNew4() { return new CNewStream(4); }
IStreamAnalzyer* MakeNew193() { return new CNewStream(193); }
IStreamAnalzyer* MakeQnpt() { return new CQNPTStream(); }
IStreamAnalzyer* MakeHB() { return new CHBStream(); }

INSTANTIATE_TEST_SUITE_P(
    Table, OldDamage,
    testing::Values(
        DamageCase{"QnptCutShort", &MakeQnpt, [] { return Cut(QnptStream().stream, 3000); }},
        DamageCase{"QnptLengthPastTheData", &MakeQnpt,
                   [] {
                     Bytes b = QnptFrame(Bytes(50, 1), 0x7FFFFFFF);
                     Put(b, QnptFrame(Bytes(50, 2)));
                     return b;
                   }},
        DamageCase{"QnptHeaderOnly", &MakeOld, [] { return Bytes{'Q', 'N', 'P', 'T', 0xFF}; }},
        DamageCase{"AudioLengthZero", &MakeOld,
                   [] {
                     Bytes b = AudioFrame(false, kALaw, 0, {});
                     Put(b, AudioFrame(false, kALaw, 0, {}));
                     Put(b, AudioFrame(true, kALaw, 0, {}));
                     return b;
                   }},
        DamageCase{"AudioLengthPastTheData", &MakeNew4,
                   [] { return AudioFrame(false, kALaw, 0, Bytes(10, 3), 0xFFFF); }},
        DamageCase{"NewKeyPictureCut", &MakeNew4,
                   [] { return Cut(NewLayoutStream(Form::Long, Form::Short, true, 0xFD).stream, 500); }},
        DamageCase{"NewTwentyHeaderOnly", &MakeNew193, [] { return Bytes{0x00, 0x00, 0x01, 0xFD, 1, 2, 3, 4}; }},
        DamageCase{"PrivateWithoutEnd", &MakeNew4, [] { return NewPrivateFrame(4, Bytes(3, 9)); }},
        DamageCase{"PrivateHeaderLongerThanFrame", &MakeNew4,
                   [] {
                     Bytes b = NewPrivateFrame(6, Bytes(12, 9));
                     Put(b, AudioFrame(false, kALaw, 0, Bytes(8, 1)));
                     Put(b, kTerminator);
                     return b;
                   }},
        DamageCase{"HBPacketCut", &MakeHB,
                   [] { return Cut(HBStreamOf(ReadDataFile("mpeg4/ntsc_320x240.m4v"), 1).stream, 1500); }},
        DamageCase{"HBNotFollowedByACode", &MakeHB,
                   [] {
                     Bytes b = HBPacket(25, 320, 240, 0, 1, Bytes(1024, 0x44));
                     b.insert(b.end(), 100, 0x55);
                     Put(b, HBPacket(25, 320, 240, 0, 2, Bytes(1024, 0x44)));
                     Put(b, kTerminator);
                     return b;
                   }},
        DamageCase{"HBSizeChange", &MakeOld,
                   [] {
                     Bytes b;
                     for (uint32_t i = 0; i < 8; ++i) Put(b, HBPacket(25, i < 4 ? 320 : 176, 240, 0, i, Bytes(1024, 7)));
                     Put(b, kTerminator);
                     return b;
                   }},
        DamageCase{"DetectionCodesAtTheEnd", &MakeOld, [] { return Bytes{0x00, 0x00, 0x01, 0xFB, 0x00, 0x00, 0x01}; }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ZolmarTest::Old
