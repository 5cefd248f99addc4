#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "ESParse/ESParser.h"

namespace Quenor::Zolmar {
namespace {

struct DetectCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int32_t expected;
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class DetectVideoCodecTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectVideoCodecTest, NamesTheCodecOfTheFirstKnownStartCode) {
  const DetectCase& c = GetParam();
  EXPECT_EQ(DetectVideoCodec(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetectVideoCodecTest,
    ::testing::Values(
        DetectCase{"H264Sps", {0, 0, 1, 0x67}, DETECT_CODEC_H264},
        DetectCase{"H264NonIdrSlice", {0, 0, 0, 1, 0x21, 0x88}, DETECT_CODEC_H264},
        DetectCase{"H265Vps", {0, 0, 1, 0x40, 0x01}, DETECT_CODEC_H265},
        DetectCase{"H265Pps", {0, 0, 1, 0x44, 0x01}, DETECT_CODEC_H265},
        DetectCase{"Mpeg2Sequence", {0, 0, 1, 0xB3}, DETECT_CODEC_MPEG2},
        DetectCase{"Mpeg2Group", {0, 0, 1, 0xB8}, DETECT_CODEC_MPEG2},
        DetectCase{"Mpeg4Vop", {0, 0, 1, 0xB6}, DETECT_CODEC_MPEG4},
        DetectCase{"Mpeg4VisualObjectSequence", {0, 0, 1, 0xB0}, DETECT_CODEC_MPEG4},
        // 0x41 is an H.264 P slice and also an H.265 VPS header with the
        // layer bit set: H.264 is tested first.
        DetectCase{"AmbiguousHeaderIsH264", {0, 0, 1, 0x41}, DETECT_CODEC_H264},
        // Unknown start codes are passed over.
        DetectCase{"SkipsUnknownStartCode", {0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x42, 0x01}, DETECT_CODEC_H265},
        DetectCase{"ForbiddenBitIsNotH265", {0, 0, 1, 0xC0, 0x01}, DETECT_CODEC_NONE},
        DetectCase{"TooShort", {0, 0, 1}, DETECT_CODEC_NONE},
        DetectCase{"NoStartCode", {0x12, 0x34, 0x56, 0x78, 0x9A}, DETECT_CODEC_NONE},
        // A start code in the last three bytes has no header byte to test.
        DetectCase{"StartCodeAtEnd", {0x12, 0x67, 0, 0, 1}, DETECT_CODEC_NONE},
        DetectCase{"HeaderIsLastByte", {0x12, 0, 0, 1, 0x67}, DETECT_CODEC_H264}),
    [](const ::testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.name); });

TEST(DetectVideoCodec, NullData) { EXPECT_EQ(DetectVideoCodec(nullptr, 16), DETECT_CODEC_NONE); }

// Start codes found with memchr must still see the two zeros when the 01
// falls right at the scan's first candidate.
TEST(FindStartCode, FindsEachCodeInOrderAndStopsBeforeEnd) {
  const uint8_t bytes[] = {0, 0, 1, 0x65, 0x01, 0, 0, 1, 0x41, 0, 0, 0, 1, 0x06, 0, 0};
  const uint32_t end = sizeof(bytes);
  EXPECT_EQ(FindStartCode(bytes, 0, end), 0u);
  EXPECT_EQ(FindStartCode(bytes, 1, end), 5u);
  EXPECT_EQ(FindStartCode(bytes, 6, end), 10u);
  EXPECT_EQ(FindStartCode(bytes, 11, end), end);
  EXPECT_EQ(FindStartCode(bytes, 0, 2), 2u);
}

}  // namespace
}  // namespace Quenor::Zolmar
