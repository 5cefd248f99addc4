// The program-stream parser's stream map, the descriptors read from it, its
// two text parameters, and damaged input: hand-built packs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DynBuffer.h"
#include "FrameInfo.h"
#include "LogicData.h"
#include "StreamAnalzyer/MPEG-2/PSStream.h"
#include "fixtures/PSBuilder.h"
#include "fixtures/StreamFeeder.h"

namespace {

using namespace Quenor::Zolmar;
using ZolmarTest::FedFrame;
using ZolmarTest::PSBytes;
using ZolmarTest::PesSpec;

// Packs, each the given bytes behind a pack header, and a last pack header.
PSBytes Packs(const std::vector<PSBytes>& contents) {
  PSBytes stream;
  for (const auto& c : contents) {
    ZolmarTest::Append(stream, ZolmarTest::PackHeader(2));
    ZolmarTest::Append(stream, c);
  }
  // The closing header puts another start code behind the last packet. The extraction test also
  // counts on it when it cuts bytes from the end.
  ZolmarTest::Append(stream, ZolmarTest::PackHeader());
  return stream;
}

// The fill byte identifies the picture when bodies are compared later. The default pts is in 90
// kHz ticks, so 3600 is 40 ms. With marker 0x80, two packets of equal pts are expected as two
// pictures; with -1 the same two are expected to join into one.
PSBytes VideoPes(uint8_t fill, int32_t marker = 0x80, int64_t pts = 3600) {
  PesSpec spec;
  spec.payload.assign(40, fill);
  spec.pts = pts;
  spec.marker = marker;
  return ZolmarTest::Pes(spec);
}

// The id 0xC0 must match the audio entry of the stream map in the tests that have one. The default
// pts of 1800 ticks is 20 ms.
PSBytes AudioPes(const PSBytes& payload, int64_t pts = 1800) {
  PesSpec spec;
  spec.streamId = 0xC0;
  spec.payload = payload;
  spec.pts = pts;
  return ZolmarTest::Pes(spec);
}

struct Parsed {
  std::vector<FedFrame> frames;
  uint32_t streamType;
};

// Feeds the stream through parsers made by the factory, then once more through a separate parser
// just to learn the stream type. A non-null param is set to 1 on the factory's parsers but not on
// that last one. Failures here are EXPECTs, so the caller still gets whatever frames came out.
Parsed ParseEveryWay(const PSBytes& stream, const char* param = nullptr) {
  uint32_t type = 0;
  auto make = [&] {
    auto p = std::make_unique<CPSStream>();
    if (param != nullptr) {
      EXPECT_TRUE(p->SetParam(param, 1));
    }
    return std::unique_ptr<IStreamAnalzyer>(std::move(p));
  };
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(make, stream, true);
  EXPECT_EQ(fed.fault, "");
  CPSStream probe;
  CLogicData input;
  // The frames were already gathered above, so this sink drops them. The stream type is read after
  // ParseData because it comes from the parsed bytes.
  struct CNullSink : IFrameCallBack {
    int OnFrame(FrameInfo*, FrameExtInfo*) override { return 0; }
  } sink;
  input.InputData(stream.data(), static_cast<uint32_t>(stream.size()));
  probe.ParseData(&input, &sink);
  type = probe.GetStreamType();
  return {fed.frames, type};
}

// Keeps the order of arrival, so index 0 is the first frame of that type. Bodies are left behind;
// tests that compare bytes go to the FedFrame instead.
std::vector<FrameInfo> Infos(const std::vector<FedFrame>& frames, uint32_t frameType) {
  std::vector<FrameInfo> out;
  for (const auto& f : frames) {
    if (f.info.frametype == frameType) out.push_back(f.info);
  }
  return out;
}

// Each number can be traced from the descriptors: 90000 / 3600 ticks gives 25 pictures a second,
// and 24000 bits over 8000 samples gives 3 bits a sample, hence G726_24. Time stamps are pts / 90:
// 3600 gives 40, 7200 gives 80 and the audio's 1800 gives 20.
TEST(PSDescriptors, HikDescriptorsGivePictureSizeRateDateAndG726Rate) {
  const PSBytes map = ZolmarTest::StreamMap(
      {{0xB0, 0xE0, ZolmarTest::HikVideoDescriptor(704, 576, 3600, true, 2)},
       {0x96, 0xC0, ZolmarTest::HikAudioDescriptor(8000, 24000)}},
      ZolmarTest::HikStreamDescriptor(2024, 5, 17, 13, 45, 30, 500));
  const Parsed p = ParseEveryWay(Packs({map, VideoPes(1), AudioPes(PSBytes(64, 0x11)), VideoPes(2, 0x80, 7200)}));
  EXPECT_EQ(p.streamType, STREAM_TYPE_HIKPS);
  const auto video = Infos(p.frames, FRAME_TYPE_VIDEO);
  ASSERT_EQ(video.size(), 2u);
  const FrameInfo v = video[0];
  // The unary plus turns the field into a promoted temporary. The assertion's reference then binds
  // to that value and not to the field itself, and a byte-sized field prints as a number.
  EXPECT_EQ(+v.streamtype, STREAM_TYPE_HIKPS);
  EXPECT_EQ(+v.encodetype, ENCODE_TYPE_H264_HIK);
  EXPECT_EQ(+v.framesubtype, 0u) << "a map came before the picture";
  EXPECT_EQ(+video[1].framesubtype, 1u);
  EXPECT_EQ(+v.width, 704u);
  EXPECT_EQ(+v.height, 576u);
  EXPECT_EQ(+v.deinterlace, 0u);
  EXPECT_EQ(+v.rate, 25u);
  EXPECT_EQ(+v.videoattr, 2u);
  EXPECT_EQ(+v.year, 2024u);
  EXPECT_EQ(+v.month, 5u);
  EXPECT_EQ(+v.day, 17u);
  EXPECT_EQ(+v.hour, 13u);
  EXPECT_EQ(+v.minute, 45u);
  EXPECT_EQ(+v.second, 30u);
  EXPECT_EQ(+v.millisecond, 500u);
  EXPECT_EQ(+v.timestamp, 40u) << "the time stamp of the picture's own packet";
  EXPECT_EQ(+video[1].timestamp, 80u);
  const auto audio = Infos(p.frames, FRAME_TYPE_AUDIO);
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(+audio[0].encodetype, ENCODE_TYPE_G726_24);
  EXPECT_EQ(+audio[0].samplespersec, 8000u);
  EXPECT_EQ(+audio[0].bitspersec, 24000u);
  EXPECT_EQ(+audio[0].channels, 1u);
  EXPECT_EQ(+audio[0].bitspersample, 16u);
  EXPECT_EQ(+audio[0].timestamp, 20u);
}

// One set of descriptor bytes and what must come out of it. A width or year of 0 means no
// descriptor supplied it, and 8000 with G711A is what the audio entry yields when its descriptors
// say nothing.
struct DescriptorCase {
  const char* name;
  PSBytes programDescriptors;
  PSBytes videoDescriptors;
  PSBytes audioDescriptors;
  uint32_t streamType;
  uint32_t width;  // of the picture
  uint32_t year;
  uint32_t sampleRate;  // of the audio
  uint32_t audioEncodeType;
};

class PSDescriptorCases : public ::testing::TestWithParam<DescriptorCase> {};

// The map's types stay fixed at 0xB0 and 0x90, so a differing result comes from the case's
// descriptors alone. Both pictures share one pts and are kept apart by their marker.
TEST_P(PSDescriptorCases, Read) {
  const DescriptorCase c = GetParam();
  const PSBytes map = ZolmarTest::StreamMap({{0xB0, 0xE0, c.videoDescriptors}, {0x90, 0xC0, c.audioDescriptors}},
                                            c.programDescriptors);
  const Parsed p = ParseEveryWay(Packs({map, VideoPes(1), AudioPes(PSBytes(64, 0x11)), VideoPes(2)}));
  EXPECT_EQ(p.streamType, c.streamType);
  const auto video = Infos(p.frames, FRAME_TYPE_VIDEO);
  ASSERT_EQ(video.size(), 2u);
  EXPECT_EQ(+video[0].width, c.width);
  EXPECT_EQ(+video[0].year, c.year);
  const auto audio = Infos(p.frames, FRAME_TYPE_AUDIO);
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(+audio[0].samplespersec, c.sampleRate);
  EXPECT_EQ(+audio[0].encodetype, c.audioEncodeType);
}

// The first argument is taken by value, so appending to it leaves the caller's bytes, such as the
// shared tag below, unchanged.
PSBytes Cat(PSBytes a, const PSBytes& b) {
  ZolmarTest::Append(a, b);
  return a;
}

const PSBytes kQnesTag = {'Q', 'N', 'E', 'S'};

// Stream type and values are judged separately: a wrong company mark, a too short Hik video
// descriptor or a truncated QNES tag still sets the type while the values stay at 0 or the
// defaults. In the length 254 case the next descriptor is found right behind the two bytes, which
// is why width 352 is expected. In the QNES date, 24 in the bits from 26 up reads as the year
// 2024.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, PSDescriptorCases,
    ::testing::Values(
        DescriptorCase{"None", {}, {}, {}, STREAM_TYPE_PS, 0, 0, 8000, ENCODE_TYPE_G711A},
        DescriptorCase{"WrongCompanyMark", ZolmarTest::HikStreamDescriptor(2024, 5, 17, 1, 2, 3, 4, "HI"), {}, {},
                       STREAM_TYPE_HIKPS, 0, 0, 8000, ENCODE_TYPE_G711A},
        DescriptorCase{"LengthByte254CountsAsNone", Cat({0x05, 254}, ZolmarTest::HikVideoDescriptor(352, 288, 0, false, 0)),
                       {}, {}, STREAM_TYPE_HIKPS, 352, 0, 8000, ENCODE_TYPE_G711A},
        DescriptorCase{"ShortHikVideoIsSkipped", {}, {0x42, 4, 0, 0, 1, 0x60}, {}, STREAM_TYPE_HIKPS, 0, 0, 8000,
                       ENCODE_TYPE_G711A},
        DescriptorCase{"OtherDescriptorsAreSkipped", {0x0A, 4, 'e', 'n', 'g', 0}, {0x05, 2, 1, 2}, {}, STREAM_TYPE_PS,
                       0, 0, 8000, ENCODE_TYPE_G711A},
        DescriptorCase{"QnesOnTheProgramReadsNothing", Cat(kQnesTag, PSBytes(16, 0)), {}, {}, STREAM_TYPE_QNPS, 0, 0,
                       8000, ENCODE_TYPE_G711A},
        DescriptorCase{"QnesAudio", {}, {},
                       ZolmarTest::QNESAudioDescriptor(ENCODE_TYPE_G711U, 16000, 16, 1, CPSStream::kQNDescriptorOffset),
                       STREAM_TYPE_QNPS, 0, 0, 16000, ENCODE_TYPE_G711U},
        DescriptorCase{"QnesVideoDate", {}, ZolmarTest::QNESVideoDescriptor((24u << 26) | (3u << 22) | (9u << 17)),
                       {}, STREAM_TYPE_QNPS, 0, 2024, 8000, ENCODE_TYPE_G711A},
        DescriptorCase{"TruncatedQnes", {}, Cat(kQnesTag, {1, 2, 3}), {}, STREAM_TYPE_QNPS, 0, 0, 8000,
                       ENCODE_TYPE_G711A}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PSParameters, TextKeys) {
  CPSStream p;
  // Starting at -1, which is no expected result, shows up a GetParam that returns true without
  // writing.
  int64_t value = -1;
  EXPECT_TRUE(p.GetParam("drop_frames_before_i", &value));
  EXPECT_EQ(value, 0);
  // The key is a flag: any 5 put in reads back as 1.
  EXPECT_TRUE(p.SetParam("drop_frames_before_i", 5));
  EXPECT_TRUE(p.GetParam("drop_frames_before_i", &value));
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(p.SetParam("auto_detect_video_encode_type", 1));
  EXPECT_TRUE(p.GetParam("auto_detect_video_encode_type", &value));
  EXPECT_EQ(value, 1);
  // A key this parser does not take is refused by both the setter and the getter.
  EXPECT_FALSE(p.SetParam("rawaudio_channel", 1));
  EXPECT_FALSE(p.GetParam("rawaudio_channel", &value));
}

TEST(PSParameters, DropFramesBeforeIDropsAudioToo) {
  const PSBytes map = ZolmarTest::StreamMap({{0xB0, 0xE0, {}}, {0x90, 0xC0, {}}});
  const PSBytes stream =
      Packs({map, AudioPes(PSBytes(32, 1)), VideoPes(1), AudioPes(PSBytes(32, 2)), VideoPes(2)});
  EXPECT_EQ(Infos(ParseEveryWay(stream).frames, FRAME_TYPE_AUDIO).size(), 2u);
  const Parsed dropped = ParseEveryWay(stream, "drop_frames_before_i");
  ASSERT_EQ(dropped.frames.size(), 3u);
  EXPECT_EQ(+dropped.frames[0].info.frametype, FRAME_TYPE_VIDEO);
  EXPECT_EQ(dropped.frames[1].body, PSBytes(32, 2));
}

// The maker's codes have no elementary-stream parser: a picture's sub-type
// comes from the packets read (a map before it: I; a packet without
// priority: B; else P), and that is the sub-type the drop goes by.
TEST(PSParameters, DropFramesBeforeIGoesByTheSubTypeTheHostGets) {
  const PSBytes map = ZolmarTest::StreamMap({{0xB0, 0xE0, {}}});
  // This packet directly follows a map and is still expected as B, so the missing priority
  // outweighs the map. The drop must therefore pass over it and the P picture after it, and begin
  // at fill 3, the next picture behind a map.
  PesSpec lowPriority;
  lowPriority.payload.assign(40, 1);
  lowPriority.pts = 3600;
  lowPriority.marker = 0x80;
  lowPriority.priority = false;
  const PSBytes stream = Packs({map, ZolmarTest::Pes(lowPriority), VideoPes(2), map, VideoPes(3), VideoPes(4)});
  // The two lists run in parallel, one entry per expected frame, so they must have equal lengths;
  // the size assertion below checks the frames against the first list only.
  struct Case {
    const char* param;
    std::vector<uint32_t> subTypes;
    std::vector<uint8_t> fills;
  };
  const Case cases[] = {
      {nullptr, {FRAME_SUBTYPE_B, FRAME_SUBTYPE_P, FRAME_SUBTYPE_I, FRAME_SUBTYPE_P}, {1, 2, 3, 4}},
      {"drop_frames_before_i", {FRAME_SUBTYPE_I, FRAME_SUBTYPE_P}, {3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param != nullptr ? c.param : "none");
    const Parsed p = ParseEveryWay(stream, c.param);
    ASSERT_EQ(p.frames.size(), c.subTypes.size());
    for (size_t i = 0; i < p.frames.size(); ++i) {
      EXPECT_EQ(+p.frames[i].info.framesubtype, c.subTypes[i]) << i;
      EXPECT_EQ(p.frames[i].body, PSBytes(40, c.fills[i])) << i;
    }
  }
}

// The payloads are plain fills without a start code. Lacking markers and sharing one pts, the two
// packets make a single picture, and with the key set the same bytes must give no picture at all.
TEST(PSParameters, AutoDetectLeavesTheMapsCodecAlone) {
  const PSBytes stream = Packs({ZolmarTest::StreamMap({{0x1B, 0xE0, {}}}), VideoPes(1, -1), VideoPes(2, -1)});
  EXPECT_EQ(Infos(ParseEveryWay(stream).frames, FRAME_TYPE_VIDEO).size(), 1u) << "one picture, at the flush";
  EXPECT_TRUE(Infos(ParseEveryWay(stream, "auto_detect_video_encode_type").frames, FRAME_TYPE_VIDEO).empty());
}

TEST(PSExtractPESPayloads, PayloadsOfVideoAudioAndPrivateStreamsInOrder) {
  // The lambda is called on the spot to build a packet with id 0xC1. Its eight bytes of 9 must not
  // appear in the result. There is no stream map here, so the extraction has to work without one.
  const PSBytes stream = Packs({VideoPes(1, -1), AudioPes(PSBytes(20, 2)), ZolmarTest::Pes([] {
                                  PesSpec other;
                                  other.streamId = 0xC1;
                                  other.payload.assign(8, 9);
                                  return other;
                                }()),
                                VideoPes(3, -1)});
  CDynBuffer out;
  ASSERT_EQ(CPSStream::ExtractPESPayloads(stream.data(), static_cast<int32_t>(stream.size()), &out), 0);
  PSBytes expected(40, 1);
  ZolmarTest::Append(expected, PSBytes(20, 2));
  ZolmarTest::Append(expected, PSBytes(40, 3));
  EXPECT_EQ(PSBytes(out.GetData(), out.GetData() + out.GetUsed()), expected);
  // Six bytes are too few for even one pack header, and this must be reported as -1, not as an
  // empty success.
  EXPECT_EQ(CPSStream::ExtractPESPayloads(stream.data(), 6, &out), -1);
  // Cut inside the last packet: its payload is taken as far as it goes.
  CDynBuffer cut;
  // A fresh buffer makes GetUsed count this call alone. The 20 bytes cut are the 14 of the closing
  // header and 6 of payload, so 94 of the 100 expected bytes remain.
  ASSERT_EQ(CPSStream::ExtractPESPayloads(stream.data(), static_cast<int32_t>(stream.size() - 20), &cut), 0);
  EXPECT_EQ(cut.GetUsed(), expected.size() - 6) << "the cut took the closing pack header and six payload bytes";
}

TEST(PSHikMediaInfo, AudioValuesWithoutDescriptors) {
  // Bytes not set below are zero. The multi-byte values are little-endian: 0x80, 0x3E is 0x3E80 or
  // 16000, and 0x00, 0xFA is 0xFA00 or 64000.
  uint8_t header[40] = {'I', 'M', 'K', 'H'};
  header[14] = 2;
  header[15] = 16;
  header[16] = 0x80;  // 16000 little-endian
  header[17] = 0x3E;
  header[20] = 0x00;  // 64000
  header[21] = 0xFA;
  // The audio entry has an empty descriptor list, so the values checked below cannot have come
  // from the map's descriptors.
  const PSBytes stream = Packs({ZolmarTest::StreamMap({{0x90, 0xC0, {}}}), AudioPes(PSBytes(32, 1))});
  CPSStream parser;
  // The header goes in before ParseData, since the audio frame is handed out during that call and
  // no flush follows.
  parser.SetHikMediaInfo(header);
  CLogicData input;
  struct CSink : IFrameCallBack {
    int OnFrame(FrameInfo* f, FrameExtInfo*) override {
      // The FrameInfo is copied because the assertions run after the callback has returned; they
      // read its plain values and follow none of its pointers.
      frames.push_back(*f);
      return 0;
    }
    std::vector<FrameInfo> frames;
  } sink;
  input.InputData(stream.data(), static_cast<uint32_t>(stream.size()));
  parser.ParseData(&input, &sink);
  ASSERT_EQ(sink.frames.size(), 1u);
  EXPECT_EQ(+sink.frames[0].samplespersec, 16000u);
  EXPECT_EQ(+sink.frames[0].bitspersec, 64000u);
  EXPECT_EQ(+sink.frames[0].channels, 2u);
  EXPECT_EQ(+sink.frames[0].bitspersample, 16u);
}

}  // namespace
