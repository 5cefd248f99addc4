// Frames as key maps: the keys a frame of the maker's format brings, read
// back through the stream analyzer, and the edges of each key group.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ParserMethod/StreamAnalyzer.h"
#include "Zolmar/ComponentKeyMap.h"
#include "fixtures/QNAVBuilder.h"

namespace Quenor::Zolmar {
namespace {

namespace QNAV = ZolmarTest::QNAV;
using QNAV::Bytes;

// Both parts start zeroed, so a field the analyzer does not write reads as 0.
struct Parsed {
  FrameInfo frame{};
  FrameExtInfo ext{};
};

// The frames of stream, fetched as a host fetches them. The analyzer lives
// on, since the frames point into it.
class ComponentKeyMapStream : public ::testing::Test {
 protected:
  ComponentKeyMapStream() : m_analyzer(512000) { m_analyzer.Init(); }

  // Keeps its own copy of the stream in m_stream and returns the frames in order, or none if
  // ParseData fails. A second call replaces that copy and feeds the same analyzer, so frames from
  // an earlier call should not be used after it.
  std::vector<Parsed> Parse(const Bytes& stream) {
    m_stream = stream;
    std::vector<Parsed> frames;
    if (m_analyzer.ParseData(m_stream.data(), static_cast<uint32_t>(m_stream.size())) != 0) return frames;
    Parsed one;
    while (m_analyzer.GetOneFrame(&one.frame, &one.ext) == 0) {
      frames.push_back(one);
      // Clears the record so that nothing of this frame is carried into the next one.
      one = Parsed{};
    }
    return frames;
  }

  // Uses EXPECT because an ASSERT needs a function returning void. If no frame was found the map
  // stays empty, and a later at() throws and so fails the test.
  ZolmarKeyMap MapOf(const QNAV::Frame& frame) {
    std::vector<Parsed> frames = Parse(frame.Build());
    EXPECT_EQ(frames.size(), 1u);
    ZolmarKeyMap map;
    if (!frames.empty()) FrameToKeyMap(&frames[0].frame, &frames[0].ext, nullptr, nullptr, map);
    return map;
  }

  CStreamAnalyzer m_analyzer;
  Bytes m_stream;
};

// Drops the values, so a test can compare the exact set of names and notice an extra key as well
// as a missing one.
std::set<std::string> KeysOf(const ZolmarKeyMap& map) {
  std::set<std::string> keys;
  for (const auto& [key, value] : map) keys.insert(key);
  return keys;
}

// The base frame of most stream tests: 704 x 576 at 25 frames per second, with a 100-byte payload.
// Tests add further tags to it, so a change here alters the values expected below.
QNAV::Frame VideoI() {
  QNAV::Frame f;
  f.seq = 41;
  f.datetime = QNAV::PackDateTime(2024, 5, 17, 12, 30, 45);
  f.timestamp = 1234;
  f.Tag(QNAV::Tag::Size82(0, 704, 576)).Tag(QNAV::Tag::Codec81(8, 25));
  f.payload = Bytes(100, 7);
  return f;
}

TEST_F(ComponentKeyMapStream, VideoFrameGivesTheFrameAndVideoKeysOnly) {
  const QNAV::Frame f = VideoI();
  const ZolmarKeyMap map = MapOf(f);
  const std::set<std::string> expected = {
      "frametype", "framesubtype", "encodetype", "streamtype", "frameseq", "valid", "framedatalen",
      "framebodylen", "headerlen", "rate", "width", "height", "deinterlace", "year", "month", "day",
      "hour", "minute", "second", "millisecond", "timestamp"};
  EXPECT_EQ(KeysOf(map), expected);
  EXPECT_EQ(map.at("frametype"), 86);
  EXPECT_EQ(map.at("framesubtype"), 1);
  EXPECT_EQ(map.at("encodetype"), 2);  // H.264
  EXPECT_EQ(map.at("streamtype"), 6);
  EXPECT_EQ(map.at("frameseq"), 41);
  EXPECT_EQ(map.at("valid"), 0);
  // The three lengths fit together: the data length covers the whole frame, the body is the 100
  // payload bytes, and the header is the fixed part plus the extension tags, here those for size
  // and codec.
  EXPECT_EQ(map.at("framedatalen"), f.TrueLength());
  EXPECT_EQ(map.at("framebodylen"), 100);
  EXPECT_EQ(map.at("headerlen"), static_cast<int64_t>(QNAV::kHeaderSize + f.ext.size()));
  EXPECT_EQ(map.at("rate"), 25);
  EXPECT_EQ(map.at("width"), 704);
  EXPECT_EQ(map.at("height"), 576);
  EXPECT_EQ(map.at("year"), 2024);
  EXPECT_EQ(map.at("month"), 5);
  EXPECT_EQ(map.at("second"), 45);
  EXPECT_EQ(map.at("timestamp"), 1234);
}

// The audio keys and the video keys exclude each other, and a data frame brings neither group.
TEST_F(ComponentKeyMapStream, AudioAndPrivateFramesGiveTheirOwnKeys) {
  QNAV::Frame audio;
  audio.type = QNAV::kAudio;
  audio.datetime = QNAV::PackDateTime(2024, 5, 17, 12, 30, 45);
  audio.Tag(QNAV::Tag::Audio8C(1, 14, 2, 0));
  audio.payload = Bytes(160, 0xD5);
  ZolmarKeyMap map = MapOf(audio);
  EXPECT_EQ(map.at("frametype"), 65);
  EXPECT_EQ(map.at("encodetype"), 28);  // G.711 A-law
  EXPECT_EQ(map.at("samplespersec"), 8000);
  EXPECT_EQ(map.at("bitspersample"), 16);
  EXPECT_EQ(map.at("channels"), 1);
  // Checked for presence alone; the value is left open.
  EXPECT_EQ(map.count("bitspersec"), 1u);
  for (const char* key : {"rate", "width", "height", "deinterlace"}) EXPECT_EQ(map.count(key), 0u) << key;

  QNAV::Frame data;
  data.type = QNAV::kData;
  data.datetime = QNAV::PackDateTime(2024, 5, 17, 12, 30, 45);
  data.payload = Bytes(32, 1);
  // Replaces the audio map as a whole, so no audio key can linger and spoil the checks below.
  map = MapOf(data);
  EXPECT_EQ(map.at("frametype"), 88);
  EXPECT_EQ(map.at("encodetype"), 0);
  for (const char* key : {"rate", "width", "height", "deinterlace", "samplespersec", "bitspersample", "channels",
                          "bitspersec"}) {
    EXPECT_EQ(map.count(key), 0u) << key;
  }
}

// One tag per case and the keys it must bring, with their values.
struct ExtensionCase {
  const char* name;
  Bytes tag;
  // The keys listed must be present with these values; others may come along, since each tag is
  // added to a complete video frame.
  std::vector<std::pair<const char*, int64_t>> keys;
};

TEST_F(ComponentKeyMapStream, ExtensionTagsBringTheirKeyGroups) {
  // Some values are not simply the tag's arguments. The slice size 320 x 240 replaces the frame's
  // 704 x 576, the signature length 8 is the size of the byte string, and the digest argument 5 is
  // reported as 1. The first argument of the rate tag is not among the keys checked.
  const std::vector<ExtensionCase> cases = {
      {"defog", QNAV::Tag::Defog93(1, 2, 3, 4),
       {{"fogthmode", 1}, {"fogthintension", 2}, {"fogairlightmode", 3}, {"fogairlightintension", 4}}},
      {"svc", QNAV::Tag::Svc94(3, 2), {{"svcalllevels", 3}, {"svclevelorder", 2}}},
      {"vendor", QNAV::Tag::Vendor92(7, 40), {{"tpcompanytype", 7}, {"tpstreamheaderlen", 40}}},
      {"channels", QNAV::Tag::Channel96(4, 2), {{"matotalchannels", 4}, {"macurchannel", 2}}},
      {"custom", QNAV::Tag::Custom85(5, 6, 7), {{"customchangetype", 5}, {"custonchangelen", 6}, {"custonchangevalue", 7}}},
      {"rate", QNAV::Tag::Rate8A(8, 30000, 1001), {{"ratevalue", 30000}, {"ratedenominator", 1001}}},
      {"slices", QNAV::Tag::Slice99(1, 2, 320, 240), {{"n_slice", 1}, {"m_slice", 2}, {"width", 320}, {"height", 240}}},
      {"fisheye", QNAV::Tag::Fisheye91(9, 8, 2),
       {{"fisheyegain", 9}, {"fisheyedenoiselevel", 8}, {"fishinstallstyle", 2}, {"fisheyecircle_x", 0},
        {"fisheyecircle_y", 0}, {"fisheyeradius", 0}, {"fisheyecorrectmode", 0}}},
      {"ratio", QNAV::Tag::Ratio9B(16, 9, 4, 3),
       {{"ratiowidth", 16}, {"ratioheigth", 9}, {"ratioencodewidth", 4}, {"ratioencodeheight", 3}}},
      {"rotation", QNAV::Tag::Rotate8B(2), {{"rotationangle", 2}}},
      {"signature", QNAV::Tag::Signature9C(0x123456, 0, 5, Bytes(8, 3)),
       {{"digtalsignaturesamplelen", 0x123456},
        {"digtalsignatureencdeclen", 8},
        {"digtalsignaturedigestalgorithm", 1},
        {"digtalsignatureencryptalogrithm", 0}}},
  };
  for (const ExtensionCase& c : cases) {
    SCOPED_TRACE(c.name);
    QNAV::Frame f = VideoI();
    f.type = QNAV::kVideoI;
    f.Tag(c.tag);
    const ZolmarKeyMap map = MapOf(f);
    for (const auto& [key, value] : c.keys) {
      // Checked first because at() would throw on a missing key, and the message would not say
      // which one.
      ASSERT_EQ(map.count(key), 1u) << key;
      EXPECT_EQ(map.at(key), value) << key;
    }
  }
}

TEST_F(ComponentKeyMapStream, ThePlainFrameBringsNoExtensionKeys) {
  const ZolmarKeyMap map = MapOf(VideoI());
  // One key from each group is enough to show that the group is absent, for example fogthmode for
  // the four fog keys.
  for (const char* key : {"fogthmode", "svcalllevels", "tpcompanytype", "matotalchannels", "encrypttype",
                          "customchangetype", "ratevalue", "n_slice", "blockpos_left_1", "fisheyegain",
                          "digtalsignaturesamplelen", "ratiowidth", "rotationangle", "programcount"}) {
    EXPECT_EQ(map.count(key), 0u) << key;
  }
}

TEST_F(ComponentKeyMapStream, SignatureKeyPointsAtTheSignatureCopy) {
  QNAV::Frame f = VideoI();
  const Bytes signature = {1, 2, 3, 4, 5, 6};
  f.Tag(QNAV::Tag::Signature9C(10, 1, 0, signature));
  // Calls Parse directly because MapOf drops its frames on return, while here they have to stay
  // alive as long as the address from the map is read.
  const std::vector<Parsed> frames = Parse(f.Build());
  ASSERT_EQ(frames.size(), 1u);
  ZolmarKeyMap map;
  FrameToKeyMap(&frames[0].frame, &frames[0].ext, nullptr, nullptr, map);
  // Map values are 64-bit integers, so the address travels as a number and is cast back through
  // uintptr_t.
  const auto* copy = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(map.at("digtalsignatureencdecptr")));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Bytes(copy, copy + signature.size()), signature);
  // The tag's last two numbers, 1 and 0, come out as encryption algorithm 1 and digest algorithm
  // 0.
  EXPECT_EQ(map.at("digtalsignaturedigestalgorithm"), 0);
  EXPECT_EQ(map.at("digtalsignatureencryptalogrithm"), 1);
}

// Block record n of the builder's counting pattern starts with byte 16(n-1).
int64_t PatternI16(uint32_t at) { return static_cast<int16_t>(static_cast<uint16_t>(at | (at + 1) << 8)); }
// Puts four counting bytes together with the lowest first: at 8 gives bytes 8, 9, 10, 11 and so
// 0x0B0A0908. It is right up to at 252; beyond that a term no longer fits in its byte.
int64_t PatternI32(uint32_t at) {
  return static_cast<int32_t>(at | (at + 1) << 8 | (at + 2) << 16 | static_cast<uint32_t>(at + 3) << 24);
}

TEST_F(ComponentKeyMapStream, SlicedFrameGivesEveryBlockRecord) {
  struct Case {
    uint8_t n, m;
  };
  // 3 x 3 reaches records whose high bytes are negative when read signed.
  for (const Case c : {Case{2, 3}, Case{3, 3}}) {
    QNAV::Frame f = VideoI();
    f.Tag(QNAV::Tag::Slice99(c.n, c.m, 1280, 720));
    const ZolmarKeyMap map = MapOf(f);
    // 2 x 3 gives 6 records and 3 x 3 gives 9. Widening first keeps the product in uint32_t.
    const uint32_t count = uint32_t{c.n} * c.m;
    EXPECT_EQ(map.at("width"), 1280);  // the slice size replaces the picture's
    EXPECT_EQ(map.at("height"), 720);
    // Records are numbered from 1 and lie 16 bytes apart. Each holds four signed 16-bit edges at
    // 0, 2, 4 and 6 and a signed 32-bit offset at 8; for n = 2 the left edge is read at byte 16
    // and the offset at byte 24. The last four bytes of a record are not checked.
    for (uint32_t n = 1; n <= count; ++n) {
      SCOPED_TRACE(n);
      const uint32_t at = (n - 1) * 16;
      EXPECT_EQ(map.at(MakeNumberedKey("blockpos_left_", n)), PatternI16(at));
      EXPECT_EQ(map.at(MakeNumberedKey("blockpos_top_", n)), PatternI16(at + 2));
      EXPECT_EQ(map.at(MakeNumberedKey("blockpos_right_", n)), PatternI16(at + 4));
      EXPECT_EQ(map.at(MakeNumberedKey("blockpos_bottom_", n)), PatternI16(at + 6));
      EXPECT_EQ(map.at(MakeNumberedKey("blockdata_offset_", n)), PatternI32(at + 8));
    }
    // The record after the last must not appear, so the count is exact.
    EXPECT_EQ(map.count(MakeNumberedKey("blockpos_left_", count + 1)), 0u);
  }
  // Guards the test itself: record 9 starts at byte 128, whose pair 128, 129 reads as 0x8180, or
  // -32384 when signed. Without a negative value the loop would not show that the sign is kept.
  EXPECT_LT(PatternI16(128), 0);
}

// A record with slices whose block data is described by hand.
struct SliceCase {
  const char* name;
  uint16_t blockLength;
  uint16_t offset;
  uint32_t frameLength;
  // Whether the numbered block keys are expected; the slice counts and the size are expected in
  // each case.
  bool blocks;
};

TEST(ComponentKeyMap, BlockRecordsAreReadOnlyWhenTheyAgreeAndFit) {
  std::vector<uint8_t> bytes(200, 0x10);
  // With 2 x 3 slices the records take 6 x 16 = 96 bytes, so a length of 80 disagrees. Offset 104
  // ends at 200, just inside the frame, while 105 ends at 201 and is refused. In the last row 40 +
  // 96 = 136 exceeds the 100 bytes of the frame, though the buffer itself is longer.
  const SliceCase cases[] = {
      {"agree", 96, 40, 200, true},
      {"length_of_five_blocks", 80, 40, 200, false},
      {"records_end_at_the_frame_end", 96, 104, 200, true},
      {"records_past_the_frame_end", 96, 105, 200, false},
      {"frame_shorter_than_its_records", 96, 40, 100, false},
  };
  for (const SliceCase& c : cases) {
    SCOPED_TRACE(c.name);
    FrameInfo frame{};
    frame.frametype = 1;
    frame.streamtype = 8;
    frame.framedata = bytes.data();
    frame.framedatalen = c.frameLength;
    FrameExtInfo ext{};
    ext.n_slice = 2;
    ext.m_slice = 3;
    ext.width = 64;
    ext.height = 48;
    ext.blockdata_offset_ = c.offset;
    ext.blockdatalen = c.blockLength;
    ZolmarKeyMap map;
    FrameToKeyMap(&frame, &ext, nullptr, nullptr, map);
    EXPECT_EQ(map.at("n_slice"), 2);
    EXPECT_EQ(map.at("width"), 64);
    // The first and the last of the six records are looked at, then the seventh, which must be
    // missing in all cases.
    EXPECT_EQ(map.count("blockpos_left_1"), c.blocks ? 1u : 0u);
    EXPECT_EQ(map.count("blockdata_offset_6"), c.blocks ? 1u : 0u);
    EXPECT_EQ(map.count("blockdata_offset_7"), 0u);
  }
  FrameInfo frame{};
  frame.framedatalen = 200;
  FrameExtInfo ext{};
  ext.n_slice = 2;
  ext.m_slice = 3;
  ext.blockdatalen = 96;
  ZolmarKeyMap map;
  FrameToKeyMap(&frame, &ext, nullptr, nullptr, map);
  EXPECT_EQ(map.count("blockpos_left_1"), 0u) << "no frame bytes, no records";
}

// A frame counts as undated when its date and time fields are all zero; the timestamp key comes
// either way.
TEST(ComponentKeyMap, DateKeysOnlyForADatedFrame) {
  FrameInfo frame{};
  frame.frametype = 1;
  frame.timestamp = 40;
  ZolmarKeyMap map;
  FrameToKeyMap(&frame, nullptr, nullptr, nullptr, map);
  EXPECT_EQ(map.at("timestamp"), 40);
  for (const char* key : {"year", "month", "day", "hour", "minute", "second", "millisecond"}) {
    EXPECT_EQ(map.count(key), 0u) << key;
  }
  // One non-zero field is enough to bring the whole group, so the year then appears as 0. The map
  // is the same one as before, and the call adds to it.
  frame.millisecond = 5;
  FrameToKeyMap(&frame, nullptr, nullptr, nullptr, map);
  EXPECT_EQ(map.at("millisecond"), 5);
  EXPECT_EQ(map.at("year"), 0);
}

TEST(ComponentKeyMap, HeaderLengthAndDeinterlace) {
  uint8_t bytes[64] = {};
  struct Case {
    uint32_t streamType;
    uint32_t deinterlace;
    int64_t headerlen;
    int64_t reported;
  };
  // The body starts 20 bytes into the frame, yet stream types 7, 12, 31 and 145 report a header
  // length of 0, while 8, 22 and 140 report 20. Deinterlace values 0 and 1 pass unchanged, and 2,
  // 3 and 7 all come out as 2.
  const Case cases[] = {{8, 0, 20, 0}, {7, 1, 0, 1}, {12, 2, 0, 2}, {31, 3, 0, 2},
                        {145, 7, 0, 2}, {22, 1, 20, 1}, {140, 0, 20, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.streamType);
    FrameInfo frame{};
    frame.frametype = 1;
    frame.streamtype = c.streamType;
    frame.deinterlace = c.deinterlace;
    frame.framedata = bytes;
    frame.framebody = bytes + 20;
    ZolmarKeyMap map;
    FrameToKeyMap(&frame, nullptr, nullptr, nullptr, map);
    EXPECT_EQ(map.at("headerlen"), c.headerlen);
    EXPECT_EQ(map.at("deinterlace"), c.reported);
  }
  FrameInfo frame{};
  frame.streamtype = 8;
  // framedata stays null, so there is no start to measure the header from, and the length must be
  // 0 instead of a difference of unrelated pointers.
  frame.framebody = bytes + 8;
  ZolmarKeyMap map;
  FrameToKeyMap(&frame, nullptr, nullptr, nullptr, map);
  EXPECT_EQ(map.at("headerlen"), 0) << "a body without a whole frame";
}

TEST(ComponentKeyMap, ProgramKeysAndStatusConversion) {
  FrameInfo frame{};
  frame.frametype = 1;
  // The status is translated on its way into the map: 13 in the frame becomes 11 under the valid
  // key.
  frame.valid = 13;
  frame.programcount = 3;
  frame.programnumber = 2;
  frame.encrypttype = 9;
  frame.encryptlen = 64;
  frame.encryptoffset = 4;
  ZolmarKeyMap map;
  FrameToKeyMap(&frame, nullptr, nullptr, nullptr, map);
  EXPECT_EQ(map.at("valid"), 11);
  EXPECT_EQ(map.at("programcount"), 3);
  EXPECT_EQ(map.at("programnumber"), 2);
  EXPECT_EQ(map.at("encrypttype"), 9);
  EXPECT_EQ(map.at("encryptlen"), 64);
  EXPECT_EQ(map.at("encryptoffset"), 4);
  // Without a FrameExtInfo the extension groups stay out even with fields
  // that would bring them.
  EXPECT_EQ(map.count("fogthmode"), 0u);
}

TEST(ComponentKeyMap, IndexAndFileSummaryKeys) {
  IndexInfo index{};
  // Has no key of its own. Because the whole map is compared below, a key for it would fail the
  // test.
  index.payloadoffset = 1000;
  index.fileoffset = 960;
  index.fileindex = 12;
  FileInfo file{};
  file.filelength = 1;
  file.createtime = 2;
  file.fileduration = 3;
  file.framecount = 4;
  file.videocount = 5;
  file.audiocount = 6;
  file.keyframecount = 7;
  file.maxframesize = 8;
  ZolmarKeyMap map;
  // Without a frame the index and file keys are still written, and the returned holder has a null
  // buffer and length 0.
  const CZolmarDataImpl data = FrameToKeyMap(nullptr, nullptr, &index, &file, map);
  const ZolmarKeyMap expected = {{"fileoffset", 960},  {"fileindex", 12},   {"filelength", 1},
                                 {"createtime", 2},    {"fileduration", 3}, {"framecount", 4},
                                 {"videocount", 5},    {"audiocount", 6},   {"keyframecount", 7},
                                 {"maxframesize", 8}};
  EXPECT_EQ(map, expected);
  EXPECT_EQ(data.getBuffer(), nullptr);
  EXPECT_EQ(data.getLen(), 0u);

  ZolmarKeyMap none;
  // A null summary adds no keys, not even zero ones, unlike the zeroed summary a parser gives
  // before its parse.
  FileInfoToKeyMap(nullptr, none);
  EXPECT_TRUE(none.empty());
}

TEST(ComponentKeyMap, HolderLeadsToTheWholeFrameAndItsBody) {
  uint8_t bytes[48] = {};
  FrameInfo frame{};
  frame.framedata = bytes;
  frame.framedatalen = 48;
  frame.framebody = bytes + 16;
  frame.framebodylen = 24;
  ZolmarKeyMap map;
  const CZolmarDataImpl data = FrameToKeyMap(&frame, nullptr, nullptr, nullptr, map);
  // Pointer equality shows that the holder refers to the caller's bytes and does not copy them, so
  // those bytes must outlive it.
  EXPECT_EQ(data.getBuffer(), reinterpret_cast<const char*>(bytes));
  EXPECT_EQ(data.getLen(), 48u);
  EXPECT_EQ(data.getStreamBuffer(), reinterpret_cast<const char*>(bytes + 16));
  EXPECT_EQ(data.getStreamLen(), 24u);
}

TEST(ComponentKeyMap, NumberedKeys) {
  EXPECT_EQ(MakeNumberedKey("blockpos_left_", 1), "blockpos_left_1");
  EXPECT_EQ(MakeNumberedKey("blockdata_offset_", 120), "blockdata_offset_120");
  // Zero still gives a digit, not an empty suffix.
  EXPECT_EQ(MakeNumberedKey("x", 0), "x0");
}

// The inputs differ for the most part, so two swapped fields show up as a wrong value at a
// numbered place.
TEST(ComponentKeyMap, ComponentFrameInfoFields) {
  FrameInfo frame{};
  frame.framebodylen = 1;
  frame.frametype = 2;
  frame.framesubtype = 0;
  frame.encodetype = 26;
  frame.timestamp = 5;
  frame.year = 2020;
  frame.month = 6;
  frame.day = 7;
  frame.hour = 8;
  frame.minute = 9;
  frame.second = 10;
  frame.millisecond = 11;
  frame.width = 12;
  frame.height = 13;
  frame.rate = 14;
  // Passes through as 5 here, whereas the key map reports values above 1 as 2.
  frame.deinterlace = 5;
  frame.samplespersec = 16000;
  frame.bitspersample = 16;
  frame.channels = 2;
  frame.bitspersec = 64000;
  frame.frameseq = 99;
  frame.valid = 11;
  ComponentFrameInfo info{};
  ASSERT_EQ(FillComponentFrameInfo(&frame, &info), 0);
  // Four inputs are translated: frame type 2 becomes 65, subtype 0 becomes 1, encode type 26
  // becomes 33 and status 11 becomes 6. The others are copied as they are.
  const uint32_t expected[23] = {1,  65, 1,  33, 5,  2020, 6,     7,  8, 9,     10, 11,
                                 12, 13, 14, 5,  16000, 16, 2, 64000, 99, 6, 1};
  uint32_t got[23];
  // Reads the start of the structure as 23 consecutive 32-bit values, 92 bytes in all, so the test
  // fixes the order and width of the fields and not just their names. Adding or moving a field
  // shifts the values after it.
  std::memcpy(got, &info, sizeof got);
  for (int i = 0; i < 23; ++i) EXPECT_EQ(got[i], expected[i]) << "field " << i + 1;
  EXPECT_NE(FillComponentFrameInfo(nullptr, &info), 0);
}

}  // namespace
}  // namespace Quenor::Zolmar
