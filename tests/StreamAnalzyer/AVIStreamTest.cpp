/*
 * Feeds the AVI parser sample files, hand-built streams and damaged ones, and checks the frames it
 * reports. The builders work from the inside out: chunk bodies become chunks, chunks become stream
 * lists, and these go into a head that is joined with movie chunks and an index. The result goes
 * through the shared feeder, or straight into a CLogicData followed by ParseData, with a small
 * sink counting the callbacks. In these tests framedatalen counts the 8 bytes of chunk id and
 * size, and valid is 0 for a chunk taken at its stated size.
 */
#include "StreamAnalzyer/AVIStream/AVIStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ErrorCode.h"
#include "LogicData.h"
#include "fixtures/StreamFeeder.h"

namespace Quenor::Zolmar {
namespace {

using ZolmarTest::FedFrame;
using ZolmarTest::FeedBytes;

// Each call of the maker builds a new parser, so no run starts with state left by another.
ZolmarTest::ParserMaker AviMaker() {
  return [] { return std::unique_ptr<IStreamAnalzyer>(new CAVIStream()); };
}

// --- Byte builders for the cases the samples do not show --------------------

void PutLE(FeedBytes& out, uint64_t value, int bytes) {
  // Low byte first, as RIFF stores its numbers. Bits above the given width are dropped: 0x1234 in
  // 2 bytes is 34 12.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void PutId(FeedBytes& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
}
void PutChunk(FeedBytes& out, const char* id, const FeedBytes& body) {
  PutId(out, id);
  PutLE(out, body.size(), 4);
  out.insert(out.end(), body.begin(), body.end());
  // RIFF chunks start on even offsets. The pad byte is written but not counted in the size: a body
  // of 33 bytes states 33 and takes 42 bytes with its id and size.
  if (body.size() % 2 != 0) out.push_back(0);
}
FeedBytes List(const char* type, const FeedBytes& content) {
  FeedBytes list;
  PutId(list, "LIST");
  // A list's size covers its 4-byte type as well as the content, but not the "LIST" id or the size
  // field itself.
  PutLE(list, content.size() + 4, 4);
  PutId(list, type);
  list.insert(list.end(), content.begin(), content.end());
  return list;
}
// The type sits at offset 0, scale at 20 and rate at 24 of a 56-byte header; the rest stays zero.
// Rate divided by scale gives units per second, so 1001 and 30000 mean 29.97 frames.
FeedBytes StreamHeader(const char* type, uint32_t scale, uint32_t rate) {
  FeedBytes strh;
  PutId(strh, type);
  strh.resize(20, 0);
  PutLE(strh, scale, 4);
  PutLE(strh, rate, 4);
  strh.resize(56, 0);
  return strh;
}
// A negative height marks a bitmap stored top row first. The cast keeps its two's complement form,
// so -24 goes out as E8 FF FF FF. The compression code lands at offset 16 of the 40-byte bitmap
// header.
FeedBytes VideoList(const char* fourcc, uint32_t scale, uint32_t rate, uint32_t width, int32_t height) {
  FeedBytes strl;
  PutChunk(strl, "strh", StreamHeader("vids", scale, rate));
  FeedBytes bih;
  PutLE(bih, 40, 4);
  PutLE(bih, width, 4);
  PutLE(bih, static_cast<uint32_t>(height), 4);
  PutLE(bih, 1, 2);
  PutLE(bih, 24, 2);
  PutId(bih, fourcc);
  bih.resize(40, 0);
  PutChunk(strl, "strf", bih);
  return List("strl", strl);
}
// The wave format is 18 fixed bytes, the last two giving the length of the extra bytes behind
// them; for AAC those hold the codec configuration. Byte rate and block size are derived: 44100
// Hz, 2 channels and 16 bits give 176400 and 4.
FeedBytes AudioList(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const FeedBytes& extra) {
  FeedBytes strl;
  PutChunk(strl, "strh", StreamHeader("auds", 1, rate));
  FeedBytes wfx;
  PutLE(wfx, tag, 2);
  PutLE(wfx, channels, 2);
  PutLE(wfx, rate, 4);
  PutLE(wfx, rate * channels * bits / 8, 4);
  PutLE(wfx, channels * bits / 8, 2);
  PutLE(wfx, bits, 2);
  PutLE(wfx, extra.size(), 2);
  wfx.insert(wfx.end(), extra.begin(), extra.end());
  PutChunk(strl, "strf", wfx);
  return List("strl", strl);
}
// RIFF header, header list made of the given stream lists, and the start
// of the movie list (its size is not read).
FeedBytes AviHead(const std::vector<FeedBytes>& streams) {
  FeedBytes hdrl;
  // The main header is all zero, so the rates and heights the tests expect come from the stream
  // lists alone.
  PutChunk(hdrl, "avih", FeedBytes(56, 0));
  for (const FeedBytes& s : streams) hdrl.insert(hdrl.end(), s.begin(), s.end());
  FeedBytes out;
  PutId(out, "RIFF");
  PutLE(out, 0, 4);
  PutId(out, "AVI ");
  const FeedBytes list = List("hdrl", hdrl);
  out.insert(out.end(), list.begin(), list.end());
  PutId(out, "LIST");
  // Only the 4 bytes of the list type follow this field, so it sits at size() - 8 of the result.
  // The padding chunk test writes a real size there.
  PutLE(out, 0, 4);
  PutId(out, "movi");
  return out;
}
// Neighbouring bytes differ by 7 (modulo 256), so a lost or shifted byte shows up in a comparison.
// It also means that no payload can contain the frame chunk ids used here by chance: "00" would
// need a difference of 0 and "01" a difference of 1.
FeedBytes Payload(size_t size, uint8_t seed) {
  FeedBytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}
FeedBytes Concat(std::initializer_list<FeedBytes> parts) {
  FeedBytes out;
  for (const FeedBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
FeedBytes Chunk(const char* id, const FeedBytes& body) {
  FeedBytes out;
  PutChunk(out, id, body);
  return out;
}
// Sixteen bytes make one index entry. Its content stays zero, as the tests use the chunk only as
// the mark that ends the movie data.
FeedBytes Index() { return Chunk("idx1", FeedBytes(16, 0)); }

// --- The committed samples against their ffprobe packet lists ---------------

struct SampleCase {
  // Names the sample file and its packet list, and also becomes part of the test name, so it may
  // hold only letters, digits and underscores.
  const char* name;
  // Index of the video stream in the packet list; packets of any other stream are checked as
  // audio.
  int64_t videoStream;
  uint32_t videoEncodeType;
  uint32_t audioEncodeType;
  uint32_t sampleRate;
  double audioMsPerPts;  // what one unit of the audio pts lasts
};

class AviSample : public ::testing::TestWithParam<SampleCase> {};

// The frames with a payload must pair one to one, in file order, with the packets of the reference
// list. Video and audio frames are numbered separately, each from 1, although they arrive
// interleaved.
TEST_P(AviSample, FramesMatchTheReferenceInEveryChunking) {
  const SampleCase& c = GetParam();
  const std::string base = std::string("avi/") + c.name;
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(AviMaker(), ZolmarTest::ReadDataFile(base + ".avi"));
  EXPECT_EQ(fed.fault, "");
  const std::vector<ZolmarTest::PacketReference> refs = ZolmarTest::ReadPacketReferences(base + ".packets.txt");
  ASSERT_FALSE(refs.empty());
  // The muxer writes empty audio chunks to interleave; they come out as
  // 8-byte frames that ask for an end search, and ffprobe lists none.
  std::vector<FedFrame> frames;
  for (const FedFrame& f : fed.frames) {
    if (f.info.valid == PARSE_STATUS_SEARCH_END) {
      ASSERT_EQ(f.data.size(), 8u);
      // Bytes 4 to 7 are the chunk's size field. Requiring zero there keeps a frame with a payload
      // from being dropped from the comparison unnoticed.
      EXPECT_EQ(FeedBytes(f.data.begin() + 4, f.data.end()), FeedBytes(4, 0));
      continue;
    }
    frames.push_back(f);
  }
  // The loop below indexes both vectors with one counter, so a difference in length has to stop
  // the test here.
  ASSERT_EQ(frames.size(), refs.size());
  uint32_t videoSeq = 1, audioSeq = 1;
  for (size_t i = 0; i < refs.size(); ++i) {
    SCOPED_TRACE(i);
    const FedFrame& f = frames[i];
    const ZolmarTest::PacketReference& r = refs[i];
    EXPECT_EQ(+f.info.valid, 0u);
    EXPECT_EQ(+f.info.streamtype, 14u);
    // ffprobe places a chunk at its payload, 8 bytes after its id.
    EXPECT_EQ(f.position, r.pos - 8);
    EXPECT_EQ(f.bodyPosition, r.pos);
    EXPECT_EQ(+f.info.framedatalen, static_cast<uint32_t>(r.size + 8));
    ASSERT_EQ(f.data.size(), static_cast<size_t>(r.size + 8));
    if (r.stream == c.videoStream) {
      EXPECT_EQ(+f.info.frametype, 1u);
      // Video time moves by the stream rate per frame reported; an empty
      // chunk (a frame the encoder held back) does not move it.
      EXPECT_EQ(+f.info.timestamp, (videoSeq - 1) * 40);
      // The counter moves only after the time check above has used it: the third frame has number
      // 3 and time 80.
      EXPECT_EQ(+f.info.frameseq, videoSeq++);
      EXPECT_EQ(+f.info.encodetype, c.videoEncodeType);
      EXPECT_EQ(+f.info.framebodylen, static_cast<uint32_t>(r.size));
      // Subtype 0 stands for a key frame, so it has to agree with the key flag of the reference
      // packet.
      EXPECT_EQ(+f.info.framesubtype == 0, r.key);
      EXPECT_EQ(+f.info.width, 176u);
      EXPECT_EQ(+f.info.height, 144u);
      EXPECT_EQ(+f.info.rate, 25u);
    } else {
      EXPECT_EQ(+f.info.frametype, 2u);
      EXPECT_EQ(+f.info.frameseq, audioSeq++);
      EXPECT_EQ(+f.info.encodetype, c.audioEncodeType);
      EXPECT_EQ(+f.info.samplespersec, c.sampleRate);
      EXPECT_EQ(+f.info.channels, 1u);
      // The frame's time is in whole milliseconds while the reference time is a fraction, hence
      // the tolerance of one.
      EXPECT_NEAR(+f.info.timestamp, r.pts * c.audioMsPerPts, 1.0);
      if (c.audioEncodeType == ENCODE_TYPE_AAC) {
        // For AAC the body is not a slice of the input: the parser puts a 7-byte ADTS header
        // before the payload. The data still holds the chunk as it was read, with its 8 bytes of
        // id and size.
        ASSERT_EQ(f.body.size(), static_cast<size_t>(r.size + 7));
        EXPECT_EQ(f.body[0], 0xFF);
        EXPECT_EQ(f.body[1], 0xF1);
        // Both sides skip their own header, 7 bytes of ADTS against 8 of chunk id and size, and
        // have r.size bytes left. The two size assertions above keep this comparison within
        // bounds.
        EXPECT_TRUE(std::equal(f.body.begin() + 7, f.body.end(), f.data.begin() + 8));
      } else {
        EXPECT_EQ(+f.info.framebodylen, static_cast<uint32_t>(r.size));
      }
    }
  }
}

// The last value follows from what one pts unit counts: a single sample for PCM (0.125 ms at 8000
// Hz), a frame of 1152 samples for MP3 (about 26.12 ms at 44100 Hz) and a frame of 1024 samples
// for AAC (about 23.22 ms).
INSTANTIATE_TEST_SUITE_P(
    Samples, AviSample,
    ::testing::Values(SampleCase{"mpeg4_pcm", 0, ENCODE_TYPE_MPEG4, ENCODE_TYPE_PCM16, 8000, 1000.0 / 8000},
                      SampleCase{"h264_mp3", 0, ENCODE_TYPE_H264_2, ENCODE_TYPE_MP3, 44100, 1152000.0 / 44100},
                      SampleCase{"h264_aac", 0, ENCODE_TYPE_H264_2, ENCODE_TYPE_AAC, 44100, 1024000.0 / 44100}),
    [](const ::testing::TestParamInfo<SampleCase>& info) { return std::string(info.param.name); });

// No packet list is used here: the test asks that all ways of feeding agree and that the first
// frame is a key frame of the right width.
TEST(AviStream, JudgeSampleIsReadWholeAndInChunks) {
  const ZolmarTest::FeedResult fed =
      ZolmarTest::FeedEveryWay(AviMaker(), ZolmarTest::ReadDataFile("judge/mpeg4.avi"));
  EXPECT_EQ(fed.fault, "");
  ASSERT_FALSE(fed.frames.empty());
  EXPECT_EQ(+fed.frames[0].info.framesubtype, 0u);
  EXPECT_EQ(+fed.frames[0].info.width, 176u);
}

// --- Header values ----------------------------------------------------------

struct RateCase {
  // Scale and rate as they stand in the stream header; the second line holds what the frame has to
  // report for them.
  uint32_t scale, rate;
  uint32_t frameRate, rateValue, rateDenominator;
};

class AviRate : public ::testing::TestWithParam<RateCase> {};

// The whole frame rate is rounded, so 30000/1001 = 29.97 gives 30. The exact pair is kept beside
// it and shrunk only as far as needed: 2997000/100000 becomes 29970/1000, which has the same ratio
// and fits below 65536, and is not reduced further to 2997/100.
TEST_P(AviRate, StreamRateIsRoundedAndScaledBelow65536) {
  const RateCase& c = GetParam();
  const FeedBytes stream = Concat({AviHead({VideoList("YV12", c.scale, c.rate, 16, 16)}),
                                   Chunk("00db", Payload(10, 1)), Index()});
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(AviMaker(), stream);
  EXPECT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), 1u);
  EXPECT_EQ(+fed.frames[0].info.rate, c.frameRate);
  EXPECT_EQ(+fed.frames[0].info.ratevalue, c.rateValue);
  EXPECT_EQ(+fed.frames[0].info.ratedenominator, c.rateDenominator);
}

INSTANTIATE_TEST_SUITE_P(Rates, AviRate,
                         ::testing::Values(RateCase{1001, 30000, 30, 30000, 1001},
                                           RateCase{100000, 2997000, 30, 29970, 1000},
                                           RateCase{1, 25, 25, 25, 1},
                                           // No rate at all: counted as 25 frames per second.
                                           RateCase{0, 0, 25, 0, 0}));

TEST(AviStream, VideoTimeAdvancesByTheStreamRate) {
  const FeedBytes stream = Concat({AviHead({VideoList("YV12", 1001, 30000, 16, 16)}), Chunk("00db", Payload(6, 1)),
                                   Chunk("00db", Payload(6, 2)), Chunk("00db", Payload(6, 3)), Index()});
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedStream(AviMaker(), stream, 0);
  ASSERT_EQ(fed.frames.size(), 3u);
  // One frame lasts 1001 * 1000 / 30000 = 33.37 ms. Two last 66.73 ms and are reported as 66, so
  // the fraction is dropped and not rounded.
  EXPECT_EQ(+fed.frames[1].info.timestamp, 33u);
  EXPECT_EQ(+fed.frames[2].info.timestamp, 66u);
}

struct FourCCCase {
  uint32_t fourcc;
  uint32_t encodeType;
};

class AviFourCC : public ::testing::TestWithParam<FourCCCase> {};

TEST_P(AviFourCC, CompressionCodeNamesTheCodecWhateverItsCase) {
  EXPECT_EQ(CAVIStream::GetVideoEncodeType(GetParam().fourcc), GetParam().encodeType);
}

// Puts the first character in the highest byte, so "H264" is 0x48323634; this is the order
// GetVideoEncodeType expects, not that of a little-endian read. The array length of 5 lets only
// four-character literals compile, and the uint8_t casts keep a negative char from spreading its
// sign bits over the others.
constexpr uint32_t Tag(const char (&s)[5]) {
  return (uint32_t{static_cast<uint8_t>(s[0])} << 24) | (uint32_t{static_cast<uint8_t>(s[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(s[2])} << 8) | static_cast<uint8_t>(s[3]);
}

// Code 0, which a bitmap header uses for uncompressed pictures, shares its encode type with Y8.
INSTANTIATE_TEST_SUITE_P(FourCCs, AviFourCC,
                         ::testing::Values(FourCCCase{Tag("xvid"), 1}, FourCCCase{Tag("mp4v"), 0},
                                           FourCCCase{Tag("H264"), 2}, FourCCCase{Tag("hvc1"), 12},
                                           FourCCCase{Tag("MJPG"), 3}, FourCCCase{Tag("Y8  "), 52},
                                           FourCCCase{0, 52}, FourCCCase{Tag("WMV2"), 41},
                                           FourCCCase{Tag("h263"), 35}));

struct AudioCase {
  uint16_t tag;
  uint16_t bits;
  uint32_t encodeType;
  uint32_t bitsPerSample;
};

class AviAudioTag : public ::testing::TestWithParam<AudioCase> {};

// The header describes a single stream while the chunk is numbered 01, and the audio format is
// applied to it all the same. A frame is reported even when the format has no encode type.
TEST_P(AviAudioTag, FormatTagAndWidthGiveTheEncodeType) {
  const AudioCase& c = GetParam();
  const FeedBytes stream =
      Concat({AviHead({AudioList(c.tag, 1, 8000, c.bits, {})}), Chunk("01wb", Payload(480, 5)), Index()});
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedStream(AviMaker(), stream, 0);
  ASSERT_EQ(fed.frames.size(), 1u);
  EXPECT_EQ(+fed.frames[0].info.encodetype, c.encodeType);
  EXPECT_EQ(+fed.frames[0].info.bitspersample, c.bitsPerSample);
}

// The reported width is not always the stated one: tag 85, which is MP3, states 12 bits and
// reports 16. For PCM, tag 1, the width also selects the encode type.
INSTANTIATE_TEST_SUITE_P(Tags, AviAudioTag,
                         ::testing::Values(AudioCase{1, 16, 16, 16}, AudioCase{1, 8, 7, 8},
                                           // 24-bit PCM has no encode type; the fields stay 0.
                                           AudioCase{1, 24, 0, 0}, AudioCase{6, 8, 14, 8},
                                           AudioCase{7, 8, 22, 8}, AudioCase{85, 12, 33, 16},
                                           AudioCase{0x1234, 16, 0, 0}));

// The configuration 12 10 reads as object type 2, rate index 4 (44100 Hz) and 2 channels. ADTS
// stores the object type less one, which gives 50 80 for the third and fourth bytes. The frame
// length counts the header, 200 + 7 = 207, and is spread over 13 bits: 207 >> 3 is 0x19, and the
// low three bits, all set, fill the top of the next byte.
TEST(AviStream, AacChunkGetsAnAdtsHeaderFromTheCodecConfiguration) {
  const FeedBytes stream = Concat(
      {AviHead({AudioList(255, 2, 44100, 16, {0x12, 0x10})}), Chunk("01wb", Payload(200, 9)), Index()});
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(AviMaker(), stream);
  EXPECT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), 1u);
  const FedFrame& f = fed.frames[0];
  ASSERT_EQ(f.body.size(), 207u);
  const FeedBytes header(f.body.begin(), f.body.begin() + 7);
  EXPECT_EQ(header, (FeedBytes{0xFF, 0xF1, 0x50, 0x80, 0x19, 0xFF, 0xFC}));
  EXPECT_EQ(FeedBytes(f.body.begin() + 7, f.body.end()), Payload(200, 9));
  // The ADTS header does not exist in the stream, so the body's position is that of the payload
  // behind the chunk's id and size.
  EXPECT_EQ(f.bodyPosition, f.position + 8);
}

TEST(AviStream, OddChunkWithPadByteIsAcceptedWithoutEndSearch) {
  const FeedBytes stream = Concat({AviHead({VideoList("YV12", 1, 25, 16, 16), AudioList(1, 1, 8000, 16, {})}),
                                   Chunk("00dc", Payload(33, 1)), Chunk("01wb", Payload(64, 2)), Index()});
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(AviMaker(), stream);
  EXPECT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), 2u);
  EXPECT_EQ(+fed.frames[0].info.valid, 0u);
  // 8 + 33: the pad byte is not part of the frame, though the next chunk begins only after it.
  EXPECT_EQ(+fed.frames[0].info.framedatalen, 41u);
  EXPECT_EQ(+fed.frames[0].info.framesubtype, 0u);  // uncompressed: every frame a key frame
  EXPECT_EQ(+fed.frames[1].info.frametype, 2u);
}

TEST(AviStream, TopDownBitmapReportsItsHeight) {
  const FeedBytes stream =
      Concat({AviHead({VideoList("YV12", 1, 25, 32, -24)}), Chunk("00db", Payload(8, 1)), Index()});
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedStream(AviMaker(), stream, 0);
  ASSERT_EQ(fed.frames.size(), 1u);
  EXPECT_EQ(+fed.frames[0].info.height, 24u);
}

// --- Damaged and hostile input ----------------------------------------------

// Movie chunks without any header: found by their ids.
FeedBytes Movie() {
  // Three frames; the totals expected below add 3 for each use of this movie data.
  return Concat({Chunk("00dc", Payload(40, 1)), Chunk("01wb", Payload(20, 2)), Chunk("00dc", Payload(30, 3))});
}

TEST(AviStream, PassedOverChunksAreSkippedAcrossCalls) {
  const FeedBytes stream = Concat({Chunk("00dc", Payload(40, 1)), Chunk("JUNK", Payload(500, 0x30)),
                                   Chunk("ix00", Payload(64, 0x30)), Movie(), Index()});
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(AviMaker(), stream);
  EXPECT_EQ(fed.fault, "");
  // One frame before the skipped chunks and three behind them: neither JUNK nor ix00 is reported,
  // and passing over them costs no frame that follows.
  ASSERT_EQ(fed.frames.size(), 4u);
  for (const FedFrame& f : fed.frames) EXPECT_EQ(+f.info.valid, 0u);
}

TEST(AviStream, IndexEndsTheStreamAndWhatFollowsIsNotHeld) {
  CAVIStream parser;
  CLogicData input;
  ZolmarTest::FeedBytes stream = Concat({Movie(), Index()});
  struct Counter : IFrameCallBack {
    // Returns a value other than zero on each call, yet ParseData is expected to return 0 and to
    // go on to the third frame: the callback's result does not stop the parsing.
    int OnFrame(FrameInfo*, FrameExtInfo*) override { return ++count; }
    int count = 0;
  } sink;
  input.InputData(stream.data(), static_cast<uint32_t>(stream.size()));
  EXPECT_EQ(parser.ParseData(&input, &sink), 0);
  EXPECT_EQ(sink.count, 3);
  const FeedBytes later = Movie();
  for (int i = 0; i < 4; ++i) {
    input.InputData(later.data(), static_cast<uint32_t>(later.size()));
    // The size equals that of the piece just added, so the previous round left nothing behind.
    // This is measured before ParseData, which then has to take the piece without reporting a
    // frame.
    EXPECT_EQ(input.GetSize(), later.size()) << "data after the index is held";
    EXPECT_EQ(parser.ParseData(&input, &sink), 0);
  }
  EXPECT_EQ(sink.count, 3);
}

struct HoldCase {
  const char* what;
  FeedBytes stream;
  // A lower bound, not an exact count.
  size_t framesAfter;  // frames of the good movie data that follows
};

class AviHold : public ::testing::TestWithParam<HoldCase> {};

// Sizes that point far ahead must neither make the parser hold its input
// without bound nor hide the good chunks behind them.
TEST_P(AviHold, LyingSizeDoesNotHoldTheInput) {
  const HoldCase& c = GetParam();
  const FeedBytes stream = Concat({c.stream, Movie(), Index()});
  CAVIStream parser;
  CLogicData input;
  struct Sink : IFrameCallBack {
    int OnFrame(FrameInfo* f, FrameExtInfo*) override {
      // Frames that an end search had to cut do not count as good; only chunks accepted at their
      // stated size do.
      if (f->valid == 0) ++good;
      return 0;
    }
    size_t good = 0;
  } sink;
  uint32_t largest = 0;
  // The pieces are small against the 4096 bytes allowed below, so a parser that waited for a false
  // size would pass that limit within a few rounds. The held size is taken after ParseData and is
  // therefore what the parser left unread.
  for (size_t at = 0; at < stream.size(); at += 512) {
    const size_t n = std::min<size_t>(512, stream.size() - at);
    input.InputData(stream.data() + at, static_cast<uint32_t>(n));
    parser.ParseData(&input, &sink);
    largest = std::max(largest, input.GetSize());
  }
  EXPECT_LE(largest, 4096u);
  EXPECT_GE(sink.good, c.framesAfter);
}

// States one size and writes another number of bytes, without a pad byte; this is how the tests
// make a chunk whose size is false.
FeedBytes WithSize(const char* id, uint32_t size, size_t actual) {
  FeedBytes out;
  PutId(out, id);
  PutLE(out, size, 4);
  const FeedBytes body = Payload(actual, 0x41);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The header list claims almost 2 GiB and is followed by 20000 spaces that hold no chunk, so the
// parser has to give up on the list to reach the movie data.
FeedBytes HugeHeaderList() {
  FeedBytes out;
  PutId(out, "RIFF");
  PutLE(out, 0, 4);
  PutId(out, "AVI ");
  PutId(out, "LIST");
  PutLE(out, 0x7FFFFFF0, 4);
  PutId(out, "hdrl");
  return Concat({out, FeedBytes(20000, 0x20)});
}

// 0xFFFFFFF0 is -16 when read as a signed number. For the junk chunk the count is 0, so that case
// checks only how much input is held.
INSTANTIATE_TEST_SUITE_P(
    Sizes, AviHold,
    ::testing::Values(HoldCase{"video chunk", WithSize("00dc", 0x40000000, 3000), 2},
                      HoldCase{"negative chunk", WithSize("00dc", 0xFFFFFFF0, 3000), 2},
                      HoldCase{"junk chunk", WithSize("JUNK", 0x10000000, 20000), 0},
                      HoldCase{"header list", HugeHeaderList(), 3},
                      HoldCase{"no header at all", FeedBytes(20000, 0x55), 3}),
    [](const ::testing::TestParamInfo<HoldCase>& info) {
      std::string name = info.param.what;
      // Test names may not contain spaces, so each becomes an underscore.
      for (char& ch : name) ch = ch == ' ' ? '_' : ch;
      return name;
    });

TEST(AviStream, ChunkWithoutEndWithinTheCapIsDroppedAndNotHeld) {
  // A chunk of size 0 is cut at the next chunk id; 20 MiB without one is
  // more than any frame, so it is dropped and no more than the cap is held.
  constexpr uint32_t kCap = (16u << 20) + 8;
  const FeedBytes good = Concat({Movie(), Index()});
  const FeedBytes junk(1 << 20, 0x55);
  const FeedBytes head = WithSize("00dc", 0, 0);
  CAVIStream parser;
  CLogicData input;
  struct Sink : IFrameCallBack {
    int OnFrame(FrameInfo* f, FrameExtInfo*) override {
      lengths.push_back(f->framedatalen);
      if (f->valid == 0) ++good;
      return 0;
    }
    std::vector<uint32_t> lengths;
    size_t good = 0;
  } sink;
  uint32_t largest = 0;
  // Measures what is still unread after each parse; the largest value over the whole run is
  // compared with the cap.
  auto feed = [&](const FeedBytes& bytes) {
    input.InputData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    parser.ParseData(&input, &sink);
    const uint8_t* rest = nullptr;
    uint32_t held = 0;
    input.GetRemainData(&rest, &held);
    largest = std::max(largest, held);
  };
  feed(head);
  // The 8 bytes of the head and sixteen of these 1 MiB pieces make exactly kCap, so the
  // seventeenth goes past it while the chunk is still open.
  for (int i = 0; i < 20; ++i) feed(junk);
  feed(good);
  EXPECT_LE(largest, kCap + 4);
  for (uint32_t length : sink.lengths) EXPECT_LE(length, kCap);
  // All three frames behind the dropped chunk arrive, so giving up on it does not lose the place
  // where good data starts again.
  EXPECT_EQ(sink.good, 3u);
}

TEST(AviStream, ChunksOfSizeZeroEndAtTheNextChunkHoweverCut) {
  const FeedBytes stream = Concat({WithSize("00dc", 0, 3000), Movie(), WithSize("01wb", 0, 700), Movie(), Index()});
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(AviMaker(), stream);
  EXPECT_EQ(fed.fault, "");
  // 1 + 3 + 1 + 3 frames. The two chunks of size 0 are numbers 0 and 4, and their lengths are the
  // bytes up to the next id plus 8: 3008 and 708.
  ASSERT_EQ(fed.frames.size(), 8u);
  EXPECT_EQ(+fed.frames[0].info.valid, 2u);
  EXPECT_EQ(+fed.frames[0].info.framedatalen, 3008u);
  EXPECT_EQ(+fed.frames[4].info.framedatalen, 708u);
}

TEST(AviStream, PaddingChunkSizedPastTheMovieListIsSteppedOver) {
  // The movie list holds one frame, a JUNK chunk whose size runs past the
  // list's end, and three more frames: the lying size must not hide them.
  const FeedBytes inside = Concat({Chunk("00dc", Payload(40, 1)), WithSize("JUNK", 0x100000, 30), Movie()});
  FeedBytes head = AviHead({VideoList("XVID", 1, 25, 64, 48)});
  // The movie list's size counts its type and the chunks in it.
  const size_t moviSize = 4 + inside.size();
  // Overwrites the zero size that AviHead left, low byte first. The content is 48 + 38 + 114 = 200
  // bytes, so 204 is stored, while the JUNK chunk claims over a million.
  for (int i = 0; i < 4; ++i) head[head.size() - 8 + i] = static_cast<uint8_t>(moviSize >> (8 * i));
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(AviMaker(), Concat({head, inside, Index()}));
  EXPECT_EQ(fed.fault, "");
  EXPECT_EQ(fed.frames.size(), 4u);
  // A JUNK chunk that ends inside the list is still passed over whole.
  const FeedBytes fits = Concat({Chunk("00dc", Payload(40, 1)), Chunk("JUNK", Payload(64, 0x30)), Movie()});
  // The head is used a second time, so its size has to be set again for the new content: 4 + 48 +
  // 72 + 114 = 238.
  for (int i = 0; i < 4; ++i) head[head.size() - 8 + i] = static_cast<uint8_t>((4 + fits.size()) >> (8 * i));
  EXPECT_EQ(ZolmarTest::FeedEveryWay(AviMaker(), Concat({head, fits, Index()})).frames.size(), 4u);
}

TEST(AviStream, ResetParseForgetsAChunkBeingPassedOverOrWaitedFor) {
  // A JUNK chunk whose size runs past the input is passed over in later
  // inputs too, and a frame chunk that does so is waited for; once the
  // input is cleared, what comes next is new data.
  const FeedBytes passedOver = Concat({Chunk("00dc", Payload(40, 1)), WithSize("JUNK", 1000, 100)});
  const FeedBytes waitedFor = Concat({Chunk("00dc", Payload(40, 1)), WithSize("01wb", 1000, 100)});
  for (const FeedBytes& first : {passedOver, waitedFor}) {
    CAVIStream parser;
    CLogicData input;
    struct Counter : IFrameCallBack {
      int OnFrame(FrameInfo*, FrameExtInfo*) override { return ++count; }
      int count = 0;
    } sink;
    // In two inputs, so that the second meets what the first left open.
    const size_t half = first.size() / 2;
    input.InputData(first.data(), static_cast<uint32_t>(half));
    parser.ParseData(&input, &sink);
    input.InputData(first.data() + half, static_cast<uint32_t>(first.size() - half));
    parser.ParseData(&input, &sink);
    ASSERT_EQ(sink.count, 1);
    // Both calls are needed: Clear drops the unread bytes, and ResetParse makes the parser forget
    // the chunk it was in. The JUNK chunk still lacks 900 of its 1000 bytes, more than the 138
    // that follow, so a skip carried over would swallow them all.
    input.Clear();
    parser.ResetParse();
    const FeedBytes next = Concat({Movie(), Index()});
    input.InputData(next.data(), static_cast<uint32_t>(next.size()));
    parser.ParseData(&input, &sink);
    EXPECT_EQ(sink.count, 4);
  }
}

// The stated 100 bytes would end 52 bytes into the audio payload, where no chunk begins, so the
// size cannot be right. The end search then goes back to the audio chunk's id, and that chunk is
// still reported whole.
TEST(AviStream, ChunkCutByTheEndSearchHasNoLongerBody) {
  // The size says 100, the next chunk begins after 40: the frame ends there
  // and its body is the found range, not the 100 bytes the size claimed.
  const FeedBytes stream = Concat({WithSize("00dc", 100, 40), Chunk("01wb", Payload(120, 2)), Index()});
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(AviMaker(), stream);
  EXPECT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), 2u);
  EXPECT_EQ(+fed.frames[0].info.valid, 2u);
  EXPECT_EQ(+fed.frames[0].info.framedatalen, 48u);
  EXPECT_EQ(+fed.frames[0].info.framebodylen, 48u);
  EXPECT_EQ(+fed.frames[1].info.valid, 0u);
}

TEST(AviStream, ShortAndCutHeaderListsAreReadOnlyAsFarAsTheyGo) {
  // Every cut of a header list stated to be as long as what is there.
  const FeedBytes full = AviHead({VideoList("H264", 1, 25, 64, 48), AudioList(255, 1, 8000, 16, {0x15, 0x88})});
  // Starts with a list that holds only its type. The full list is 296 bytes long, so the last
  // length tried, 301, runs 5 bytes into the header of the movie list. Steps of 3 put the cuts at
  // odd and even places inside ids, sizes and formats.
  for (size_t listLength = 4; listLength < full.size() - 24; listLength += 3) {
    FeedBytes stream(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(12 + 8 + listLength));
    // The list's size field follows the 12-byte RIFF header and the "LIST" id, at offset 16. Two
    // bytes are enough for the lengths used here, so the upper two are cleared.
    stream[16] = static_cast<uint8_t>(listLength);
    stream[17] = static_cast<uint8_t>(listLength >> 8);
    stream[18] = stream[19] = 0;
    const FeedBytes whole = Concat({stream, Movie(), Index()});
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedStream(AviMaker(), whole, 0);
    EXPECT_EQ(fed.fault, "");
  }
}

TEST(AviStream, CorruptedAndTruncatedSamplesAreSurvived) {
  for (const char* name : {"avi/mpeg4_pcm.avi", "avi/h264_aac.avi", "avi/h264_mp3.avi"}) {
    const FeedBytes sample = ZolmarTest::ReadDataFile(name);
    // A fixed seed makes the damage the same on each run with the same standard library, so a
    // failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 6; ++round) {
      FeedBytes damaged = sample;
      std::uniform_int_distribution<size_t> at(0, damaged.size() - 1);
      for (int i = 0; i < 40; ++i) damaged[at(random)] = static_cast<uint8_t>(random());
      // The new length is at most one less than the old, so each round also loses its end; it may
      // even be 0.
      damaged.resize(at(random));
      const ZolmarTest::FeedResult fed = ZolmarTest::FeedStream(AviMaker(), damaged, 188);
      // A body may be longer than the input only by the 7 bytes of an added ADTS header.
      for (const FedFrame& f : fed.frames) EXPECT_LE(f.body.size(), damaged.size() + 7) << name;
    }
  }
}

TEST(AviStream, NullArgumentsAreRefused) {
  CAVIStream parser;
  CLogicData input;
  struct : IFrameCallBack {
    int OnFrame(FrameInfo*, FrameExtInfo*) override { return 0; }
  } sink;
  EXPECT_EQ(parser.ParseData(nullptr, &sink), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(parser.ParseData(&input, nullptr), ZM_ERR_NULL_PARAMETER);
  // The same number that frames carry in their streamtype field.
  EXPECT_EQ(parser.GetStreamType(), 14u);
}

}  // namespace
}  // namespace Quenor::Zolmar
