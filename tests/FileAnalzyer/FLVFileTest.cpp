// The FLV file parser: frames read again by index are rebuilt from their tags
// into what the parse reported (H.264 in start-code form, AAC behind an ADTS
// header), on encoder-made samples and on files built tag by tag; the index
// counts and the summary; tags damaged after the parse and cut files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "ContainerFileCheck.h"
#include "ErrorCode.h"
#include "FileAnalzyer/IndexList.h"
#include "FileAnalzyer/SimulateByStream/FLVFile.h"
#include "fixtures/QNAVFiles.h"
#include "fixtures/TestData.h"

namespace ZolmarTest::QNAV {
namespace {

using namespace Quenor::Zolmar;

// --- FLV files built tag by tag -------------------------------------------------

void PutBE(Bytes* out, uint32_t value, int bytes) {
  // The most significant byte goes out first, so 202 in 3 bytes becomes 00 00 CA. Bits above the
  // asked width are dropped without notice, and bytes may be at most 4, as a larger shift of a
  // 32-bit value is undefined.
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Grows an FLV file in memory, one tag per call, in call order. Video and Audio only shape the tag
// data; Tag adds the header and the trailing size, and hands back the offset by which tests later
// find the frame or patch the file.
class CFlvBuilder {
 public:
  // A 9-byte file header, whose flags value 5 announces audio and video, followed by a
  // previous-tag size of 0 in 4 bytes. The first tag therefore starts at offset 13.
  CFlvBuilder() : bytes{'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0} {}

  // Returns the file offset of the tag.
  uint64_t Tag(uint8_t type, const Bytes& data) {
    const uint64_t at = bytes.size();
    bytes.push_back(type);
    PutBE(&bytes, static_cast<uint32_t>(data.size()), 3);
    PutBE(&bytes, m_nTime, 3);
    // The upper timestamp byte and the 3-byte stream id, all zero. They complete the 11-byte tag
    // header, so the tag data starts at offset at + 11.
    bytes.insert(bytes.end(), {0, 0, 0, 0});
    bytes.insert(bytes.end(), data.begin(), data.end());
    // The trailing size counts the tag header and the data but not itself: 202 data bytes give
    // 213.
    PutBE(&bytes, static_cast<uint32_t>(11 + data.size()), 4);
    m_nTime += 40;
    return at;
  }
  uint64_t Video(uint8_t codecByte, uint8_t packetType, const Bytes& payload) {
    // Five bytes precede the payload: frame type with codec, packet type, and a composition time
    // of 0. With the tag header, the payload begins 16 bytes into the tag, and the patch offsets
    // further down rely on that.
    Bytes data{codecByte, packetType, 0, 0, 0};
    data.insert(data.end(), payload.begin(), payload.end());
    return Tag(9, data);
  }
  uint64_t Audio(const Bytes& data) { return Tag(8, data); }

  Bytes bytes;

 private:
  uint32_t m_nTime = 0;
};

const Bytes kSps{0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0xBF, 0xE5, 0x84};
const Bytes kPps{0x68, 0xCE, 0x3C, 0x80};

Bytes AvcConfig() {
  // Version 1, then profile, compatibility and level, which repeat bytes 1 to 3 of kSps. 0xFF ends
  // in the bits 11, meaning NAL lengths of 4 bytes as LengthPrefixed writes them, and 0xE1 carries
  // a count of one sequence parameter set.
  Bytes r{1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1};
  PutBE(&r, static_cast<uint32_t>(kSps.size()), 2);
  r.insert(r.end(), kSps.begin(), kSps.end());
  r.push_back(1);
  PutBE(&r, static_cast<uint32_t>(kPps.size()), 2);
  r.insert(r.end(), kPps.begin(), kPps.end());
  return r;
}

Bytes Unit(uint8_t type, size_t length) {
  // The filler lies between 0x40 and 0x46, so the unit holds no zero byte after its type and
  // cannot imitate a start code; a length of 12 gives 0x45. The length must be at least 1, since
  // the type overwrites the first byte.
  Bytes unit(length, static_cast<uint8_t>(0x40 + length % 7));
  unit[0] = type;
  return unit;
}

Bytes LengthPrefixed(const std::vector<Bytes>& units) {
  Bytes r;
  for (const Bytes& u : units) {
    PutBE(&r, static_cast<uint32_t>(u.size()), 4);
    r.insert(r.end(), u.begin(), u.end());
  }
  return r;
}

Bytes StartCodes(const std::vector<Bytes>& units) {
  Bytes r;
  for (const Bytes& u : units) {
    r.insert(r.end(), {0, 0, 0, 1});
    r.insert(r.end(), u.begin(), u.end());
  }
  return r;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Filled(size_t n, uint8_t seed) {
  Bytes r(n);
  // The step of 7 is odd, so the values repeat only after 256 bytes, and a copy that starts one
  // byte off compares unequal.
  for (size_t i = 0; i < n; ++i) r[i] = static_cast<uint8_t>(seed + i * 7);
  return r;
}

// Where each kind of tag of the mixed file lies.
struct MixedFlv {
  CFlvBuilder flv;
  uint64_t keyWithoutSets = 0, keyWithSets = 0, inter = 0, aac = 0, alaw = 0, mulaw = 0, mp3 = 0;
};

MixedFlv BuildMixedFlv() {
  MixedFlv m;
  // The sequence headers go before the frames that draw on them: the first key frame needs the
  // parameter sets, and the AAC frame needs the setup for its ADTS header.
  m.flv.Video(0x17, 0, AvcConfig());
  m.flv.Audio({0xAF, 0x00, 0x12, 0x10});  // AAC LC, 44100 Hz, 2 channels
  m.keyWithoutSets = m.flv.Video(0x17, 1, LengthPrefixed({Unit(6, 12), Unit(5, 300)}));
  m.inter = m.flv.Video(0x27, 1, LengthPrefixed({Unit(1, 120), Unit(1, 33)}));
  m.aac = m.flv.Audio(Concat({0xAF, 0x01}, Filled(200, 3)));  // DataSize 202
  m.keyWithSets = m.flv.Video(0x17, 1, LengthPrefixed({kSps, kPps, Unit(5, 200)}));
  // The high half of the first byte selects the sound format: 7 is A-law, 8 is mu-law, 2 is MP3.
  m.alaw = m.flv.Audio(Concat({0x7E}, Filled(320, 9)));  // DataSize 321
  m.mulaw = m.flv.Audio(Concat({0x8E}, Filled(160, 11)));
  m.mp3 = m.flv.Audio(Concat({0x2E}, Filled(104, 13)));
  m.flv.Video(0x27, 1, LengthPrefixed({Unit(1, 50)}));
  return m;
}

// Matches on the offset of the tag's first byte, as CFlvBuilder returned it. The result points
// into sink.frames, so it holds only until another frame is added. Null means that nothing was
// indexed at that offset.
const Reported* FrameAt(const CCollectingSink& sink, uint64_t offset) {
  for (const Reported& r : sink.frames) {
    if (static_cast<uint64_t>(r.index.fileoffset) == offset) return &r;
  }
  return nullptr;
}

Reported ReadAgain(CFLVFile& parser, const Reported& reported, int* rc) {
  return ReadBackFrame(parser, reported.index.fileindex, rc);
}

// --- encoder-made samples ------------------------------------------------------

TEST(FLVFile, SampleFramesComeBackByIndexWithCountsAndSummary) {
  const SampleCounts cases[] = {
      {"flv/h264_aac.flv", 10, 19, 2},     {"flv/flv1_mp3.flv", 10, 18, 2},
      {"flv/flv1_100x60.flv", 4, 0, 2},    {"flv/flv1_320x240.flv", 4, 0, 2},
      {"judge/sorenson.flv", 0, 0, 0},
  };
  for (const SampleCounts& c : cases) {
    CFLVFile parser;
    ExpectSampleCountsAndSummary(parser, c);
  }
}

// The H.264 sample keeps its parameter sets in the sequence header only: its
// key frames come back with them in front, in start-code form.
TEST(FLVFile, SampleKeyFramesComeBackWithTheParameterSets) {
  CFLVFile parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, ZolmarTest::DataPath("flv/h264_aac.flv"), sink), 0);
  // Counted so that the test cannot pass by finding no key frame at all.
  size_t keys = 0;
  for (const Reported& r : sink.frames) {
    if (r.info.frametype != FRAME_TYPE_VIDEO || r.info.framesubtype != FRAME_SUBTYPE_I) continue;
    ++keys;
    int rc = -1;
    const Reported again = ReadAgain(parser, r, &rc);
    ASSERT_EQ(rc, 0);
    // The next check copies five bytes, so a shorter body has to stop the test here.
    ASSERT_GT(again.body.size(), 5u);
    EXPECT_EQ(Bytes(again.body.begin(), again.body.begin() + 5), Bytes({0, 0, 0, 1, 0x67}));
  }
  EXPECT_EQ(keys, 2u);
}

// --- files built tag by tag -------------------------------------------------------

class FLVFileMixed : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0); }

  // Finds the frame by its tag offset and reads it back by index. If nothing was indexed there, rc
  // keeps the caller's -1, so the caller's own check fails too. EXPECT stands here because ASSERT
  // needs a function that returns void.
  Reported Again(uint64_t tagAt, int* rc) {
    const Reported* reported = FrameAt(sink, tagAt);
    EXPECT_NE(reported, nullptr) << "no frame at " << tagAt;
    if (reported == nullptr) return {};
    return ReadAgain(parser, *reported, rc);
  }

  // Members are initialised in this order: mixed builds the bytes, file writes them to disk, and
  // SetUp then parses that file. Moving file above mixed would write bytes that do not exist yet.
  MixedFlv mixed = BuildMixedFlv();
  CTempFile file{mixed.flv.bytes, "flvmixed"};
  CFLVFile parser;
  CCollectingSink sink;
};

TEST_F(FLVFileMixed, EveryFrameComesBackAsReported) {
  // Two key frames, two inter frames, four audio frames; the sequence
  // headers are no frames.
  ASSERT_EQ(sink.frames.size(), 8u);
  ExpectFramesComeBack(parser, sink, "mixed");
}

TEST_F(FLVFileMixed, FramesAreRebuiltFromTheirTags) {
  struct Case {
    const char* what;
    uint64_t tagAt;
    Bytes data;  // whole frame; the body is the same bytes unless noted
    // Where the body starts within data. Only MP3 has 1 here, as its frame also holds the
    // sound-format byte.
    size_t bodyFrom;
  };
  const Bytes& f = mixed.flv.bytes;
  // Cuts the expected bytes out of the file as built. Tag offset 11 is the first data byte and 12
  // skips the sound-format byte, so MP3 is compared from 11 and G.711 from 12.
  const auto tagBytes = [&](uint64_t at, size_t from, size_t n) {
    return Bytes(f.begin() + static_cast<std::ptrdiff_t>(at + from),
                 f.begin() + static_cast<std::ptrdiff_t>(at + from + n));
  };
  // The length counts the 7 header bytes and the 200 of payload. 207 >> 3 is 0x19, and the low
  // three bits, 7, fill the top of the next byte, whose other five bits are ones: 0xFF.
  const Bytes adts{0xFF, 0xF1, 0x50, 0x80, 0x19, 0xFF, 0xFC};  // LC, 44100, 2 ch, length 207
  const Case cases[] = {
      {"key frame without parameter sets", mixed.keyWithoutSets,
       Concat(StartCodes({kSps, kPps}), StartCodes({Unit(6, 12), Unit(5, 300)})), 0},
      {"key frame with its own parameter sets", mixed.keyWithSets, StartCodes({kSps, kPps, Unit(5, 200)}), 0},
      {"inter frame", mixed.inter, StartCodes({Unit(1, 120), Unit(1, 33)}), 0},
      {"AAC", mixed.aac, Concat(adts, Filled(200, 3)), 0},
      {"G.711 A-law", mixed.alaw, tagBytes(mixed.alaw, 12, 320), 0},
      {"G.711 mu-law", mixed.mulaw, tagBytes(mixed.mulaw, 12, 160), 0},
      {"MP3", mixed.mp3, tagBytes(mixed.mp3, 11, 105), 1},
  };
  for (const Case& c : cases) {
    int rc = -1;
    const Reported again = Again(c.tagAt, &rc);
    ASSERT_EQ(rc, 0) << c.what;
    EXPECT_EQ(again.frame, c.data) << c.what;
    EXPECT_EQ(again.body, Bytes(c.data.begin() + static_cast<std::ptrdiff_t>(c.bodyFrom), c.data.end())) << c.what;
  }
}

TEST(FLVFile, PicturesInStartCodeFormComeBackUnchanged) {
  CFlvBuilder flv;
  flv.Video(0x17, 0, AvcConfig());
  // These payloads carry no length prefixes. Their first four bytes 0, 0, 0, 1 would also read as
  // a NAL length of 1, so taking them for the length-prefixed form would garble the picture.
  const Bytes key = StartCodes({kSps, kPps, Unit(5, 90)});
  const Bytes inter = StartCodes({Unit(1, 40)});
  flv.Video(0x17, 1, key);
  flv.Video(0x27, 1, inter);
  flv.Video(0x17, 1, StartCodes({Unit(5, 70)}));
  CTempFile file(flv.bytes, "flvstartcodes");
  CFLVFile parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  ASSERT_EQ(sink.frames.size(), 3u);
  ExpectFramesComeBack(parser, sink, "start codes");
  int rc = -1;
  EXPECT_EQ(ReadAgain(parser, sink.frames[0], &rc).body, key);
  EXPECT_EQ(ReadAgain(parser, sink.frames[1], &rc).body, inter);
  // The last key frame lacks parameter sets, yet nothing is put in front.
  EXPECT_EQ(ReadAgain(parser, sink.frames[2], &rc).body, StartCodes({Unit(5, 70)}));
}

// Tags changed on disk after the parse: lengths that run past the tag or
// past what the read delivered end in 6, never in a read beyond the bytes.
TEST_F(FLVFileMixed, TagsDamagedAfterTheParseGiveSix) {
  struct Case {
    const char* what;
    uint64_t tagAt;
    uint64_t patchAt;  // from the tag's first byte
    Bytes bytes;
  };
  // Offset 16 is the first NAL length, after 11 header and 5 video bytes. The second one lies past
  // the first unit of 120 bytes; its unit has 33 bytes, so 34 runs just one byte over. Offset 1 is
  // the 3-byte DataSize, where 20 falls short of the 105 bytes indexed for the MP3 frame.
  const Case cases[] = {
      {"NAL length 0xFFFFFFFF in a key frame", mixed.keyWithoutSets, 16, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"NAL length 0xFFFFFFFF in an inter frame", mixed.inter, 16, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"second NAL unit runs past the tag", mixed.inter, 16 + 4 + 120, {0, 0, 0, 34}},
      {"DataSize past the read of a picture", mixed.keyWithSets, 1, {0xFF, 0xFF, 0xFF}},
      {"DataSize past the read of an AAC frame", mixed.aac, 1, {0xFF, 0xFF, 0xFF}},
      {"DataSize past the read of an MP3 frame", mixed.mp3, 1, {0x7F, 0xFF, 0xFF}},
      {"DataSize below the indexed frame of an MP3 frame", mixed.mp3, 1, {0, 0, 20}},
  };
  for (const Case& c : cases) {
    // Each case gets its own file and parser, so that one patch does not carry over into the next
    // case.
    MixedFlv fresh = BuildMixedFlv();
    CTempFile damaged(fresh.flv.bytes, "flvdamaged");
    CFLVFile p;
    CCollectingSink s;
    ASSERT_EQ(ParsePath(p, damaged.Path(), s), 0);
    // Patched only after the parse: the index still describes the intact tag, and the mismatch
    // shows up when the frame is read again.
    PatchFile(damaged.Path(), c.tagAt + c.patchAt, c.bytes);
    const Reported* reported = FrameAt(s, c.tagAt);
    ASSERT_NE(reported, nullptr) << c.what;
    int rc = -1;
    const Reported again = ReadAgain(p, *reported, &rc);
    EXPECT_EQ(rc, ZM_ERR_NULL_PARAMETER) << c.what;
    EXPECT_EQ(Val(again.info.framedata), nullptr) << c.what;
    EXPECT_EQ(Val(again.info.framebody), nullptr) << c.what;
  }
}

TEST_F(FLVFileMixed, ConfigurationTagInPlaceOfAFrameGivesNoData) {
  // Byte 12 of the tag is the AAC packet type; 0 turns the frame into a sequence header. The read
  // itself succeeds, so rc is 0 and only the null pointers tell the caller that there is no frame.
  PatchFile(file.Path(), mixed.aac + 12, {0x00});
  int rc = -1;
  const Reported again = Again(mixed.aac, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Val(again.info.framedata), nullptr);
  EXPECT_EQ(Val(again.info.framebody), nullptr);
}

TEST_F(FLVFileMixed, BadRecordsAndNumbers) {
  IndexInfo index{};
  FrameInfo frame{};
  EXPECT_EQ(parser.GetFrameByIndex(nullptr, &frame, nullptr), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(parser.GetFrameByIndex(&index, nullptr, nullptr), ZM_ERR_NULL_PARAMETER);
  index.fileindex = -1;
  EXPECT_EQ(parser.GetFrameByIndex(&index, &frame, nullptr), ZM_ERR_OUT_OF_RANGE);
  CFLVFile empty;
  // Index 0 is valid as a number, but this parser has parsed nothing, so the empty list is
  // reported rather than a bad range.
  index.fileindex = 0;
  EXPECT_EQ(empty.GetFrameByIndex(&index, &frame, nullptr), ZM_ERR_LIST_EMPTY);
}

// Files cut anywhere: the parse ends, and every frame it indexed comes back
// as it was reported.
TEST(FLVFile, CutFilesParseAndReadBack) {
  const char* samples[] = {"flv/h264_aac.flv", "flv/flv1_mp3.flv"};
  for (const char* sample : samples) {
    const Bytes whole = ReadWholeFile(ZolmarTest::DataPath(sample));
    // 5 ends inside the file header, 13 just before the first tag, and 24 right after that tag's
    // 11-byte header with none of its data. The other cuts depend on the sample's size.
    for (size_t cut : {size_t{5}, size_t{13}, size_t{24}, whole.size() / 3, whole.size() / 2, whole.size() - 3}) {
      CTempFile file(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)), "flvcut");
      CFLVFile parser;
      CCollectingSink sink;
      ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0) << sample << " cut at " << cut;
      // The number of frames is left open here; what counts is that each indexed frame can be read
      // again.
      ExpectFramesComeBack(parser, sink, std::string(sample) + " cut at " + std::to_string(cut));
    }
  }
}

}  // namespace
}  // namespace ZolmarTest::QNAV
