/*
 * These tests build FLV byte streams in memory or read sample files, run them through CFlvStream,
 * and compare the reported frames with packet lists or hand-built bytes. The helpers nest:
 * LengthPrefixed or StartCoded makes a payload, AvcTag adds the H.264 fields, Tag adds the tag
 * header and trailer, and Concat joins tags into a stream. Most frame tests leave the feeding to
 * the StreamFeeder fixture, while the framing tests drive a CLogicData and a parser by hand to
 * control which bytes have arrived. Tag order matters in the H.264 and AAC streams, because a
 * configuration tag affects the pictures or audio that come after it.
 */
#include "StreamAnalzyer/FLVStream/FlvStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ErrorCode.h"
#include "LogicData.h"
#include "fixtures/NothrowFailure.h"
#include "fixtures/StreamFeeder.h"

namespace Quenor::Zolmar {
namespace {

using ZolmarTest::FedFrame;
using ZolmarTest::FeedBytes;

// Returns a function and not a parser, so that a feeder can begin a run with a new CFlvStream that
// holds no parameter sets, counters or half-read tag from an earlier run.
ZolmarTest::ParserMaker FlvMaker() {
  return [] { return std::unique_ptr<IStreamAnalzyer>(new CFlvStream()); };
}

// Writes the lowest bytes of value, most significant first, and silently drops what lies above
// them: 0x123 in 3 bytes becomes 00 01 23. The count may be at most 8, since a larger one would
// shift a 64-bit value by 64 or more.
void PutBE(FeedBytes& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
FeedBytes Concat(std::initializer_list<FeedBytes> parts) {
  FeedBytes out;
  for (const FeedBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// One tag with its PreviousTagSize.
FeedBytes Tag(uint8_t type, uint32_t timestamp, const FeedBytes& data, int64_t previousTagSize = -1) {
  // The header comes to 11 bytes: type 1, data size 3, time 4, stream number 3. That is where the
  // 11 in the trailer comes from, so 41 data bytes give a trailer of 52 and a tag of 56 bytes in
  // all. A negative previousTagSize asks for this correct value; anything else is written as
  // given, which lets a test state a wrong one.
  FeedBytes out{type};
  PutBE(out, data.size(), 3);
  PutBE(out, timestamp & 0xFFFFFF, 3);
  // The top 8 bits of the time stand behind the lower 24, so the field is not plain big-endian:
  // 0x01000002 is written as 00 00 02 01.
  out.push_back(static_cast<uint8_t>(timestamp >> 24));
  PutBE(out, 0, 3);
  out.insert(out.end(), data.begin(), data.end());
  PutBE(out, previousTagSize < 0 ? data.size() + 11 : static_cast<uint64_t>(previousTagSize), 4);
  return out;
}
// The 9 header bytes are followed by a 4-byte zero size, as no tag comes before the first. The
// first tag therefore begins at offset 13, a position the tests rely on.
FeedBytes FileHeader() { return {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}; }

// The low five bits of a unit's first byte give its type: 7 for this SPS, 8 for the PPS, 5 for the
// key picture and 1 for the slice. None of the four holds 00 00 01, so a start code in an expected
// body can only come from the assembly.
const FeedBytes kSps = {0x67, 0x42, 0xC0, 0x0A, 0xDA, 0x0F, 0x0C, 0x80};
const FeedBytes kPps = {0x68, 0xCE, 0x3C, 0x80};
const FeedBytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x21, 0xFF};
const FeedBytes kSlice = {0x41, 0x9A, 0x02, 0x04, 0x08};

// Builds a record with one SPS and one PPS, each behind a 2-byte length. The SPS needs at least 4
// bytes because three of them are copied into the front of the record. With kSps and kPps it is 6
// + 2 + 8 + 1 + 2 + 4 = 23 bytes long.
FeedBytes AvcConfig(const FeedBytes& sps, const FeedBytes& pps) {
  FeedBytes record = {1, sps[1], sps[2], sps[3], 0xFF, 0xE1};
  PutBE(record, sps.size(), 2);
  record.insert(record.end(), sps.begin(), sps.end());
  record.push_back(1);
  PutBE(record, pps.size(), 2);
  record.insert(record.end(), pps.begin(), pps.end());
  return record;
}
// The first byte joins the frame type and codec 7, so a key frame gives 0x17 and an inter frame
// 0x27. Packet type 0 carries a configuration record and 1 a picture. The composition time keeps
// only its low 24 bits, so a negative one is passed in two's complement.
FeedBytes AvcTag(uint8_t frameType, uint8_t packetType, uint32_t cts, const FeedBytes& payload) {
  FeedBytes data = {static_cast<uint8_t>(frameType << 4 | 7), packetType};
  PutBE(data, cts & 0xFFFFFF, 3);
  data.insert(data.end(), payload.begin(), payload.end());
  return data;
}
// The form pictures have inside the file. An empty unit still writes its four length bytes, all
// zero, which is how the tests make a zero length in the middle or at the end of a picture.
FeedBytes LengthPrefixed(std::initializer_list<FeedBytes> units) {
  FeedBytes out;
  for (const FeedBytes& u : units) {
    PutBE(out, u.size(), 4);
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}
// The form the parser must hand out. The start code is as long as the length field it replaces, so
// the same units take up the same number of bytes here as in LengthPrefixed.
FeedBytes StartCoded(std::initializer_list<FeedBytes> units) {
  FeedBytes out;
  for (const FeedBytes& u : units) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}
// The content depends only on size and seed, so an expected body can be rebuilt with a second
// call: seed 3 gives 3, 16, 29 and so on. As 13 is odd, the values repeat only after 256 bytes,
// and a shifted copy would show up in a comparison.
FeedBytes Filled(size_t size, uint8_t seed) {
  FeedBytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
  return bytes;
}
// The script data are the string onMetaData and an array with the single entry framerate. The
// lengths 10 and 9 in front of the names are written by hand and must change with them, or a
// reader loses its place in the data.
FeedBytes ScriptWithFrameRate(double rate) {
  FeedBytes data = {2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a', 8, 0, 0, 0, 1};
  data.insert(data.end(), {0x00, 0x09, 'f', 'r', 'a', 'm', 'e', 'r', 'a', 't', 'e', 0x00});
  uint64_t bits = 0;
  // Copies the bit pattern of the double. A cast would convert the number instead, turning 29.97
  // into 29, and NaN or 1e300 could not be converted at all.
  std::memcpy(&bits, &rate, sizeof bits);
  PutBE(data, bits, 8);
  data.insert(data.end(), {0, 0, 9});
  return Tag(18, 0, data);
}

// --- The committed samples against their ffprobe packet lists ---------------

TEST(FlvStream, H264AndAacSampleMatchesTheReference) {
  const ZolmarTest::FeedResult fed =
      ZolmarTest::FeedEveryWay(FlvMaker(), ZolmarTest::ReadDataFile("flv/h264_aac.flv"));
  EXPECT_EQ(fed.fault, "");
  const std::vector<ZolmarTest::PacketReference> refs = ZolmarTest::ReadPacketReferences("flv/h264_aac.packets.txt");
  ASSERT_FALSE(refs.empty());
  ASSERT_EQ(fed.frames.size(), refs.size());
  uint32_t video = 0, audio = 0;
  for (size_t i = 0; i < refs.size(); ++i) {
    SCOPED_TRACE(i);
    const FedFrame& f = fed.frames[i];
    const ZolmarTest::PacketReference& r = refs[i];
    // The unary plus hands the macro a temporary value, because EXPECT_EQ binds its arguments to
    // references.
    EXPECT_EQ(+f.info.streamtype, 18u);
    EXPECT_EQ(+f.info.valid, 0u);
    EXPECT_EQ(f.position, r.pos);
    EXPECT_EQ(+f.info.timestamp, static_cast<uint32_t>(r.pts));
    // Guards the fixed indexes below: seven bytes cover the start code with its unit byte, and a
    // whole ADTS header.
    ASSERT_GE(f.body.size(), 7u);
    if (r.stream == 0) {
      EXPECT_EQ(+f.info.frametype, 1u);
      EXPECT_EQ(+f.info.encodetype, 4u);
      // Video and audio are numbered separately, each from 1, so neither count shows gaps where
      // the other kind lies in between.
      EXPECT_EQ(+f.info.frameseq, ++video);
      EXPECT_EQ(+f.info.width, 176u);
      EXPECT_EQ(+f.info.height, 144u);
      EXPECT_EQ(+f.info.rate, 25u);
      EXPECT_EQ(+f.info.framesubtype == 0, r.key);
      EXPECT_EQ(FeedBytes(f.body.begin(), f.body.begin() + 4), (FeedBytes{0, 0, 0, 1}));
      // Key frames carry the stored parameter sets in front: SPS first.
      if (r.key) {
        EXPECT_EQ(f.body[4] & 0x1F, 7);
        EXPECT_GT(f.body.size(), static_cast<size_t>(r.size));
      } else {
        // Equal sizes show that nothing was added to an inter picture: its start codes take the
        // place of the length fields, four bytes for four.
        EXPECT_EQ(f.body.size(), static_cast<size_t>(r.size));
      }
    } else {
      EXPECT_EQ(+f.info.frametype, 2u);
      EXPECT_EQ(+f.info.encodetype, 26u);
      EXPECT_EQ(+f.info.frameseq, ++audio);
      EXPECT_EQ(+f.info.samplespersec, 44100u);
      EXPECT_EQ(+f.info.channels, 1u);
      ASSERT_EQ(f.body.size(), static_cast<size_t>(r.size + 7));
      EXPECT_EQ(f.body[0], 0xFF);
      EXPECT_EQ(f.body[1], 0xF1);
      // Puts the 13-bit ADTS frame length back together from 2, 8 and 3 bits. It counts the 7
      // header bytes too: for a 200-byte payload the parts are 0, 25 and 7, and 25 * 8 + 7 = 207.
      EXPECT_EQ(((f.body[3] & 3) << 11) | (f.body[4] << 3) | (f.body[5] >> 5), r.size + 7);
    }
  }
}

// videoStream tells which stream number in the packet list is the video. It has to be stated per
// sample, since the list used here has the video as stream 1 while the H.264 sample has it as
// stream 0.
struct SorensonCase {
  const char* name;
  const char* refs;
  int64_t videoStream;  // -1: the packet list is a frame list of the video only
};

class FlvSorenson : public ::testing::TestWithParam<SorensonCase> {};

TEST_P(FlvSorenson, SorensonFramesPointIntoTheTag) {
  const SorensonCase& c = GetParam();
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(FlvMaker(), ZolmarTest::ReadDataFile(c.name));
  EXPECT_EQ(fed.fault, "");
  const std::vector<ZolmarTest::PacketReference> refs = ZolmarTest::ReadPacketReferences(c.refs);
  ASSERT_EQ(fed.frames.size(), refs.size());
  for (size_t i = 0; i < refs.size(); ++i) {
    SCOPED_TRACE(i);
    const FedFrame& f = fed.frames[i];
    const ZolmarTest::PacketReference& r = refs[i];
    EXPECT_EQ(f.position, r.pos);
    EXPECT_EQ(+f.info.timestamp, static_cast<uint32_t>(r.pts));
    if (r.stream == c.videoStream) {
      EXPECT_EQ(+f.info.encodetype, 46u);
      EXPECT_EQ(+f.info.framebodylen, static_cast<uint32_t>(r.size));
      // The body lies in the input and is not assembled in a buffer, so it has a position of its
      // own to compare, and the recorded one is the tag's.
      EXPECT_EQ(f.bodyPosition, r.pos);
      EXPECT_EQ(+f.info.framesubtype == 0, r.key);
      EXPECT_EQ(+f.info.width, 176u);
    } else {
      // MP3 has no encode type of this format; the frame is the tag data,
      // its body the bytes after the format byte.
      EXPECT_EQ(+f.info.frametype, 2u);
      EXPECT_EQ(+f.info.encodetype, 0u);
      EXPECT_EQ(+f.info.framedatalen, static_cast<uint32_t>(r.size + 1));
      EXPECT_EQ(+f.info.framebodylen, static_cast<uint32_t>(r.size));
      EXPECT_EQ(f.body[0], 0xFF);
      // For formats other than AAC the rate comes from the tag's format byte and is reported in
      // round figures, here 22000. AAC takes the exact 44100 from its configuration.
      EXPECT_EQ(+f.info.samplespersec, 22000u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, FlvSorenson,
                         ::testing::Values(SorensonCase{"flv/flv1_mp3.flv", "flv/flv1_mp3.packets.txt", 1}),
                         [](const ::testing::TestParamInfo<SorensonCase>&) { return std::string("flv1_mp3"); });

TEST(FlvStream, JudgeSampleIsReadWholeAndInChunks) {
  const ZolmarTest::FeedResult fed =
      ZolmarTest::FeedEveryWay(FlvMaker(), ZolmarTest::ReadDataFile("judge/sorenson.flv"));
  EXPECT_EQ(fed.fault, "");
  // An ASSERT, since the lines below read frames[0] and must not run on an empty list.
  ASSERT_FALSE(fed.frames.empty());
  EXPECT_EQ(+fed.frames[0].info.framesubtype, 0u);
  EXPECT_EQ(+fed.frames[0].info.encodetype, 46u);
}

// --- H.264 assembly ----------------------------------------------------------

struct AvcCase {
  // Doubles as the name of the test, so it must be unique in the suite and use only letters,
  // digits and underscores.
  const char* what;
  FeedBytes stream;
  // One entry for each frame that must come out, in order. Configuration tags and pictures that
  // fail have no entry, so there can be fewer bodies than tags.
  std::vector<FeedBytes> bodies;
};

class FlvAvc : public ::testing::TestWithParam<AvcCase> {};

TEST_P(FlvAvc, PicturesLeaveInStartCodeForm) {
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(FlvMaker(), GetParam().stream);
  EXPECT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), GetParam().bodies.size());
  for (size_t i = 0; i < fed.frames.size(); ++i) {
    EXPECT_EQ(fed.frames[i].body, GetParam().bodies[i]) << i;
    // Frame and body are the same bytes, which shows that no codec byte or AVC header is left in
    // front of an assembled picture.
    EXPECT_EQ(fed.frames[i].data, GetParam().bodies[i]) << i;
    EXPECT_EQ(+fed.frames[i].info.encodetype, 4u);
  }
}

// Stored sets go in front of a key picture only if it comes with length fields and has no sets of
// its own; a payload already in start-code form is copied as it is, even for a key picture. In
// record_cut_short the SPS claims 0x0100 = 256 bytes with a single one behind it, so the key
// picture leaves alone. In unit_past_payload the units claim 40 bytes where 3 follow, and only the
// last of the six tags gives a frame.
INSTANTIATE_TEST_SUITE_P(
    Assembly, FlvAvc,
    ::testing::Values(
        AvcCase{"stored_sets_in_front",
                Concat({FileHeader(), Tag(9, 0, AvcTag(1, 0, 0, AvcConfig(kSps, kPps))),
                        Tag(9, 0, AvcTag(1, 1, 0, LengthPrefixed({kIdr}))),
                        Tag(9, 40, AvcTag(2, 1, 0, LengthPrefixed({kSlice, kSlice})))}),
                {StartCoded({kSps, kPps, kIdr}), StartCoded({kSlice, kSlice})}},
        AvcCase{"own_sets_kept",
                Concat({Tag(9, 0, AvcTag(1, 0, 0, AvcConfig(kSps, kPps))),
                        Tag(9, 0, AvcTag(1, 1, 0, LengthPrefixed({kSps, kPps, kIdr})))}),
                {StartCoded({kSps, kPps, kIdr})}},
        AvcCase{"start_codes_copied",
                Concat({Tag(9, 0, AvcTag(1, 0, 0, AvcConfig(kSps, kPps))),
                        Tag(9, 0, AvcTag(1, 1, 0, StartCoded({kIdr}))),
                        Tag(9, 40, AvcTag(2, 1, 0, StartCoded({kSlice})))}),
                {StartCoded({kIdr}), StartCoded({kSlice})}},
        // A second configuration replaces the first.
        AvcCase{"second_configuration",
                Concat({Tag(9, 0, AvcTag(1, 0, 0, AvcConfig(kSps, kPps))),
                        Tag(9, 0, AvcTag(1, 0, 0, AvcConfig(kSps, {0x68, 0xEE}))),
                        Tag(9, 0, AvcTag(1, 1, 0, LengthPrefixed({kIdr})))}),
                {StartCoded({kSps, {0x68, 0xEE}, kIdr})}},
        // Lengths that run past the record: nothing is stored.
        AvcCase{"record_cut_short",
                Concat({Tag(9, 0, AvcTag(1, 0, 0, {1, 0x42, 0, 0x0A, 0xFF, 0xE1, 0x01, 0x00, 0x67})),
                        Tag(9, 0, AvcTag(1, 1, 0, LengthPrefixed({kIdr})))}),
                {StartCoded({kIdr})}},
        // Empty units of an inter picture keep their start codes, also a
        // bare length field at its end.
        AvcCase{"empty_units_kept",
                Concat({Tag(9, 0, AvcTag(1, 0, 0, AvcConfig(kSps, kPps))),
                        Tag(9, 0, AvcTag(1, 1, 0, LengthPrefixed({kIdr}))),
                        Tag(9, 40, AvcTag(2, 1, 0, LengthPrefixed({kSlice, {}, kSlice, {}})))}),
                {StartCoded({kSps, kPps, kIdr}), StartCoded({kSlice, {}, kSlice, {}})}},
        // A unit running past the payload, or a zero length in a key frame:
        // no frame, but the count moves (checked below).
        AvcCase{"unit_past_payload",
                Concat({Tag(9, 0, AvcTag(1, 1, 0, {0, 0, 0, 40, 0x65, 1, 2})),
                        Tag(9, 0, AvcTag(2, 1, 0, {0, 0, 0, 40, 0x41, 1, 2})),
                        Tag(9, 0, AvcTag(1, 1, 0, {0, 0, 0, 0, 0x65, 1, 2})),
                        Tag(9, 0, AvcTag(2, 1, 0, {0, 0, 0})),
                        // Too short for its AVC header: read no further.
                        Tag(9, 0, {0x17, 0x01, 0x00}),
                        Tag(9, 80, AvcTag(1, 1, 0, LengthPrefixed({kIdr})))}),
                {StartCoded({kIdr})}}),
    [](const ::testing::TestParamInfo<AvcCase>& info) { return std::string(info.param.what); });

// A configuration record that memory cannot hold is not stored at all:
// key frames never get part of it in front.
TEST(FlvStream, AConfigurationMemoryCannotHoldIsNotPutInFrontInPart) {
  const FeedBytes stream = Concat({FileHeader(), Tag(9, 0, AvcTag(1, 0, 0, AvcConfig(kSps, kPps))),
                                   Tag(9, 0, AvcTag(1, 1, 0, LengthPrefixed({kIdr})))});
  const FeedBytes withSets = StartCoded({kSps, kPps, kIdr});
  const FeedBytes without = StartCoded({kIdr});
  // Checks the undisturbed run first. Without it the loop below could pass even if the sets were
  // never put in front.
  ASSERT_EQ(ZolmarTest::FeedStream(FlvMaker(), stream, 0).frames.at(0).body, withSets);
  // Moves the failing allocation one further each round, until a run ends without reaching it. By
  // then every allocation made during the feeding has failed once, so the loop needs no fixed
  // count and adapts when the parser allocates more or less.
  for (long allowed = 0;; ++allowed) {
    SCOPED_TRACE("allocation " + std::to_string(allowed) + " fails");
    ZolmarTest::CFailNothrowAfter failure(allowed);
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedStream(FlvMaker(), stream, 0);
    if (!failure.Failed()) break;
    // A round may also report no frame, as the picture's own buffer can be what failed. What is
    // ruled out is a body with only one of the two sets.
    for (const FedFrame& f : fed.frames) EXPECT_TRUE(f.body == withSets || f.body == without);
  }
}

TEST(FlvStream, FailedPicturesStillCount) {
  const FeedBytes stream = Concat({Tag(9, 0, AvcTag(1, 1, 0, {0, 0, 0, 40, 0x65, 1, 2})),
                                   Tag(9, 40, AvcTag(2, 1, 0, LengthPrefixed({kSlice})))});
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedStream(FlvMaker(), stream, 0);
  ASSERT_EQ(fed.frames.size(), 1u);
  // The first picture gives no frame but uses up number 1, so the gap tells a receiver that a
  // picture was lost.
  EXPECT_EQ(+fed.frames[0].info.frameseq, 2u);
}

struct CtsCase {
  uint32_t cts;
  uint32_t timestamp;
};

class FlvCompositionTime : public ::testing::TestWithParam<CtsCase> {};

TEST_P(FlvCompositionTime, TimeStampIsTagTimePlusCompositionTime) {
  // The stream has neither a file header nor a configuration: a lone tag is enough for the parser
  // to report a picture.
  const FeedBytes stream = Tag(9, 1000, AvcTag(1, 1, GetParam().cts, LengthPrefixed({kIdr})));
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedStream(FlvMaker(), stream, 0);
  ASSERT_EQ(fed.frames.size(), 1u);
  EXPECT_EQ(+fed.frames[0].info.timestamp, GetParam().timestamp);
}

// 0xFFFFD8 is -40 in 24 bits, as 0x1000000 - 0xFFFFD8 = 40, so the time is 1000 - 40 = 960. The
// offset 1000000 is positive and fits the field, yet it is left out and the tag time 1000 stands.
INSTANTIATE_TEST_SUITE_P(Times, FlvCompositionTime,
                         ::testing::Values(CtsCase{40, 1040}, CtsCase{0xFFFFD8, 960}, CtsCase{1000000, 1000}));

TEST(FlvStream, ScriptFrameRateServesPicturesWithoutOne) {
  // There is no SPS in front, so the picture states no rate. The script's rate is then used with
  // its fraction cut off, 29.97 giving 29, and without a usable one the rate is 25.
  const FeedBytes picture = Tag(9, 0, AvcTag(1, 1, 0, LengthPrefixed({kIdr})));
  struct Case {
    FeedBytes stream;
    uint32_t rate;
  } cases[] = {
      {Concat({ScriptWithFrameRate(29.97), picture}), 29},
      {picture, 25},
      // A rate no 32-bit value holds is ignored.
      {Concat({ScriptWithFrameRate(std::numeric_limits<double>::quiet_NaN()), picture}), 25},
      {Concat({ScriptWithFrameRate(1e300), picture}), 25},
  };
  for (const Case& c : cases) {
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(FlvMaker(), c.stream);
    EXPECT_EQ(fed.fault, "");
    ASSERT_EQ(fed.frames.size(), 1u);
    EXPECT_EQ(+fed.frames[0].info.rate, c.rate);
  }
}

TEST(FlvStream, FirstParserServesEveryCodec) {
  // A Sorenson picture header first; the H.264 tag after it goes through
  // the same parser and keeps the Sorenson picture size.
  const FeedBytes sorenson = {0x12, 0x00, 0x00, 0x84, 0x00, 0x40, 0x01, 0x00, 0x50, 0x00, 0x00, 0x00};
  // The H.264 tag brings no SPS, so it has no size of its own that could replace the one kept from
  // the first picture.
  const FeedBytes stream = Concat({Tag(9, 0, sorenson), Tag(9, 40, AvcTag(1, 1, 0, LengthPrefixed({kIdr})))});
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedStream(FlvMaker(), stream, 0);
  ASSERT_EQ(fed.frames.size(), 2u);
  EXPECT_EQ(+fed.frames[0].info.encodetype, 46u);
  // Pictures share one count whatever their codec, so the change to H.264 does not start again at
  // 1.
  EXPECT_EQ(+fed.frames[1].info.frameseq, 2u);
  EXPECT_EQ(+fed.frames[1].info.width, +fed.frames[0].info.width);
  EXPECT_EQ(fed.frames[1].body, StartCoded({kIdr}));
}

TEST(FlvStream, Mpeg4PicturesPointIntoTheTag) {
  const FeedBytes vop = {0x19, 0x00, 0x00, 0x01, 0xB6, 0x10, 0x60, 0x00};
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(FlvMaker(), Tag(9, 120, vop));
  EXPECT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), 1u);
  EXPECT_EQ(+fed.frames[0].info.encodetype, 1u);
  EXPECT_EQ(+fed.frames[0].info.timestamp, 120u);
  // Only the codec byte is taken off. The start code 00 00 01 B6 is already part of the data, so
  // nothing has to be assembled.
  EXPECT_EQ(fed.frames[0].body, FeedBytes(vop.begin() + 1, vop.end()));
  // Frame and body both begin after the codec byte, so the position
  // recorded for both is the tag's.
  EXPECT_EQ(fed.frames[0].bodyPosition, 0);
}

// --- Audio -------------------------------------------------------------------

TEST(FlvStream, AacFramesGetAnAdtsHeader) {
  // The first tag is the configuration and gives no frame, so the audio count begins at the
  // second. Its bits 00010 0100 0010 state object type 2, rate index 4 (44100 Hz) and 2 channels,
  // which the ADTS header must repeat.
  const FeedBytes stream = Concat({Tag(8, 0, {0xAF, 0x00, 0x12, 0x10}),
                                   Tag(8, 23, Concat({{0xAF, 0x01}, Filled(200, 3)}))});
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(FlvMaker(), stream);
  EXPECT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), 1u);
  const FedFrame& f = fed.frames[0];
  ASSERT_EQ(f.body.size(), 207u);
  // 0x50 holds the object type less one and rate index 4, and the top bits of 0x80 hold the 2
  // channels. The length 207 is spread over the next bytes: 207 / 8 = 25 gives 0x19, and the
  // remaining 7 fills the top three bits of 0xFF.
  EXPECT_EQ(FeedBytes(f.body.begin(), f.body.begin() + 7), (FeedBytes{0xFF, 0xF1, 0x50, 0x80, 0x19, 0xFF, 0xFC}));
  EXPECT_EQ(FeedBytes(f.body.begin() + 7, f.body.end()), Filled(200, 3));
  EXPECT_EQ(+f.info.samplespersec, 44100u);
  EXPECT_EQ(+f.info.channels, 2u);
  EXPECT_EQ(+f.info.encodetype, 26u);
  EXPECT_EQ(+f.info.timestamp, 23u);
  EXPECT_EQ(+f.info.frameseq, 1u);
}

struct AudioCase {
  const char* what;
  // Begins with the format byte, which the test strips to get the expected samples.
  FeedBytes tagData;
  uint32_t encodeType, sampleRate, bits, channels;
  uint32_t bodyLength;  // 0: no frame
};

class FlvAudio : public ::testing::TestWithParam<AudioCase> {};

TEST_P(FlvAudio, FormatByteGivesTheAudioFields) {
  const AudioCase& c = GetParam();
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(FlvMaker(), Tag(8, 5, c.tagData));
  EXPECT_EQ(fed.fault, "");
  if (c.bodyLength == 0) {
    EXPECT_TRUE(fed.frames.empty());
    // Returning here also keeps the comparisons below away from the cases whose tag data are too
    // short or too long to give a frame.
    return;
  }
  ASSERT_EQ(fed.frames.size(), 1u);
  const FrameInfo& f = fed.frames[0].info;
  EXPECT_EQ(+f.encodetype, c.encodeType);
  EXPECT_EQ(+f.samplespersec, c.sampleRate);
  EXPECT_EQ(+f.bitspersample, c.bits);
  EXPECT_EQ(+f.channels, c.channels);
  EXPECT_EQ(+f.framebodylen, c.bodyLength);
  const FeedBytes samples(c.tagData.begin() + 1, c.tagData.end());
  EXPECT_EQ(fed.frames[0].body, samples);
  // G.711 frames are their samples alone; other formats keep the format
  // byte in front.
  const bool g711 = c.encodeType == ENCODE_TYPE_G711A || c.encodeType == ENCODE_TYPE_G711U;
  EXPECT_EQ(fed.frames[0].data, g711 ? samples : c.tagData);
  // The position is the start of the tag even for G.711, whose frame data begin 12 bytes further
  // on.
  EXPECT_EQ(fed.frames[0].position, 0);
}

// The format byte holds the format in its high four bits, then two bits of rate, one of sample
// size and one for stereo. 0x1A is format 1, rate 2 (22000), 16 bits, mono. G.711 ignores the rate
// bits: 0x7E and 0x82 state different rates and both give 8000. ADTS has 13 bits for the length,
// at most 8191, so 9000 bytes and their header do not fit.
INSTANTIATE_TEST_SUITE_P(
    Formats, FlvAudio,
    ::testing::Values(AudioCase{"alaw", Concat({{0x7E}, Filled(320, 1)}), 14, 8000, 16, 1, 320},
                      AudioCase{"mulaw", Concat({{0x82}, Filled(160, 1)}), 22, 8000, 16, 1, 160},
                      AudioCase{"pcm8", Concat({{0x3C}, Filled(100, 1)}), 7, 44000, 8, 1, 100},
                      AudioCase{"pcm16_stereo", Concat({{0x03}, Filled(100, 1)}), 16, 5500, 16, 2, 100},
                      AudioCase{"adpcm", Concat({{0x1A}, Filled(64, 1)}), 13, 22000, 16, 1, 64},
                      AudioCase{"mp3", Concat({{0x2E}, Filled(64, 1)}), 0, 44000, 16, 1, 64},
                      // Too short for an AAC payload: no frame, nothing read past the tag.
                      AudioCase{"aac_one_byte", {0xAF}, 0, 0, 0, 0, 0},
                      AudioCase{"aac_header_only", {0xAF, 0x01}, 0, 0, 0, 0, 0},
                      // More than an ADTS header can state: not handed on.
                      AudioCase{"aac_too_long", Concat({{0xAF, 0x01}, Filled(9000, 1)}), 0, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<AudioCase>& info) { return std::string(info.param.what); });

// --- Framing -----------------------------------------------------------------

// Counts the frames it is given; the count is also what it returns.
struct CountingSink : IFrameCallBack {
  // Returns a value other than 0 on purpose: the tests still expect 0 from ParseData and still get
  // the second frame, so this result neither ends the parsing nor becomes its return value.
  int OnFrame(FrameInfo*, FrameExtInfo*) override { return ++count; }
  int count = 0;
};

TEST(FlvStream, TagIsReportedOnlyOnceItsTrailerIsThere) {
  const FeedBytes tag = Tag(8, 0, Concat({{0x7E}, Filled(40, 1)}));
  CFlvStream parser;
  CLogicData input;
  CountingSink sink;
  // Holds back the last of the tag's 56 bytes, so all the audio is there and only the trailer is
  // incomplete.
  input.InputData(tag.data(), static_cast<uint32_t>(tag.size() - 1));
  EXPECT_EQ(parser.ParseData(&input, &sink), 0);
  EXPECT_EQ(sink.count, 0);
  input.InputData(tag.data() + tag.size() - 1, 1);
  EXPECT_EQ(input.GetSize(), tag.size()) << "the tag is kept from its first byte";
  EXPECT_EQ(parser.ParseData(&input, &sink), 0);
  EXPECT_EQ(sink.count, 1);
}

TEST(FlvStream, ClearedInputForgetsTheTagItWaitedFor) {
  // The first part of a long tag makes the parser wait for the rest; once
  // the input is cleared, what comes next is new data and read at once.
  const FeedBytes longTag = Tag(8, 0, Concat({{0x7E}, Filled(2000, 1)}));
  // The two tags are 112 bytes together, far less than the 2016 of the long tag. A parser still
  // waiting for that length would report nothing here.
  const FeedBytes next =
      Concat({Tag(8, 0, Concat({{0x7E}, Filled(40, 2)})), Tag(8, 20, Concat({{0x7E}, Filled(40, 3)}))});
  CFlvStream parser;
  CLogicData input;
  CountingSink sink;
  input.InputData(longTag.data(), 500);
  EXPECT_EQ(parser.ParseData(&input, &sink), 0);
  input.InputData(longTag.data() + 500, 500);
  EXPECT_EQ(parser.ParseData(&input, &sink), 0);
  ASSERT_EQ(sink.count, 0);
  input.Clear();
  // Clearing the input removes the bytes but not what the parser remembers about them, so the two
  // calls belong together whenever a stream is dropped.
  parser.ResetParse();
  input.InputData(next.data(), static_cast<uint32_t>(next.size()));
  EXPECT_EQ(parser.ParseData(&input, &sink), 0);
  EXPECT_EQ(sink.count, 2);
}

TEST(FlvStream, WrongPreviousTagSizeIsReportedWithStatus2) {
  // The first trailer says 7 where 41 + 11 = 52 is right. The frame is still reported, marked by
  // its status, and the next tag is found in its place.
  const FeedBytes stream = Concat({FileHeader(), Tag(8, 0, Concat({{0x7E}, Filled(40, 1)}), 7),
                                   Tag(8, 20, Concat({{0x7E}, Filled(40, 2)}))});
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(FlvMaker(), stream);
  EXPECT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), 2u);
  EXPECT_EQ(+fed.frames[0].info.valid, 2u);
  EXPECT_EQ(fed.frames[0].position, 13);
  EXPECT_EQ(+fed.frames[1].info.valid, 0u);
}

TEST(FlvStream, GarbageIsPassedOverAndNotHeld) {
  FeedBytes garbage(5000);
  std::mt19937 random(3);
  // Setting the top bit makes every byte at least 128, above all three tag types, so no garbage
  // byte can pass for the start of a tag.
  for (uint8_t& b : garbage) b = static_cast<uint8_t>(random() | 0x80);  // never 8, 9 or 18
  const FeedBytes stream = Concat({garbage, Tag(8, 0, Concat({{0x7E}, Filled(40, 1)}))});
  CFlvStream parser;
  CLogicData input;
  CountingSink sink;
  uint32_t largest = 0;
  for (size_t at = 0; at < stream.size(); at += 100) {
    const size_t n = std::min<size_t>(100, stream.size() - at);
    input.InputData(stream.data() + at, static_cast<uint32_t>(n));
    // Measured before parsing, so it includes the 100 bytes just added. The limit of 111 leaves
    // room for 11 kept bytes, the length of a tag header, however much garbage has gone by.
    largest = std::max(largest, input.GetSize());
    parser.ParseData(&input, &sink);
  }
  EXPECT_LE(largest, 111u);
  EXPECT_EQ(sink.count, 1);
}

TEST(FlvStream, CorruptedAndTruncatedSamplesAreSurvived) {
  for (const char* name : {"flv/h264_aac.flv", "flv/flv1_mp3.flv"}) {
    const FeedBytes sample = ZolmarTest::ReadDataFile(name);
    std::mt19937 random(11);
    for (int round = 0; round < 6; ++round) {
      FeedBytes damaged = sample;
      // Both ends of the range are included, hence the - 1. The same distribution then picks the
      // new length, so the resize below can only shorten the data, down to nothing at all.
      std::uniform_int_distribution<size_t> at(0, damaged.size() - 1);
      for (int i = 0; i < 40; ++i) damaged[at(random)] = static_cast<uint8_t>(random());
      damaged.resize(at(random));
      // Pieces of 7 bytes are shorter than a tag header, so each header reaches the parser in
      // parts. No frame count is checked, as random damage may cost any number of them.
      const ZolmarTest::FeedResult fed = ZolmarTest::FeedStream(FlvMaker(), damaged, 7);
      EXPECT_EQ(fed.fault, "") << name;
    }
  }
}

TEST(FlvStream, NullArgumentsAreRefused) {
  CFlvStream parser;
  CLogicData input;
  struct : IFrameCallBack {
    int OnFrame(FrameInfo*, FrameExtInfo*) override { return 0; }
  } sink;
  // Each argument is tested with the other one valid, so the error can only come from the null
  // one.
  EXPECT_EQ(parser.ParseData(nullptr, &sink), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(parser.ParseData(&input, nullptr), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(parser.GetStreamType(), 18u);
}

}  // namespace
}  // namespace Quenor::Zolmar
