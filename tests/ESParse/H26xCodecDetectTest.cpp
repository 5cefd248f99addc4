#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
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

// Every search runs on each vector unit this CPU has: the wide one where it
// is chosen at load, the portable one that other CPUs get.
class SearchUnitTest : public ::testing::TestWithParam<CodeSearchUnit> {
 protected:
  void SetUp() override {
    if (!SetCodeSearchUnit(GetParam())) GTEST_SKIP() << "this CPU lacks the unit";
  }
  void TearDown() override {
    if (!SetCodeSearchUnit(CodeSearchUnit::Avx2)) SetCodeSearchUnit(CodeSearchUnit::Portable);
  }
};

std::string UnitName(const ::testing::TestParamInfo<CodeSearchUnit>& info) {
  return info.param == CodeSearchUnit::Avx2 ? "Avx2" : "Portable";
}

using StartCodeSearch = SearchUnitTest;
using Unescaping = SearchUnitTest;
using TypedCodeSearch = SearchUnitTest;
INSTANTIATE_TEST_SUITE_P(Units, StartCodeSearch, ::testing::Values(CodeSearchUnit::Portable, CodeSearchUnit::Avx2),
                         UnitName);
INSTANTIATE_TEST_SUITE_P(Units, Unescaping, ::testing::Values(CodeSearchUnit::Portable, CodeSearchUnit::Avx2),
                         UnitName);
INSTANTIATE_TEST_SUITE_P(Units, TypedCodeSearch,
                         ::testing::Values(CodeSearchUnit::Portable, CodeSearchUnit::Avx2), UnitName);

// Start codes found with memchr must still see the two zeros when the 01
// falls right at the scan's first candidate.
TEST_P(StartCodeSearch, FindsEachCodeInOrderAndStopsBeforeEnd) {
  const uint8_t bytes[] = {0, 0, 1, 0x65, 0x01, 0, 0, 1, 0x41, 0, 0, 0, 1, 0x06, 0, 0};
  const uint32_t end = sizeof(bytes);
  EXPECT_EQ(FindStartCode(bytes, 0, end), 0u);
  EXPECT_EQ(FindStartCode(bytes, 1, end), 5u);
  EXPECT_EQ(FindStartCode(bytes, 6, end), 10u);
  EXPECT_EQ(FindStartCode(bytes, 11, end), end);
  EXPECT_EQ(FindStartCode(bytes, 0, 2), 2u);
}

// The search tests several bytes per step: codes at every offset from a word
// boundary, zero runs across words, and ends that cut a code, each checked
// against the plain byte by byte scan.
uint32_t ByteScan(const uint8_t* data, uint32_t from, uint32_t end) {
  for (uint32_t p = from; p + 3 <= end; ++p) {
    if (data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 1) return p;
  }
  return end;
}

TEST_P(StartCodeSearch, AgreesWithAByteScanWhereverTheCodeFalls) {
  std::mt19937 random(7);
  // Mostly zeros and ones, so that pairs, runs and near misses are common.
  const uint8_t alphabet[] = {0, 0, 0, 1, 3, 0x80, 0xFF};
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> bytes(1 + random() % 40);
    const bool sparse = round % 2 == 0;  // long stretches without a zero between the codes
    for (uint8_t& b : bytes) b = sparse && random() % 8 != 0 ? 0x55 : alphabet[random() % sizeof(alphabet)];
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    for (uint32_t end = 0; end <= size; ++end) {
      for (uint32_t from = 0; from <= end + 1; ++from) {
        ASSERT_EQ(FindStartCode(bytes.data(), from, end), ByteScan(bytes.data(), from, end))
            << "round " << round << " from " << from << " end " << end;
      }
    }
  }
}

// Longer buffers go through the wide steps: zero pairs that are no code
// (00 00 03, 00 00 00 02) beside codes, at every place of a step.
TEST_P(StartCodeSearch, AgreesWithAByteScanOverLongBuffers) {
  std::mt19937 random(5);
  const uint8_t alphabet[] = {0, 0, 1, 2, 3, 0x55};
  for (int round = 0; round < 1500; ++round) {
    std::vector<uint8_t> bytes(34 + random() % 160, 0x55);
    for (uint8_t& b : bytes) {
      if (random() % (round % 3 == 0 ? 3 : 12) == 0) b = alphabet[random() % sizeof(alphabet)];
    }
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    for (uint32_t from = 0; from <= size; ++from) {
      for (const uint32_t end : {size, size - 1, size - 17}) {
        ASSERT_EQ(FindStartCode(bytes.data(), from, end), ByteScan(bytes.data(), from, end))
            << "round " << round << " from " << from << " end " << end;
      }
    }
  }
}

TEST_P(StartCodeSearch, FindsACodeAtEachOffsetOfALongRun) {
  for (uint32_t at = 0; at + 3 <= 64; ++at) {
    std::vector<uint8_t> bytes(64, 0x47);
    bytes[at] = 0;
    bytes[at + 1] = 0;
    bytes[at + 2] = 1;
    EXPECT_EQ(FindStartCode(bytes.data(), 0, 64), at);
    EXPECT_EQ(FindStartCode(bytes.data(), 0, at + 2), at + 2) << "a code cut by the end is no code";
  }
}

// Unescaping copies the runs between emulation-prevention bytes whole: each
// result is checked against the plain byte loop, over data dense in 00 00 03
// (also 00 00 00 03, 00 00 03 03 and codes across word and vector steps) and
// with every work-area size cutting it.
uint32_t ByteUnescape(const uint8_t* src, uint32_t srcLength, uint8_t* dst, uint32_t capacity) {
  uint32_t written = 0;
  uint32_t zeros = 0;
  for (uint32_t i = 0; i < srcLength && written < capacity; ++i) {
    if (zeros >= 2 && src[i] == 0x03) {
      zeros = 0;
      continue;
    }
    dst[written++] = src[i];
    zeros = src[i] == 0 ? zeros + 1 : 0;
  }
  return written;
}

TEST_P(Unescaping, AgreesWithTheByteLoop) {
  std::mt19937 random(11);
  const uint8_t alphabet[] = {0, 0, 0, 3, 3, 1, 0x55};
  for (int round = 0; round < 600; ++round) {
    std::vector<uint8_t> src(random() % (round % 3 == 0 ? 300 : 48));
    const bool sparse = round % 2 == 0;
    for (uint8_t& b : src) b = sparse && random() % 6 != 0 ? 0x47 : alphabet[random() % sizeof(alphabet)];
    const uint32_t size = static_cast<uint32_t>(src.size());
    for (uint32_t capacity = 0; capacity <= size + 1; ++capacity) {
      std::vector<uint8_t> expected(capacity + 1, 0xEE);
      std::vector<uint8_t> got(capacity + 1, 0xEE);
      const uint32_t expectedLength = ByteUnescape(src.data(), size, expected.data(), capacity);
      ASSERT_EQ(EBSPToRBSP(src.data(), size, got.data(), capacity), expectedLength)
          << "round " << round << " capacity " << capacity;
      ASSERT_EQ(got, expected) << "round " << round << " capacity " << capacity;
    }
  }
}

// The pack code and its kin: 00 00 01 and the type byte, where the type
// byte is common in coded data and 01 type pairs stand without the zeros.
uint32_t ByteScanOfType(const uint8_t* data, uint32_t from, uint32_t end, uint8_t type) {
  for (uint32_t p = from; p + 4 <= end; ++p) {
    if (data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 1 && data[p + 3] == type) return p;
  }
  return end;
}

TEST_P(TypedCodeSearch, AgreesWithAByteScan) {
  std::mt19937 random(13);
  const uint8_t alphabet[] = {0, 0, 1, 1, 0xBA, 0xBA, 0xE0, 0x55};
  for (int round = 0; round < 1500; ++round) {
    std::vector<uint8_t> bytes(random() % (round % 4 == 0 ? 400 : 70), 0x33);
    for (uint8_t& b : bytes) {
      if (random() % (round % 2 == 0 ? 2 : 9) == 0) b = alphabet[random() % sizeof(alphabet)];
    }
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    for (uint32_t from = 0; from <= size + 1; ++from) {
      for (const uint32_t end : {size, size > 0 ? size - 1 : 0u, size > 35 ? size - 35 : 0u}) {
        ASSERT_EQ(FindStartCodeOfType(bytes.data(), from, end, 0xBA), ByteScanOfType(bytes.data(), from, end, 0xBA))
            << "round " << round << " from " << from << " end " << end;
      }
    }
  }
}

TEST_P(TypedCodeSearch, FindsACodeAtEachOffsetAndNotOneCutByTheEnd) {
  for (uint32_t at = 0; at + 4 <= 100; ++at) {
    std::vector<uint8_t> bytes(100, 0xBA);
    bytes[at] = 0;
    bytes[at + 1] = 0;
    bytes[at + 2] = 1;
    EXPECT_EQ(FindStartCodeOfType(bytes.data(), 0, 100, 0xBA), at);
    EXPECT_EQ(FindStartCodeOfType(bytes.data(), 0, at + 3, 0xBA), at + 3);
    EXPECT_EQ(FindStartCodeOfType(bytes.data(), at + 1, 100, 0xBA), 100u);
  }
}

// The units side by side over long stretches of coded-looking bytes, with
// codes, zero runs and escapes at every place of the wide steps.
TEST(CodeSearchUnits, GiveTheSameOffsets) {
  if (!CodeSearchUnitAvailable(CodeSearchUnit::Avx2)) GTEST_SKIP() << "this CPU has one unit";
  std::mt19937 random(17);
  const uint8_t alphabet[] = {0, 0, 0, 1, 3, 0xBA};
  std::vector<uint8_t> wide(1 << 12);
  std::vector<uint8_t> portable(1 << 12);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes(64 + random() % 1500);
    for (uint8_t& b : bytes) b = random() % (round % 3 == 0 ? 4 : 40) == 0 ? alphabet[random() % 6] : random() & 0xFF;
    const auto size = static_cast<uint32_t>(bytes.size());
    for (uint32_t from = 0; from <= size; from += 1 + random() % 7) {
      uint32_t found[2][3] = {};
      uint32_t unescaped[2] = {};
      for (const CodeSearchUnit unit : {CodeSearchUnit::Portable, CodeSearchUnit::Avx2}) {
        const int u = unit == CodeSearchUnit::Avx2 ? 1 : 0;
        ASSERT_TRUE(SetCodeSearchUnit(unit));
        found[u][0] = FindStartCode(bytes.data(), from, size);
        found[u][1] = FindStartCode(bytes.data(), from, size - from / 2);
        found[u][2] = FindStartCodeOfType(bytes.data(), from, size, 0xBA);
        unescaped[u] = EBSPToRBSP(bytes.data() + from, size - from, (u == 1 ? wide : portable).data(), size);
      }
      for (int k = 0; k < 3; ++k) ASSERT_EQ(found[0][k], found[1][k]) << "round " << round << " from " << from;
      ASSERT_EQ(unescaped[0], unescaped[1]);
      ASSERT_TRUE(std::equal(portable.begin(), portable.begin() + unescaped[0], wide.begin()));
    }
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
