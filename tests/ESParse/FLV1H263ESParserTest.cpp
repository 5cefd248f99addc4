// The H.263 and Sorenson H.263 picture-header parsers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ESParse/FLV1ESParser.h"
#include "ESParse/H263ESParser.h"
#include "EsSamples.h"
#include "FrameInfo.h"
#include "fixtures/BitWriter.h"

using namespace Quenor::Zolmar;
using namespace ZolmarTest;

namespace {

// A preset that no case here expects as a parsed size or sub-type, so a field still holding it was
// not written by Parse.
constexpr uint32_t kUntouched = 777;

FrameInfo UntouchedFrame() {
  FrameInfo frame{};
  frame.width = kUntouched;
  frame.height = kUntouched;
  frame.framesubtype = kUntouched;
  return frame;
}

class H263Samples : public ::testing::TestWithParam<const char*> {};

TEST_P(H263Samples, PicturesMatchTheReference) {
  const std::string base = std::string("h263/") + GetParam();
  std::vector<uint8_t> data = ReadSample(base + ".h263");
  const std::vector<RefFrame> frames = ReadFramesInStreamOrder(base + ".frames.txt");
  ASSERT_FALSE(frames.empty());
  // H.263+ announces sizes outside the five standard ones in an extended
  // PTYPE, which the parser does not read.
  const bool extended = std::string(GetParam()).rfind("h263p", 0) == 0;
  // One parser goes through all pictures of a file, because GetFrameType answers from the picture
  // parsed last and not from the buffer it is given.
  CH263ESParser parser;
  EXPECT_EQ(parser.GetEncodeType(), 35u);
  for (const RefFrame& ref : frames) {
    ASSERT_LE(uint64_t{ref.pos} + ref.size, data.size());
    uint8_t* picture = data.data() + ref.pos;
    FrameInfo frame = UntouchedFrame();
    // Parse returns -1 even when it has read the header, so success shows only in the fields of
    // frame.
    EXPECT_EQ(parser.Parse(picture, ref.size, &frame), -1);
    EXPECT_TRUE(parser.IsFrameStart(picture, ref.size));
    EXPECT_TRUE(parser.IsFrameBoundary(picture, ref.size));
    if (extended) {
      EXPECT_EQ(uint32_t{frame.width}, kUntouched);
      EXPECT_EQ(uint32_t{frame.framesubtype}, kUntouched);
      // No picture of an extended file has stored a type in this parser, so it still gives its
      // initial -1.
      EXPECT_EQ(parser.GetFrameType(picture, ref.size), -1);
      continue;
    }
    EXPECT_EQ(uint32_t{frame.width}, ref.width);
    EXPECT_EQ(uint32_t{frame.height}, ref.height);
    EXPECT_EQ(uint32_t{frame.framesubtype}, SubTypeOf(ref.pictType));
    EXPECT_EQ(parser.GetFrameType(nullptr, 0), static_cast<int32_t>(SubTypeOf(ref.pictType)));
  }
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, H263Samples,
                         ::testing::Values("h263_128x96", "h263_176x144", "h263_352x288", "h263_704x576",
                                           "h263_1408x1152", "h263p_320x240"));

// The header is a 22-bit start code, an 8-bit temporal reference, then PTYPE, whose source format
// and coding type lie in the fifth byte. In the QCIF case 0x08 is 000 010 0 0: format 2 gives
// 176x144 and coding type 0 is intra. In the CIF case 0x0E is 000 011 1 0: format 3 and inter.
// Format 0 is written as a 0x0 size, whereas 6 and 7 leave all three fields alone.
TEST(CH263ESParser, HandBuiltHeaders) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t width, height, subtype;
  };
  const Case cases[] = {
      {"QCIF intra", {0x00, 0x00, 0x80, 0x02, 0x08, 0x00, 0x00}, 176, 144, 0},
      {"after a stray byte", {0xFF, 0x00, 0x00, 0x80, 0x02, 0x08, 0x00, 0x00}, 176, 144, 0},
      {"CIF inter", {0x00, 0x00, 0x80, 0x06, 0x0E, 0x00, 0x00}, 352, 288, 1},
      {"source format 0", {0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x00}, 0, 0, 0},
      {"extended PTYPE", {0x00, 0x00, 0x80, 0x02, 0x1C, 0x00, 0x00}, kUntouched, kUntouched, kUntouched},
      {"reserved format 6", {0x00, 0x00, 0x80, 0x02, 0x18, 0x00, 0x00}, kUntouched, kUntouched, kUntouched},
      {"no start code", {0x00, 0x01, 0x80, 0x02, 0x08, 0x00}, kUntouched, kUntouched, kUntouched},
      // The header ends before its coding type: the bits past the end are
      // not read as fields.
      {"cut header", {0x00, 0x00, 0x80, 0x02}, kUntouched, kUntouched, kUntouched},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = ExactCopy(c.bytes.data(), c.bytes.size());
    CH263ESParser parser;
    FrameInfo frame = UntouchedFrame();
    EXPECT_EQ(parser.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()), &frame), -1);
    EXPECT_EQ(uint32_t{frame.width}, c.width) << c.what;
    EXPECT_EQ(uint32_t{frame.height}, c.height) << c.what;
    EXPECT_EQ(uint32_t{frame.framesubtype}, c.subtype) << c.what;
  }
}

// Both parsers look for 16 zero bits and then a one. 0x84 has a further bit set after that one and
// still counts, 0x7F lacks the one, and the two-byte and empty inputs are too short to be a start.
TEST(CH263ESParser, StartTest) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool start;
  };
  const Case cases[] = {{{0x00, 0x00, 0x80}, true},  {{0x00, 0x00, 0x84, 0x00}, true},
                        {{0x00, 0x00, 0x7F}, false}, {{0x00, 0x01, 0x80}, false},
                        {{0x00, 0x00}, false},       {{}, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = ExactCopy(c.bytes.data(), c.bytes.size());
    CH263ESParser h263;
    CFLV1ESParser flv1;
    EXPECT_EQ(h263.IsFrameStart(bytes.data(), static_cast<uint32_t>(bytes.size())), c.start);
    EXPECT_EQ(flv1.IsFrameStart(bytes.data(), static_cast<uint32_t>(bytes.size())), c.start);
  }
}

// The Sorenson payloads of the video tags of an FLV file: the byte after
// each tag header is the codec id, the picture header follows.
std::vector<std::vector<uint8_t>> FlvVideoPayloads(const std::vector<uint8_t>& flv) {
  std::vector<std::vector<uint8_t>> payloads;
  // Skips the 9-byte file header and the 4-byte previous-tag size that follows it.
  size_t pos = 9 + 4;
  while (pos + 11 <= flv.size()) {
    const uint8_t type = flv[pos];
    const size_t size = (size_t{flv[pos + 1]} << 16) | (size_t{flv[pos + 2]} << 8) | flv[pos + 3];
    const size_t body = pos + 11;
    // A tag that runs past the end of the file ends the list; the payloads found so far are kept.
    if (body + size > flv.size()) break;
    // Type 9 is video, and codec id 2 in the low four bits is Sorenson H.263; size > 1 leaves at
    // least one byte after the codec byte.
    if (type == 9 && size > 1 && (flv[body] & 0x0F) == 2) {
      payloads.emplace_back(flv.begin() + static_cast<ptrdiff_t>(body + 1),
                            flv.begin() + static_cast<ptrdiff_t>(body + size));
    }
    // Each tag body is followed by another 4-byte previous-tag size.
    pos = body + size + 4;
  }
  return payloads;
}

class FLV1Samples : public ::testing::TestWithParam<const char*> {};

TEST_P(FLV1Samples, PicturesMatchTheReference) {
  const std::string base = std::string("flv/") + GetParam();
  const std::vector<std::vector<uint8_t>> payloads = FlvVideoPayloads(ReadSample(base + ".flv"));
  const std::vector<RefRecord> frames = ReadRefs(base + ".frames.txt");
  // Payloads and reference records are paired by index, so a difference in count has to stop the
  // test before frames[i] is read.
  ASSERT_EQ(payloads.size(), frames.size());
  CFLV1ESParser parser;
  EXPECT_EQ(parser.GetEncodeType(), 46u);
  for (size_t i = 0; i < payloads.size(); ++i) {
    std::vector<uint8_t> payload = payloads[i];
    FrameInfo frame{};
    EXPECT_EQ(parser.Parse(payload.data(), static_cast<uint32_t>(payload.size()), &frame), -1);
    EXPECT_EQ(uint32_t{frame.width}, RefU32(frames[i], "width"));
    EXPECT_EQ(uint32_t{frame.height}, RefU32(frames[i], "height"));
    EXPECT_EQ(uint32_t{frame.framesubtype}, SubTypeOf(frames[i].at("pict_type").at(0))) << i;
    // The rate is a fixed 25, not a field of the picture header; the truncated headers below get
    // it too.
    EXPECT_EQ(uint32_t{frame.rate}, 25u);
    EXPECT_EQ(parser.GetFrameType(nullptr, 0), static_cast<int32_t>(uint32_t{frame.framesubtype}));
    EXPECT_TRUE(parser.IsFrameStart(payload.data(), static_cast<uint32_t>(payload.size())));
  }
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, FLV1Samples, ::testing::Values("flv1_320x240", "flv1_100x60"));

std::vector<uint8_t> SorensonHeader(uint32_t sizeCode, uint32_t width, uint32_t height, uint32_t pictureType,
                                    uint32_t extraBytes) {
  // Fields go in stream order: 17-bit start code, 5-bit version, 8-bit temporal reference, size
  // code. width and height are written only for codes 0 and 1; with other codes both arguments are
  // ignored. Each extra byte is preceded by a 1 bit, and a 0 bit ends that list; the last 16 bits
  // stand for picture data.
  CBitWriter b;
  b.Bits(1, 17).Bits(0, 5).Bits(3, 8).Bits(sizeCode, 3);
  if (sizeCode == 0) b.Bits(width, 8).Bits(height, 8);
  if (sizeCode == 1) b.Bits(width, 16).Bits(height, 16);
  b.Bits(pictureType, 2).Bits(1, 1).Bits(4, 5);
  for (uint32_t i = 0; i < extraBytes; ++i) b.Bits(1, 1).Bits(0xAB, 8);
  return b.Bits(0, 1).Bits(0x1234, 16).Data();
}

TEST(CFLV1ESParser, HandBuiltHeaders) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t width, height, subtype;
  };
  // Size code 7 gives 0x0, but the sub-type is still read. In the 64 bytes of ones the type bits
  // 11 give sub-type 3, so Parse takes the fields even without a start code in front.
  const Case cases[] = {
      {"8-bit size", SorensonHeader(0, 100, 60, 0, 0), 100, 60, 0},
      {"16-bit size", SorensonHeader(1, 1000, 600, 1, 0), 1000, 600, 1},
      {"QVGA disposable", SorensonHeader(5, 0, 0, 2, 2), 320, 240, 2},
      {"code 7", SorensonHeader(7, 0, 0, 1, 0), 0, 0, 1},
      // Extra information up to the very end of the data: ones past the end
      // must not keep the loop going.
      {"all ones", std::vector<uint8_t>(64, 0xFF), 0, 0, 3},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = ExactCopy(c.bytes.data(), c.bytes.size());
    CFLV1ESParser parser;
    FrameInfo frame{};
    EXPECT_EQ(parser.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()), &frame), -1) << c.what;
    EXPECT_EQ(uint32_t{frame.width}, c.width) << c.what;
    EXPECT_EQ(uint32_t{frame.height}, c.height) << c.what;
    EXPECT_EQ(uint32_t{frame.framesubtype}, c.subtype) << c.what;
    EXPECT_EQ(uint32_t{frame.rate}, 25u);
  }
  // An inter picture after an intra one: the last type, whatever the buffer.
  CFLV1ESParser parser;
  FrameInfo frame{};
  // No picture has been parsed yet, so there is no type to report.
  EXPECT_EQ(parser.GetFrameType(nullptr, 0), -1);
  std::vector<uint8_t> intra = SorensonHeader(5, 0, 0, 0, 0);
  std::vector<uint8_t> inter = SorensonHeader(5, 0, 0, 1, 0);
  parser.Parse(intra.data(), static_cast<uint32_t>(intra.size()), &frame);
  parser.Parse(inter.data(), static_cast<uint32_t>(inter.size()), &frame);
  EXPECT_EQ(parser.GetFrameType(intra.data(), static_cast<uint32_t>(intra.size())), 1);
}

TEST(CFLV1ESParser, TruncatedHeadersWriteOnlyTheRate) {
  const std::vector<uint8_t> header = SorensonHeader(1, 1000, 600, 1, 3);
  // That is 67 bits, rounded up to 9 bytes. The width ends at bit 49, so with 7 or 8 bytes it is
  // already present, yet it must stay untouched: size and type are written together or not at all.
  // Cuts further on, inside the extra information, make no difference.
  const uint32_t complete = (17 + 5 + 8 + 3 + 32 + 2 + 7) / 8;  // through the picture type
  for (uint32_t length = 0; length <= header.size(); ++length) {
    std::vector<uint8_t> bytes = ExactCopy(header.data(), length);
    CFLV1ESParser parser;
    FrameInfo frame = UntouchedFrame();
    EXPECT_EQ(parser.Parse(bytes.data(), length, &frame), -1);
    EXPECT_EQ(uint32_t{frame.rate}, 25u);
    EXPECT_EQ(uint32_t{frame.width}, length >= complete ? 1000u : kUntouched) << length;
    EXPECT_EQ(uint32_t{frame.framesubtype}, length >= complete ? 1u : kUntouched) << length;
  }
}

}  // namespace
