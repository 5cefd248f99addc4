// Cut and damaged parameter sets and slice headers through every entry point
// of both parsers: nothing reads outside the buffer (the sanitizer build
// checks that) and every answer stays within its range.
#include <gtest/gtest.h>

#include <ostream>
#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "ESParse/H264ESParser.h"
#include "ESParse/H265ESParser.h"
#include "FrameInfo.h"
#include "H26xTestUtil.h"

namespace Quenor::Zolmar {
namespace {

using Bytes = std::vector<uint8_t>;

// The parser comes from the caller and lives on between calls, so each buffer also meets whatever
// state the earlier ones left in it. The frame start, boundary, size and SPS results are not
// checked, because damaged input has no right answer. Those calls are made for their memory
// accesses alone.
void ExpectSaneAnswers(CESParser& parser, Bytes bytes) {
  // A copy of exactly the given size, so that any read past it is caught.
  std::vector<uint8_t> exact(bytes.begin(), bytes.end());
  // data() of an empty vector may or may not be null, so the empty case passes nullptr with length
  // 0 explicitly.
  uint8_t* data = exact.empty() ? nullptr : exact.data();
  const uint32_t length = static_cast<uint32_t>(exact.size());
  FrameInfo frame{};
  const int32_t result = parser.Parse(data, length, &frame);
  EXPECT_TRUE(result == 0 || result == -1);
  // FrameInfo is a packed record, and the assertions bind references, so its fields are copied
  // into locals first.
  const uint32_t subtype = frame.framesubtype;
  const uint32_t structure = frame.picturestructure;
  // 0, 1 and 2 stand for I, P and B. UINT32_MAX is accepted too, as the answer when no type was
  // found.
  EXPECT_TRUE(subtype <= 2 || subtype == UINT32_MAX) << subtype;
  EXPECT_LE(structure, 3u);
  const int32_t type = parser.GetFrameType(data, length);
  EXPECT_TRUE(type >= -1 && type <= 2) << type;
  parser.IsFrameStart(data, length);
  parser.IsFrameBoundary(data, length);
  // These queries are made on the concrete class, so the cast finds out which codec is under test.
  if (auto* h264 = dynamic_cast<CH264ESParser*>(&parser)) {
    PicSizeInfo size{};
    h264->GetPicSize(data, length, &size);
    EXPECT_LE(h264->GetPictureStructure(data, length), 3u);
  } else if (auto* h265 = dynamic_cast<CH265ESParser*>(&parser)) {
    SPSInfo info{};
    h265->GetSPSInfo(data, length, &info);
  }
}

struct SampleCase {
  const char* file;
  bool hevc;
};

// GoogleTest finds this by argument-dependent lookup and shows the file name in place of the
// struct's raw bytes.
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.file; }

class H26xHostileInputTest : public ::testing::TestWithParam<SampleCase> {};

TEST_P(H26xHostileInputTest, CutAndDamagedHeaders) {
  const SampleCase& c = GetParam();
  Bytes stream = ZolmarTest::H26x::ReadSample(c.file);
  ASSERT_FALSE(stream.empty());
  // The parameter sets and the first slice header lie in the first bytes.
  const size_t head = std::min<size_t>(stream.size(), 400);
  CH264ESParser h264;
  CH265ESParser h265;
  CESParser& parser = c.hevc ? static_cast<CESParser&>(h265) : static_cast<CESParser&>(h264);
  // Cut 0 is the empty buffer and cut == head the whole head. The prefixes grow by one byte, so
  // the same parser sees a header break off at each of its bytes.
  for (size_t cut = 0; cut <= head; ++cut) {
    ExpectSaneAnswers(parser, Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)));
  }
  // The fixed seed gives the same damage in each run, so a failing round can be repeated.
  std::mt19937 random(20261226);
  for (int round = 0; round < 300; ++round) {
    // Each round starts again from the intact head, so byte damage does not pile up. Only the
    // parser's state carries over.
    Bytes damaged(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(head));
    for (int flips = 0; flips < 4; ++flips) {
      // The XOR flips one bit. Two flips can hit the same bit and cancel out, so a round changes
      // at most four bits.
      damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
    }
    ExpectSaneAnswers(parser, damaged);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, H26xHostileInputTest,
                         ::testing::Values(SampleCase{"h264/base_1920x1080_bframes.h264", false},
                                           SampleCase{"h264/mbaff_352x288.h264", false},
                                           SampleCase{"h264/yuv444_1920x1080.h264", false},
                                           SampleCase{"h265/mincu16_1920x1080.h265", true},
                                           SampleCase{"h265/opengop_320x240.h265", true},
                                           SampleCase{"h265/slices_320x240.h265", true}),
                         [](const ::testing::TestParamInfo<SampleCase>& info) {
                           // GoogleTest names may not hold slashes or dots:
                           // "h264/mbaff_352x288.h264" becomes "h264_mbaff_352x288_h264".
                           std::string name = info.param.file;
                           for (char& ch : name) {
                             ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace Quenor::Zolmar
