// The packetised and length-prefixed vendor streams, written byte by byte
// around the pictures of an H.264 sample: every frame comes back as put in,
// however the stream is cut, and damaged packets cost no more than
// themselves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LogicData.h"
#include "StreamAnalzyer/Company/DongYangStream.h"
#include "StreamAnalzyer/Company/H3cStream.h"
#include "StreamAnalzyer/Company/HBStreamV30.h"
#include "StreamAnalzyer/Company/KaerStream.h"
#include "StreamAnalzyer/Company/LanXingStream.h"
#include "StreamAnalzyer/Company/LiyuanStream.h"
#include "StreamAnalzyer/Company/StarStreamEx.h"
#include "StreamAnalzyer/Company/XGZTStream.h"
#include "fixtures/StreamFeeder.h"
#include "fixtures/VendorPacketStreams.h"
#include "zolmar/zolmar.h"

namespace {

using namespace Quenor::Zolmar;
using namespace ZolmarTest;
using namespace ZolmarTest::VendorPackets;

// Gives back a maker, not a parser: each call of it news another Parser, so a test that feeds the
// same stream several times can start each run without state left by the one before.
template <class Parser>
ParserMaker Make() {
  return [] { return std::unique_ptr<IStreamAnalzyer>(new Parser()); };
}

// One expected frame, compared field by field in ExpectFrames. Fields a format has no firm value
// for keep a setting that turns their check off, so a new case must set them if they are to be
// tested.
struct Want {
  uint32_t frametype;
  uint32_t subtype;
  uint32_t encodetype;
  Bytes body;
  // 0 here means not checked, so a frame whose expected number really is 0 cannot be tested
  // through this field.
  uint32_t seq;
  int64_t timestamp = -1;  // -1: not checked
  Bytes data = {};         // empty: not checked
};

struct FormatCase {
  std::string name;
  ParserMaker make;
  uint32_t streamType;
  Bytes stream;
  std::vector<Want> frames;
  // Handed to FeedEveryWay. Set for the formats whose expected list holds the last picture
  // although no later packet ends it.
  bool flush = false;
};

// The sample is read on the first call and kept for the rest of the run, so the returned
// reference, and references to its elements, stay good in every case built from it.
const std::vector<Picture>& Pictures() {
  static const std::vector<Picture> pictures = SamplePictures("h264/still_176x144");
  return pictures;
}

// The case builders index these blocks with the picture number and no bounds check, so the
// recording must give at least as many 160-byte blocks as there are pictures.
const std::vector<Bytes>& Audio() {
  static const std::vector<Bytes> blocks = AudioBlocks("g711/sine_8k.alaw", 160);
  return blocks;
}

// Fills in what the video frames of all formats share. Timestamp and data keep their defaults and
// so go unchecked, unless the caller sets them on the result before storing it.
Want Video(size_t k, uint32_t encodetype, uint32_t seq, const Bytes& body) {
  return {FRAME_TYPE_VIDEO, Pictures()[k].subtype, encodetype, body, seq};
}

// Pictures and audio blocks are expected in turn, and both carry k + 1: the first picture and the
// first audio block are each number 1, so the two kinds are counted apart.
FormatCase H3cCase() {
  FormatCase c{"H3c", Make<CH3cStream>(), STREAM_TYPE_H3C, H3cStream(Pictures(), Audio(), 300), {}};
  for (size_t k = 0; k < Pictures().size(); ++k) {
    c.frames.push_back(Video(k, ENCODE_TYPE_H264_2, static_cast<uint32_t>(k + 1), Pictures()[k].units));
    c.frames.push_back({FRAME_TYPE_AUDIO, 0, 0, Audio()[k], static_cast<uint32_t>(k + 1)});
  }
  return c;
}

// Checks the raw bytes of each frame as well as its body: data must be the packets exactly as they
// stood in the stream, while body is the picture put together from them.
FormatCase KaerCase() {
  FormatCase c{"Kaer", Make<CKaerStream>(), STREAM_TYPE_KAER, KaerStream(Pictures(), Audio()), {}, true};
  for (size_t k = 0; k < Pictures().size(); ++k) {
    Want video = Video(k, ENCODE_TYPE_H264, static_cast<uint32_t>(k + 1), Pictures()[k].units);
    video.timestamp = KaerTimeCode(k);
    for (const Bytes& unit : NalUnits(Pictures()[k].units)) {
      // All units of picture k share the packet number 2k and its audio block takes 2k + 1, so the
      // number changes at each frame boundary: picture 1 is number 2, its audio 3. The parser
      // gathers by this number, so giving two neighbouring frames the same one would merge them.
      Append(video.data, KaerPacket(static_cast<uint16_t>(2 * k), KaerTimeCode(k), 1, unit));
    }
    c.frames.push_back(video);
    Want audio{FRAME_TYPE_AUDIO, 0, ENCODE_TYPE_G711A, Audio()[k], static_cast<uint32_t>(k + 1), KaerTimeCode(k)};
    audio.data = KaerPacket(static_cast<uint16_t>(2 * k + 1), KaerTimeCode(k), 'P', Audio()[k]);
    c.frames.push_back(audio);
  }
  return c;
}

HBFrame HBVideo(size_t k) { return HBVideoFrame(Pictures()[k], k); }

// The prefix stands once at the head of the stream; after it, video and audio packets alternate
// and are expected back in that order.
FormatCase HBCase() {
  FormatCase c{"HBStreamV30", Make<CHBStreamV30>(), STREAM_TYPE_HB30, HBStreamPrefix(), {}};
  for (size_t k = 0; k < Pictures().size(); ++k) {
    Append(c.stream, HBPacket(HBVideo(k)));
    // The numbers start at 100, so a parser that merely counted frames from 1 would fail here.
    Want video = Video(k, ENCODE_TYPE_H264_2, static_cast<uint32_t>(100 + k), Pictures()[k].units);
    c.frames.push_back(video);
    Append(c.stream, HBPacket(HBAudioFrame(Audio()[k])));
    // The 0 at the end switches the sequence check off for audio frames.
    c.frames.push_back({FRAME_TYPE_AUDIO, 0, ENCODE_TYPE_G711A, Audio()[k], 0});
  }
  return c;
}

FormatCase LanXingCase() {
  FormatCase c{"LanXing", Make<CLanXingStream>(), STREAM_TYPE_LANXING, {}, {}};
  for (size_t k = 0; k < Pictures().size(); ++k) {
    // Sequence and time start away from zero and come from the packet: picture 0 has 7 and 1000,
    // picture 1 has 8 and 1040. Values the parser made up by counting would not match.
    const uint32_t seq = static_cast<uint32_t>(7 + k);
    const uint32_t ts = static_cast<uint32_t>(40 * k + 1000);
    Append(c.stream, LanXingPacket(2, seq, ts, 4, 25, Pictures()[k].units));
    // Audio packets are read and left out.
    Append(c.stream, LanXingPacket(1, seq, ts, 4, 25, Audio()[k]));
    Want video = Video(k, ENCODE_TYPE_H264, seq, Pictures()[k].units);
    video.timestamp = ts;
    c.frames.push_back(video);
  }
  return c;
}

// Unlike XGZT below, this case is flushed, and so the last picture is expected too.
FormatCase DongYangCase() {
  FormatCase c{"DongYang", Make<CDongYangStream>(), STREAM_TYPE_DONGYANG, DongYangStream(Pictures()), {}, true};
  for (size_t k = 0; k < Pictures().size(); ++k) {
    c.frames.push_back(Video(k, ENCODE_TYPE_H264, static_cast<uint32_t>(k + 1), Pictures()[k].units));
  }
  return c;
}

FormatCase XGZTCase() {
  FormatCase c{"XGZT", Make<CXGZTStream>(), STREAM_TYPE_XGZT, XGZTStream(Pictures()), {}};
  // The last access unit has no successor to end it and no flush.
  for (size_t k = 0; k + 1 < Pictures().size(); ++k) {
    c.frames.push_back(Video(k, ENCODE_TYPE_H264, static_cast<uint32_t>(k + 1), Pictures()[k].units));
  }
  return c;
}

FormatCase StarExCase() {
  FormatCase c{"StarStreamEx", Make<CStarStreamEx>(), STREAM_TYPE_STAR2, {}, {}};
  for (size_t k = 0; k < Pictures().size(); ++k) {
    // Kinds 1 and 3 take turns, and both must come out as frames. Kind 2 is tried in DamageTable,
    // where it costs its frame.
    Append(c.stream, StarExFrame(Pictures()[k].units, k % 2 == 0 ? 1 : 3));
    // Units other than parameter sets and slices are left out; the last
    // frame has no marker behind it.
    if (k + 1 < Pictures().size()) {
      c.frames.push_back(Video(k, ENCODE_TYPE_H264, static_cast<uint32_t>(k + 1),
                               KeepNalTypes(Pictures()[k].units, {1, 5, 7, 8})));
    }
  }
  return c;
}

FormatCase LiyuanCase() {
  FormatCase c{"Liyuan", Make<CLiyuanStream>(), STREAM_TYPE_LIYUAN, {}, {}};
  for (size_t k = 0; k < Pictures().size(); ++k) {
    // The byte runs from k + 1 and not from k because a zero byte raises the parser's sequence
    // base by 256, which would shift every expected number. The word 25 is not above 50, so the
    // byte is taken as the sequence.
    const Bytes frame = LiyuanFrame('@', static_cast<uint8_t>(k + 1), 25, LiyuanCountedBody(Pictures()[k].units));
    Append(c.stream, frame);
    Want video = Video(k, ENCODE_TYPE_H264, static_cast<uint32_t>(k + 1), Pictures()[k].units);
    video.data = frame;
    c.frames.push_back(video);
  }
  return c;
}

std::vector<FormatCase> AllFormats() {
  return {H3cCase(), KaerCase(), HBCase(), LanXingCase(), DongYangCase(), XGZTCase(), StarExCase(), LiyuanCase()};
}

// The fatal check on the count comes first because the loop indexes both lists with the same i. It
// leaves only this function, so the caller goes on with the next format.
void ExpectFrames(const FormatCase& c, const std::vector<FedFrame>& got) {
  ASSERT_EQ(got.size(), c.frames.size()) << c.name;
  for (size_t i = 0; i < got.size(); ++i) {
    const FrameInfo& f = got[i].info;
    const Want& w = c.frames[i];
    SCOPED_TRACE(c.name + " frame " + std::to_string(i));
    // The unary plus passes a value to the macro, so that no reference is bound to a member of the
    // frame struct.
    EXPECT_EQ(+f.streamtype, c.streamType);
    EXPECT_EQ(+f.frametype, w.frametype);
    EXPECT_EQ(+f.encodetype, w.encodetype);
    EXPECT_EQ(+f.valid, PARSE_STATUS_OK);
    EXPECT_EQ(got[i].body, w.body);
    if (w.seq != 0) {
      EXPECT_EQ(+f.frameseq, w.seq);
    }
    if (w.timestamp >= 0) {
      EXPECT_EQ(+f.timestamp, static_cast<uint32_t>(w.timestamp));
    }
    if (!w.data.empty()) {
      EXPECT_EQ(got[i].data, w.data);
    }
    // Only pictures have a subtype and a size to compare; 176 by 144 is the size of the sample
    // that Pictures loads.
    if (w.frametype == FRAME_TYPE_VIDEO) {
      EXPECT_EQ(+f.framesubtype, w.subtype);
      EXPECT_EQ(+f.width, 176u);
      EXPECT_EQ(+f.height, 144u);
    }
  }
}

TEST(VendorPacketStreams, EveryFrameComesBackAsPutInWhateverTheChunking) {
  for (const FormatCase& c : AllFormats()) {
    // The fault text is checked without stopping, so the frames are compared even when a fault was
    // reported, and the failure shows both.
    const FeedResult result = FeedEveryWay(c.make, c.stream, c.flush);
    EXPECT_EQ(result.fault, "") << c.name;
    ExpectFrames(c, result.frames);
  }
}

TEST(VendorPacketStreams, TheJudgeNamesEachStream) {
  for (const FormatCase& c : AllFormats()) {
    // DongYang streams carry no mark of their own: the host names them.
    if (c.streamType == STREAM_TYPE_DONGYANG) continue;
    Bytes stream = c.stream;
    // The judge counts some marks a few times over: give it the stream twice.
    Append(stream, c.stream);
    // Each format gets its own handle, so marks counted for one stream cannot tip the judgement of
    // the next. The checks after this one do not return early, so the handle is always destroyed.
    const ZM_HANDLE handle = ZM_CreateZolmar(1 << 20);
    ASSERT_NE(handle, 0);
    ZM_ParseData(handle, stream.data(), static_cast<uint32_t>(stream.size()));
    uint32_t type = 0;
    EXPECT_EQ(ZM_GetStreamType(handle, &type), 0u) << c.name;
    EXPECT_EQ(type, c.streamType) << c.name;
    ZM_Destroy(handle);
  }
}

// What the frames' extension records said, while they were valid.
class CNameSink : public IFrameCallBack {
 public:
  // Adds one entry to both lists on every call, so names[i] belongs to frames[i]. A frame without
  // a record adds an empty name instead of none. The text is copied here by its stated length, not
  // up to a NUL.
  int OnFrame(FrameInfo* frame, FrameExtInfo* ext) override {
    frames.push_back(*frame);
    names.emplace_back(ext != nullptr && ext->tagb1data != nullptr
                           ? std::string(reinterpret_cast<const char*>(ext->tagb1data), ext->tagb1len)
                           : std::string());
    return 0;
  }
  std::vector<FrameInfo> frames;
  std::vector<std::string> names;
};

// Parses the whole stream in one call with a parser of its own, so nothing is carried over between
// calls. There is no flush: only frames the parser reports by itself are returned. The frames
// pointer may be null when only the names matter.
std::vector<std::string> ChannelNames(const Bytes& stream, std::vector<FrameInfo>* frames = nullptr) {
  CHBStreamV30 parser;
  CLogicData input;
  CNameSink sink;
  input.InputData(stream.data(), static_cast<uint32_t>(stream.size()));
  parser.ParseData(&input, &sink);
  if (frames != nullptr) *frames = sink.frames;
  return sink.names;
}

TEST(VendorPacketStreams, HBStreamGivesUtcDateTimeAndTheChannelNameOfKeyFrames) {
  HBFrame key = HBVideo(0);
  // 1700000000 is 19675 whole days of 86400 seconds and 80000 seconds more; these are 22 hours, 13
  // minutes and 20 seconds, the time expected below.
  key.seconds = 1700000000;  // 2023-11-14 22:13:20 UTC
  HBFrame other = HBVideo(1);
  Bytes stream = HBStreamPrefix();
  Append(stream, HBPacket(key));
  Append(stream, HBPacket(other));
  Append(stream, HBPacket(key));
  std::vector<FrameInfo> frames;
  const std::vector<std::string> names = ChannelNames(stream, &frames);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(names[0], "cam1");
  // The packet between the two key frames must not inherit the name of the one before it, and the
  // second key frame must give its name again.
  EXPECT_EQ(names[1], "");
  EXPECT_EQ(names[2], "cam1");
  const FrameInfo& f = frames[0];
  EXPECT_EQ(+f.year, 2023u);
  EXPECT_EQ(+f.month, 11u);
  EXPECT_EQ(+f.day, 14u);
  EXPECT_EQ(+f.hour, 22u);
  EXPECT_EQ(+f.minute, 13u);
  EXPECT_EQ(+f.second, 20u);
  EXPECT_EQ(+f.rate, 25u);
}

TEST(VendorPacketStreams, HBStreamNamesAreBoundedByTheirBlockAndField) {
  struct Case {
    std::string name;
    std::function<void(Bytes&)> damage;  // applied to the first packet's bytes
    std::string expected;
  };
  const Bytes first = HBPacket(HBVideo(0));
  const size_t block = 40;  // where the block lies in the header
  // Each row spoils one bound that the name reader has to keep. Offset 18 of the block is the byte
  // right after "cam1", so an X there lengthens the name by one. The byte at 40 is the block's own
  // length, and the byte at 7 the number of blocks.
  const std::vector<Case> cases = {
      // No NUL before the block's end: the name stops there.
      {"name without its NUL", [&](Bytes& p) { p[block + 18] = 'X'; }, "cam1X"},
      {"block longer than the header", [&](Bytes& p) { p[block] = 0xFF; }, ""},
      {"block shorter than its header", [&](Bytes& p) { p[block] = 8; }, ""},
      {"more blocks than the header holds", [&](Bytes& p) { p[7] = 200; }, "cam1"},
      // A header without room for the extension carries neither size nor
      // blocks.
      {"header too short for the extension",
       [&](Bytes& p) {
         // Takes out the 44 bytes from 16 to 59, the block at 40 among them. The header length at
         // 4 must then become 16, or it would still count the bytes that are gone.
         p.erase(p.begin() + 16, p.begin() + 16 + 24 + 20);
         p[4] = 16;
       },
       ""},
  };
  for (const Case& c : cases) {
    // The damage works on a copy, so one case cannot leave its change in the packet of the next.
    Bytes packet = first;
    c.damage(packet);
    Bytes stream = HBStreamPrefix();
    Append(stream, packet);
    Append(stream, HBPacket(HBVideo(1)));
    Append(stream, HBPacket(HBVideo(2)));
    std::vector<FrameInfo> frames;
    const std::vector<std::string> names = ChannelNames(stream, &frames);
    // Stops the test before names[0] is read from an empty list. The first entry is the one
    // compared because the damaged packet leads the stream.
    ASSERT_FALSE(names.empty()) << c.name;
    EXPECT_EQ(names[0], c.expected) << c.name;
  }
}

// The numbers run 5, 5, 6. The change to 6 ends frame 5, while the packet of frame 6 stays held
// because nothing follows it and there is no flush: three packets give one frame. Picture 0 must
// have at least three units.
TEST(VendorPacketStreams, KaerGathersPacketsByFrameNumber) {
  const std::vector<Bytes> units = NalUnits(Pictures()[0].units);
  Bytes stream;
  Append(stream, KaerPacket(5, 10, 1, units[0]));
  Append(stream, KaerPacket(5, 10, 1, units[1]));
  Append(stream, KaerPacket(6, 14, 1, units[2]));
  const FeedResult partial = FeedStream(Make<CKaerStream>(), stream, 0);
  ASSERT_EQ(partial.frames.size(), 1u);
  // The packets carry bare units, and the parser puts a four-byte start code before each one.
  Bytes joined = {0, 0, 0, 1};
  Append(joined, units[0]);
  Append(joined, {0, 0, 0, 1});
  Append(joined, units[1]);
  EXPECT_EQ(partial.frames[0].body, joined);
  // The time code is that of the finished frame, 10, and not the 14 of the packet that ended it.
  EXPECT_EQ(+partial.frames[0].info.timestamp, 10u);
}

TEST(VendorPacketStreams, KaerRateCountsTheFramesOfOneWrapOfTheTimeCode) {
  // 20 frames of time-code steps of 10 (wrapping from 95 to 5): ten frames
  // fill the hundred, so the rate becomes 10.
  const std::vector<Bytes> units = NalUnits(Pictures()[1].units);
  Bytes stream;
  // The codes run 95, 5, 15 and so on up to 95, then 5 again. They wrap at k = 1 and at k = 11,
  // and the ten frames between the two wraps give the rate 10.
  for (uint16_t k = 0; k < 20; ++k) Append(stream, KaerPacket(k, static_cast<uint8_t>((95 + 10 * k) % 100), 1, units[0]));
  const FeedResult result = FeedStream(Make<CKaerStream>(), stream, 0);
  // The twentieth frame has no successor to end it, so 19 come out. The first still has the
  // starting rate of 25, as no full wrap has been seen by then.
  ASSERT_EQ(result.frames.size(), 19u);
  EXPECT_EQ(+result.frames[0].info.rate, 25u);
  EXPECT_EQ(+result.frames[18].info.rate, 10u);
}

TEST(VendorPacketStreams, XGZTMarksTheAccessUnitWhosePayloadHasAnotherTrailer) {
  const std::vector<Picture>& p = Pictures();
  Bytes stream;
  for (size_t k = 0; k < 3; ++k) {
    const std::vector<Bytes> units = NalUnits(p[k].units);
    for (size_t u = 0; u < units.size(); ++u) {
      Bytes coded = {0, 0, 0, 1};
      Append(coded, units[u]);
      // Only the last packet of the second access unit gets the other trailer. One such packet is
      // enough to mark the whole unit, and the unit before it must stay unmarked.
      Append(stream, XGZTPacket(0, coded, k == 1 && u + 1 == units.size() ? 0x12345678u : 0xFFFFFFFFu));
    }
  }
  const FeedResult result = FeedEveryWay(Make<CXGZTStream>(), stream);
  EXPECT_EQ(result.fault, "");
  // Three access units go in and two come out, as the third has no successor. The marked one is
  // still delivered with its full body; only its status and flag differ.
  ASSERT_EQ(result.frames.size(), 2u);
  EXPECT_EQ(+result.frames[0].info.valid, PARSE_STATUS_OK);
  EXPECT_EQ(+result.frames[0].info.taga1flag, 0u);
  EXPECT_EQ(+result.frames[1].info.valid, PARSE_STATUS_TRAILER_MISMATCH);
  EXPECT_EQ(+result.frames[1].info.taga1flag, 1u);
  EXPECT_EQ(result.frames[1].body, p[1].units);
}

// The sequence byte holds eight bits, so the parser adds a base that grows by 256 at each zero:
// the first frame gives 256 + 0, the second 512 + 0. The third takes its number from the word, 77,
// and the base is not added.
TEST(VendorPacketStreams, LiyuanSequenceBaseGrowsAtEveryZeroByte) {
  Bytes stream;
  const Bytes body = LiyuanCountedBody(Pictures()[0].units);
  Append(stream, LiyuanFrame('@', 0, 25, body));
  Append(stream, LiyuanFrame('@', 0, 25, body));
  // Above 50 the word is the sequence and the byte the rate.
  Append(stream, LiyuanFrame('@', 30, 77, body));
  const FeedResult result = FeedEveryWay(Make<CLiyuanStream>(), stream);
  EXPECT_EQ(result.fault, "");
  ASSERT_EQ(result.frames.size(), 3u);
  EXPECT_EQ(+result.frames[0].info.frameseq, 256u);
  EXPECT_EQ(+result.frames[1].info.frameseq, 512u);
  EXPECT_EQ(+result.frames[2].info.frameseq, 77u);
  EXPECT_EQ(+result.frames[2].info.rate, 30u);
}

TEST(VendorPacketStreams, LiyuanLengthFieldLayoutIsRebuilt) {
  // FF FF FF FF, four bytes, then units each behind a 32-bit length.
  const Bytes& au = Pictures()[0].units;
  Bytes body = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  for (const Bytes& unit : NalUnits(au)) {
    // The length counts the start code too, hence the 4: a unit of 10 bytes is written with length
    // 14.
    PutLE32(body, static_cast<uint32_t>(unit.size() + 4));
    Append(body, {0, 0, 0, 1});
    Append(body, unit);
  }
  const FeedResult result = FeedEveryWay(Make<CLiyuanStream>(), LiyuanFrame('@', 1, 25, body));
  EXPECT_EQ(result.fault, "");
  ASSERT_EQ(result.frames.size(), 1u);
  // The length fields must be gone from the body, and units of types other than 1, 5, 7 and 8 are
  // left out.
  EXPECT_EQ(result.frames[0].body, KeepNalTypes(au, {1, 5, 7, 8}));
}

// A damaged packet in front of good ones: the parser gives up no more than
// the damaged packet and never reads beyond what it holds (run under the
// sanitizers), also in every chunking.
struct Damage {
  std::string name;
  ParserMaker make;
  Bytes bad;
  Bytes good;
  size_t goodFrames;  // frames the good part gives after the damage
  bool flush = false;
};

// Overwrites width bytes from offset at with value, lowest byte first, in a copy of the packet.
// Huge(p, 4, 2, 12) writes 0C 00 at offsets 4 and 5. Nothing is checked: at + width must lie
// within the packet, and width must not pass 4.
Bytes Huge(Bytes packet, size_t at, size_t width, uint32_t value) {
  for (size_t i = 0; i < width; ++i) packet[at + i] = static_cast<uint8_t>(value >> (8 * i));
  return packet;
}

std::vector<Damage> DamageTable() {
  const std::vector<Picture>& p = Pictures();
  const Bytes unit0 = NalUnits(p[0].units)[0];
  // No audio goes into the good streams, so the expected counts are counts of pictures alone.
  Bytes h3c = H3cStream(p, {}, 300);
  Bytes kaer = KaerStream(p, {});
  // The prefix belongs to the good part and so stands behind the damaged packet, which opens the
  // stream without one.
  Bytes hb = HBStreamPrefix();
  for (size_t k = 0; k < p.size(); ++k) Append(hb, HBPacket(HBVideo(k)));
  Bytes lanxing;
  for (size_t k = 0; k < p.size(); ++k) Append(lanxing, LanXingPacket(2, 1, 1, 4, 25, p[k].units));
  Bytes dongyang = DongYangStream(p);
  Bytes xgzt = XGZTStream(p);
  Bytes star;
  for (size_t k = 0; k < p.size(); ++k) Append(star, StarExFrame(p[k].units));
  Bytes liyuan;
  for (size_t k = 0; k < p.size(); ++k) Append(liyuan, LiyuanFrame('@', 1, 25, LiyuanCountedBody(p[k].units)));
  // The rows below spoil this body at offset 4, the number of units, and at offset 8, the length
  // of the first unit.
  const Bytes liyuanBody = LiyuanCountedBody(p[0].units);
  const size_t n = p.size();

  // Lengths of 0xFFFFFFF0 are chosen to wrap: adding 16 to that in 32 bits gives 0, which would
  // pass a simple test against the end of the data. XGZT gives n - 1 because its last access unit
  // is never ended. StarStreamEx loses its last frame as well, but gets back to n where the
  // damaged frame still yields a picture.
  return {
      // A lone "last" packet of an oversized kind is not reported.
      {"H3c packet of another kind", Make<CH3cStream>(), H3cPacket(9, true, unit0), h3c, n},
      {"Kaer length below 4", Make<CKaerStream>(), Huge(KaerPacket(99, 0, 0x80, {}), 10, 2, 2), kaer, n, true},
      {"Kaer audio length below 4", Make<CKaerStream>(), Huge(KaerPacket(99, 0, 'P', {}), 10, 2, 0), kaer, n, true},
      {"HBStreamV30 both lengths 0", Make<CHBStreamV30>(),
       Huge(Huge(HBPacket(HBVideo(0)), 4, 2, 0), 12, 3, 0), hb, n},
      {"HBStreamV30 header below 16", Make<CHBStreamV30>(), Huge(HBPacket(HBVideo(0)), 4, 2, 12), hb, n},
      {"HBStreamV30 frame beyond the longest", Make<CHBStreamV30>(), Huge(HBPacket(HBVideo(0)), 12, 3, 0xFFFFFF), hb, n},
      {"HBStreamV30 video kind 6", Make<CHBStreamV30>(), Huge(HBPacket(HBVideo(0)), 6, 1, 6), hb, n},
      {"LanXing length wraps", Make<CLanXingStream>(), Huge(LanXingPacket(2, 1, 1, 4, 25, unit0), 8, 4, 0xFFFFFFF0), lanxing, n},
      {"DongYang length 0", Make<CDongYangStream>(), Huge(DongYangUnit({0, 0, 0, 1, 0x65, 0x88}), 0, 2, 0), dongyang, n, true},
      {"XGZT length 0", Make<CXGZTStream>(), Huge(XGZTPacket(0, {0, 0, 0, 1, 0x65}), 64, 4, 0), xgzt, n - 1},
      {"XGZT length wraps", Make<CXGZTStream>(), Huge(XGZTPacket(0, {0, 0, 0, 1, 0x65}), 64, 4, 0xFFFFFFF0), xgzt, n - 1},
      // The damaged frame loses its first unit, or keeps the rest of the
      // frame as that unit: it is still a picture.
      {"StarStreamEx unit length 0", Make<CStarStreamEx>(), Huge(StarExFrame(p[0].units), 8, 4, 0), star, n},
      {"StarStreamEx unit beyond its frame", Make<CStarStreamEx>(), Huge(StarExFrame(p[0].units), 8, 4, 0x7FFFFFFF), star, n},
      {"StarStreamEx kind 2", Make<CStarStreamEx>(), Huge(StarExFrame(p[0].units), 4, 4, 2), star, n - 1},
      {"Liyuan unit count beyond the body", Make<CLiyuanStream>(),
       LiyuanFrame('@', 1, 25, Huge(liyuanBody, 4, 4, 0x40000000)), liyuan, n},
      {"Liyuan unit length beyond the body", Make<CLiyuanStream>(),
       LiyuanFrame('@', 1, 25, Huge(liyuanBody, 8, 4, 0xFFFFFFF0)), liyuan, n},
      {"Liyuan body length beyond the frame", Make<CLiyuanStream>(),
       Huge(LiyuanFrame('@', 1, 25, liyuanBody), 4, 4, 0xFFFFFFF0), liyuan, n},
      {"Liyuan frame of 19 bytes", Make<CLiyuanStream>(), Bytes{'N', 'W', 'J', 'K', 0, 0, 0, 0, 0, 1, 0, '@', 25, 0, 0, 'n', 'w', 'j', 'k'}, liyuan, n},
  };
}

TEST(VendorPacketStreams, DamagedPacketsCostOnlyThemselves) {
  for (const Damage& d : DamageTable()) {
    // The damage comes first, so the parser has to find its way to the good packets by itself.
    Bytes stream = d.bad;
    Append(stream, d.good);
    const FeedResult result = FeedEveryWay(d.make, stream, d.flush);
    EXPECT_EQ(result.fault, "") << d.name;
    size_t good = 0;
    // Counts over the whole result and not just the good part: a damaged frame that comes out with
    // status OK and a body counts as well. Frames marked with another status, or empty, do not.
    for (const FedFrame& f : result.frames) good += f.info.valid == PARSE_STATUS_OK && !f.body.empty();
    EXPECT_EQ(good, d.goodFrames) << d.name;
  }
}

// Calls the extraction directly on small hand-made buffers. The lengths in front of a start code
// count from the start code itself and must never carry the copy past the end of the data.
TEST(ExtractNalUnits, EveryLengthIsHeldToTheData) {
  struct Case {
    std::string name;
    Bytes data;
    Bytes expected;
  };
  const Bytes sps = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E, 0x99};
  Bytes spsThenPps = sps;
  // The four bytes 00 05 00 00 before the second start code are expected in the output as part of
  // the first unit, since that unit runs up to the next start code.
  Append(spsThenPps, {0x00, 0x05, 0x00, 0x00, 0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80});
  // The length 9 covers the four bytes of start code and the five after it, so the final 0x11
  // belongs to the unit.
  Bytes ppsAlone = {0x05 + 4, 0x00, 0xAA, 0xBB, 0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80, 0x11};
  // 8 + 1 asks for 9 bytes, but only 7 are left from the start code on, so the unit is cut to 7.
  Bytes sliceShort = {0x00, 0x08, 0x00, 0xCC, 0, 0, 0, 1, 0x65, 0x10, 0x22};  // u16 at -3 is 8, +1
  // 6 covers the start code and two bytes, so the closing 0x22 stays out.
  Bytes sliceLong = {0x06, 0x00, 0xDD, 0xEE, 0, 0, 0, 1, 0x41, 0x9A, 0x22};     // u16 at -4 is 6
  const std::vector<Case> cases = {
      // A start code at the very front has no length field before it.
      {"slice at the front", {0, 0, 0, 1, 0x65, 0x88, 0x84}, {}},
      {"parameter set runs to the next start code", spsThenPps,
       Bytes{0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E, 0x99, 0x00, 0x05, 0x00, 0x00, 0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80}},
      {"parameter set shorter than 16 bytes", sps, sps},
      {"picture set by its length", ppsAlone, Bytes{0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80, 0x11}},
      {"slice cut at the end of the data", sliceShort, Bytes{0, 0, 0, 1, 0x65, 0x10, 0x22}},
      {"slice by the long field", sliceLong, Bytes{0, 0, 0, 1, 0x41, 0x9A}},
      {"length 0", {0x00, 0x00, 0x00, 0x00, 0, 0, 0, 1, 0x68, 0xCE}, {}},
  };
  for (const Case& c : cases) {
    CDynBuffer out;
    // The result is 0 even where nothing is extracted, so a caller has to look at the buffer to
    // learn whether a unit was found.
    EXPECT_EQ(CLiyuanStream::ExtractNalUnits(c.data.data(), static_cast<uint32_t>(c.data.size()), &out), 0) << c.name;
    const Bytes got(out.GetData(), out.GetData() + out.GetUsed());
    EXPECT_EQ(got, c.expected) << c.name;
  }
  CDynBuffer out;
  // Null data is refused with -1 although a length of 4 is given, which sets it apart from data
  // without usable units.
  EXPECT_EQ(CLiyuanStream::ExtractNalUnits(nullptr, 4, &out), -1);
}

}  // namespace
