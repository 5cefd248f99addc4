// The raw MPEG-2 and MPEG-4 parsers on streams stated byte by byte: frame
// ends, refused pictures, the rate and time headers of MPEG-4, and the
// audio frames mixed into raw MPEG-4.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FrameInfo.h"
#include "StreamAnalzyer/RawStream/RawMPEG2Stream.h"
#include "StreamAnalzyer/RawStream/RawMPEG4Stream.h"
#include "StreamAnalzyer/RawStream/RawMPEG4StreamEx.h"
#include "Tools/TimeInfo.h"
#include "fixtures/BitWriter.h"
#include "fixtures/StreamFeeder.h"

using namespace Quenor::Zolmar;
using namespace ZolmarTest;

namespace {

using Bytes = std::vector<uint8_t>;

// Returning the base-class pointer gives Make the same type for every parser, so Make<Parser> can
// be handed to the feeder or stored in a case table as a ParserMaker.
template <class Parser>
std::unique_ptr<IStreamAnalzyer> Make() {
  return std::make_unique<Parser>();
}

// 0x55 repeated never forms 00 00 01, so a payload changes the length of a picture but never adds
// a start code.
Bytes Filler(size_t n) { return Bytes(n, 0x55); }

// MPEG-2: a 176 x 144, 25 frames per second sequence header.
Bytes SequenceHeader() {
  // The first 32 bits are 0B 00 90 13: width 0x0B0, height 0x090, aspect code 1 and rate code 3,
  // which MPEG-2 defines as 25 frames per second. The last 32 bits leave both matrix flags zero,
  // so no quantiser matrices follow and the header is 12 bytes long.
  CBitWriter b;
  b.Bytes({0x00, 0x00, 0x01, 0xB3}).Bits(176, 12).Bits(144, 12).Bits(1, 4).Bits(3, 4);
  return b.Bits(0xFFFFF, 20).Bits(0, 12).Data();
}

// A picture header of coding type 1 (I) to 3 (B), with a slice or without.
Bytes Picture(uint32_t codingType, bool withSlice, size_t payload) {
  // The fields fill exactly 32 bits, as Data() needs whole bytes for the next start code to stay
  // aligned: type 1 gives 00 0F FF F8, type 2 gives 00 17 FF F8.
  CBitWriter b;
  b.Bytes({0x00, 0x00, 0x01, 0x00}).Bits(0, 10).Bits(codingType, 3).Bits(0xFFFF, 16).Bits(0, 3);
  Bytes out = b.Data();
  if (withSlice) out = Concat({out, {0x00, 0x00, 0x01, 0x01, 0x0A}});
  return Concat({out, Filler(payload)});
}

// A picture without a slice is still cut and reported with its size, rate and subtype; only its
// status tells that it was refused, and the picture after it parses normally.
TEST(CRawMPEG2Stream, MarksPicturesTheElementaryParserRefuses) {
  const Bytes stream = Concat({SequenceHeader(), Picture(1, false, 150), Picture(2, true, 150)});
  const FeedResult fed = FeedEveryWay(Make<CRawMPEG2Stream>, stream, true);
  EXPECT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), 2u);
  // The unary plus passes a promoted copy, so no reference binds to the field itself and a
  // byte-wide field prints as a number.
  EXPECT_EQ(+fed.frames[0].info.valid, PARSE_STATUS_MPEG2_REFUSED);
  EXPECT_EQ(+fed.frames[0].info.framesubtype, FRAME_SUBTYPE_I);
  EXPECT_EQ(+fed.frames[1].info.valid, PARSE_STATUS_OK);
  EXPECT_EQ(+fed.frames[1].info.framesubtype, FRAME_SUBTYPE_P);
  // The second picture has no sequence header of its own, so its size and rate must be carried
  // over from the first.
  for (const FedFrame& f : fed.frames) {
    EXPECT_EQ(+f.info.width, 176u);
    EXPECT_EQ(+f.info.height, 144u);
    EXPECT_EQ(+f.info.rate, 25u);
    EXPECT_EQ(+f.info.streamtype, STREAM_TYPE_MPEG2);
  }
  // 12 bytes of sequence header and 8 + 150 of picture put the second frame at 170. The sequence
  // header counts as part of the first frame.
  EXPECT_EQ(fed.frames[1].position, static_cast<int64_t>(SequenceHeader().size() + Picture(1, false, 150).size()));
}

// The first picture ends at the start code of the second and comes out in all three cases. The
// last one has 8 + 5 + 40 = 53 bytes, which stay held even on a flush; 100 bytes of filler make it
// 153.
TEST(CRawMPEG2Stream, WaitsForAHundredBytesAfterTheLastPicture) {
  const Bytes head = Concat({SequenceHeader(), Picture(1, true, 150), Picture(2, true, 40)});
  const struct {
    const char* what;
    Bytes stream;
    bool flush;
    size_t frames;
  } cases[] = {
      {"a short last picture stays held", head, false, 1},
      {"flushing does not make it long enough", head, true, 1},
      {"more data lets it through", Concat({head, Filler(100)}), true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FeedResult fed = FeedEveryWay(Make<CRawMPEG2Stream>, c.stream, c.flush);
    EXPECT_EQ(fed.fault, "");
    EXPECT_EQ(fed.frames.size(), c.frames);
  }
}

// MPEG-4: a visual object sequence, a user data header whose seventh byte
// states the rate, and a VOP of the given coding type.
Bytes Mpeg4Frame(uint8_t rateByte, uint8_t vopByte, size_t payload) {
  // With the 4-byte start codes the parts take 5, 11 and 5 bytes, so a frame is 21 bytes plus its
  // payload. The six letters only fill the places ahead of the rate byte.
  return Concat({{0x00, 0x00, 0x01, 0xB0, 0x01},
                 {0x00, 0x00, 0x01, 0xB2, 'Z', 'o', 'l', 'm', 'a', 'r', rateByte},
                 {0x00, 0x00, 0x01, 0xB6, vopByte},
                 Filler(payload)});
}

// The top two bits of vopByte are the coding type: 0x00 is I, 0x40 is P and 0x80 is B.
Bytes Vop(uint8_t vopByte, size_t payload) { return Concat({{0x00, 0x00, 0x01, 0xB6, vopByte}, Filler(payload)}); }

TEST(CRawMPEG4Stream, TakesTheRateFromUserDataWithoutAVolRate) {
  // 30 and 100 are taken as they stand, 255 stands for 1, and 0 and 150 fall back to 25.
  const struct {
    uint8_t rateByte;
    uint32_t rate;
  } cases[] = {{30, 30}, {100, 100}, {255, 1}, {0, 25}, {150, 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(+c.rateByte);
    const Bytes stream = Concat({Mpeg4Frame(c.rateByte, 0x00, 120), Vop(0x40, 120), Vop(0x80, 120)});
    const FeedResult fed = FeedEveryWay(Make<CRawMPEG4Stream>, stream, true);
    EXPECT_EQ(fed.fault, "");
    ASSERT_EQ(fed.frames.size(), 3u);
    const uint32_t subtypes[] = {FRAME_SUBTYPE_I, FRAME_SUBTYPE_P, FRAME_SUBTYPE_B};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(+fed.frames[i].info.framesubtype, subtypes[i]);
      // Later pictures take the rate of the last I picture.
      EXPECT_EQ(+fed.frames[i].info.rate, c.rate);
      EXPECT_EQ(+fed.frames[i].info.streamtype, STREAM_TYPE_MPEG4);
    }
    // The rate byte does not alter the length, so any value serves here: 21 + 120 = 141.
    EXPECT_EQ(fed.frames[1].position, static_cast<int64_t>(Mpeg4Frame(0, 0, 120).size()));
  }
}

TEST(CRawMPEG4Stream, ReadsTheTimeOfAGroupOfVops) {
  // 13:05:30: hour in 5 bits, minute in 6, a marker, second in 6.
  const Bytes stream =
      Concat({{0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x01, 0xB3, 0x68, 0xA7, 0x80}, Vop(0x00, 120), Vop(0x40, 120)});
  const FeedResult fed = FeedEveryWay(Make<CRawMPEG4Stream>, stream, true);
  EXPECT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), 2u);
  const FrameInfo& f = fed.frames[0].info;
  // In the bits of 68 A7 80, 01101 is hour 13, 000101 is minute 5 and, past the marker, 011110 is
  // second 30.
  EXPECT_EQ(+f.hour, 13u);
  EXPECT_EQ(+f.minute, 5u);
  EXPECT_EQ(+f.second, 30u);
  // The header gives a time of day only, so the other fields stay zero. The expected stamp comes
  // from the library's own conversion, cut to the 32 bits compared here.
  const TimeInfo time{0, 0, 0, 13, 5, 30, 0};
  EXPECT_EQ(+f.timestamp, static_cast<uint32_t>(TimeInfoToTime64(&time)));
  // Unlike the rate, the time is not carried over to a picture without a group header.
  EXPECT_EQ(+fed.frames[1].info.hour, 0u);
}

// The length is little-endian and counts the payload alone, without the header: 200 is stored as
// C8 00. headerLength must be at least 8, or the resize below would cut off fields.
Bytes AudioFrame(uint8_t encodeType, uint8_t rateIndex, size_t payload, size_t headerLength = 8) {
  Bytes out = {0x00, 0x00, 0x01, 0xF0, encodeType, rateIndex, static_cast<uint8_t>(payload),
               static_cast<uint8_t>(payload >> 8)};
  out.resize(headerLength, 0xEE);
  // Payload bytes run from 0x10 to 0x4F, so they hold no zero and cannot imitate a start code.
  for (size_t i = 0; i < payload; ++i) out.push_back(static_cast<uint8_t>(0x10 + i % 64));
  return out;
}

TEST(CRawMPEG4Stream, CutsAudioFramesByTheirHeaders) {
  // Encode types 14 and 22 give 16 bits, 7 and 48 give 8. Index 13 is still accepted, while 14 and
  // 20 are reported as 8000 Hz with index 0 written into the frame.
  const struct {
    uint8_t encodeType;
    uint8_t rateIndex;
    uint32_t samplesPerSec;
    uint8_t indexAfter;  // the rate index in the reported frame
    uint32_t bits;
  } cases[] = {
      {14, 9, 48000, 9, 16},  {7, 3, 11025, 3, 8},   {48, 13, 64000, 13, 8},
      {22, 0, 8000, 0, 16},   {14, 14, 8000, 0, 16}, {14, 20, 8000, 0, 16},
  };
  for (const auto& c : cases) {
    // The rate index names the row because it is unique, while encode type 14 occurs three times.
    SCOPED_TRACE(+c.rateIndex);
    // Two different payload lengths show that each frame is cut by its own header, not by the
    // length of the one before.
    const Bytes stream = Concat({AudioFrame(c.encodeType, c.rateIndex, 160), AudioFrame(c.encodeType, c.rateIndex, 80),
                                 Vop(0x00, 120)});
    const FeedResult fed = FeedEveryWay(Make<CRawMPEG4Stream>, stream, true);
    EXPECT_EQ(fed.fault, "");  // also: the host's block is never written
    ASSERT_EQ(fed.frames.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
      const FedFrame& f = fed.frames[i];
      EXPECT_EQ(+f.info.frametype, FRAME_TYPE_AUDIO);
      EXPECT_EQ(+f.info.streamtype, STREAM_TYPE_AUDIO);
      EXPECT_EQ(+f.info.encodetype, c.encodeType);
      EXPECT_EQ(+f.info.samplespersec, c.samplesPerSec);
      EXPECT_EQ(+f.info.bitspersample, c.bits);
      EXPECT_EQ(+f.info.channels, 1u);
      EXPECT_EQ(+f.info.frameseq, i + 1);
      ASSERT_EQ(f.data.size(), 8u + (i == 0 ? 160 : 80));
      // Byte 5 is the rate index in the frame's header; for an index out of range the reported
      // bytes therefore differ from the input.
      EXPECT_EQ(f.data[5], c.indexAfter);
      EXPECT_EQ(f.body, Bytes(f.data.begin() + 8, f.data.end()));
    }
    EXPECT_EQ(+fed.frames[2].info.frametype, FRAME_TYPE_VIDEO);
    // Video frames are numbered apart from audio: after audio frames 1 and 2 the picture is number
    // 1.
    EXPECT_EQ(+fed.frames[2].info.frameseq, 1u);
  }
}

TEST(CRawMPEG4Stream, CutsAnAudioFrameWhoseLengthMissesTheNextHeader) {
  // The header claims 200 bytes, but a VOP begins after 50.
  Bytes lying = AudioFrame(14, 1, 50);
  // Byte 6 is the low length byte; the high one is already 0, so the header now claims 200.
  lying[6] = 200;
  // The claimed ends, 8 + 200 = 208 and 16 + 200 = 216, both fall in the filler of the first VOP,
  // which runs to 363. The data is there, but no header starts at either place.
  const Bytes stream = Concat({lying, Vop(0x00, 300), Vop(0x40, 120)});
  const struct {
    const char* what;
    ParserMaker make;
    size_t audioLength;
  } cases[] = {
      {"the next-header test sends it to the end search", Make<CRawMPEG4Stream>, 58},
      {"the packet variant trusts the length of its longer header", Make<CRawMPEG4StreamEx>, 16 + 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FeedResult fed = FeedEveryWay(c.make, stream, true);
    EXPECT_EQ(fed.fault, "");
    ASSERT_FALSE(fed.frames.empty());
    EXPECT_EQ(+fed.frames[0].info.frametype, FRAME_TYPE_AUDIO);
    // The end search stops at the VOP, after 8 + 50 = 58 bytes. The packet variant takes all 216,
    // the VOP's start code included.
    EXPECT_EQ(fed.frames[0].data.size(), c.audioLength);
  }
}

TEST(CRawMPEG4StreamEx, ReadsSixteenByteAudioHeaders) {
  const Bytes stream = Concat({AudioFrame(14, 4, 100, 16), AudioFrame(14, 4, 60, 16), Vop(0x00, 120)});
  const FeedResult fed = FeedEveryWay(Make<CRawMPEG4StreamEx>, stream, true);
  EXPECT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), 3u);
  // The length field still counts only the payload, so the frames take 16 + 100 = 116 and 16 + 60
  // = 76 bytes, and the VOP starts at 192.
  EXPECT_EQ(fed.frames[0].data.size(), 116u);
  EXPECT_EQ(fed.frames[0].body.size(), 100u);
  EXPECT_EQ(fed.frames[0].body, Bytes(fed.frames[0].data.begin() + 16, fed.frames[0].data.end()));
  EXPECT_EQ(+fed.frames[0].info.samplespersec, 16000u);
  EXPECT_EQ(fed.frames[1].position, 116);
  EXPECT_EQ(fed.frames[2].position, 116 + 76);
}

}  // namespace
