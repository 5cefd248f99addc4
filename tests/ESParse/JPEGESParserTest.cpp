/*
 * Checks how the JPEG parser finds the picture size, first on sample files against reference
 * records, then on every prefix of a small sample, and last on segments built by hand. The
 * hand-built cases join a start of image, optional tables and a frame header, and each varies one
 * thing that decides whether a size is found. PicSize is zeroed before each call, so a refused
 * image is expected to leave 0 x 0. The last test fixes the answers to the frame-type and boundary
 * calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ESParse/JPEGESParser.h"
#include "EsSamples.h"
#include "FrameInfo.h"
#include "fixtures/BitWriter.h"

using namespace Quenor::Zolmar;
using namespace ZolmarTest;

namespace {

class JPEGSamples : public ::testing::TestWithParam<const char*> {};

TEST_P(JPEGSamples, SizeMatchesTheReference) {
  // The parameter is the bare sample name. The picture and its reference record share that base
  // and differ in their endings.
  const std::string base = std::string("jpeg/") + GetParam();
  std::vector<uint8_t> data = ReadSample(base + ".jpg");
  const RefRecord stream = ReadRefs(base + ".stream.txt").at(0);
  CJPEGESParser parser;
  PicSize size{};
  ASSERT_TRUE(parser.GetPicSize(data.data(), static_cast<uint32_t>(data.size()), &size));
  EXPECT_EQ(size.width, RefU32(stream, "width"));
  EXPECT_EQ(size.height, RefU32(stream, "height"));
}

// Baseline of odd and tiny sizes, and lossless (SOF3).
INSTANTIATE_TEST_SUITE_P(Ffmpeg, JPEGSamples,
                         ::testing::Values("mjpeg_640x480", "mjpeg_321x243", "mjpeg_16x8", "ljpeg_64x48"));

TEST(JPEGSamples, EveryPrefixStaysInsideTheBuffer) {
  const std::vector<uint8_t> data = ReadSample("jpeg/mjpeg_16x8.jpg");
  ASSERT_FALSE(data.empty());
  CJPEGESParser parser;
  PicSize whole{};
  // The size of the whole file is the yardstick for the prefixes. The const_cast is there because
  // GetPicSize takes a non-const pointer.
  ASSERT_TRUE(parser.GetPicSize(const_cast<uint8_t*>(data.data()), static_cast<uint32_t>(data.size()), &whole));
  for (size_t length = 0; length <= data.size(); ++length) {
    std::vector<uint8_t> prefix = ExactCopy(data.data(), length);
    PicSize size{};
    // A prefix may be refused, but one that is accepted must already give the full file's size. A
    // size read from half-present bytes would show up here.
    if (parser.GetPicSize(prefix.data(), static_cast<uint32_t>(length), &size)) {
      EXPECT_EQ(size.width, whole.width) << length;
      EXPECT_EQ(size.height, whole.height) << length;
    }
  }
}

// The length field counts its own two bytes but not the marker: the 65-byte table body below gives
// 67, stored as 00 43. It has 16 bits, so a body may be at most 65533 bytes.
std::vector<uint8_t> Segment(uint8_t marker, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> s(4 + body.size());
  s[0] = 0xFF;
  s[1] = marker;
  s[2] = static_cast<uint8_t>((body.size() + 2) >> 8);
  s[3] = static_cast<uint8_t>(body.size() + 2);
  std::copy(body.begin(), body.end(), s.begin() + 4);
  return s;
}

TEST(CJPEGESParser, HandBuiltSegments) {
  const std::vector<uint8_t> soi = {0xFF, 0xD8};
  const std::vector<uint8_t> app0 = Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  const std::vector<uint8_t> dqt = Segment(0xDB, std::vector<uint8_t>(65, 1));
  // The body is precision 8, then height 0x01E0 = 480 before width 0x0280 = 640, then three
  // components of three bytes each.
  const std::vector<uint8_t> sof0 = Segment(0xC0, {8, 0x01, 0xE0, 0x02, 0x80, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool result;
    uint32_t width, height;
  };
  // Length 4 covers itself, the precision and half the height, so it is refused although more
  // bytes follow. Length 5 reaches the end of the height. The width after it is then taken if the
  // buffer still holds it, and refused if the buffer ends there. The frame headers use markers C0
  // to C3, so each of these four is met at least once.
  const Case cases[] = {
      {"JFIF", Concat({soi, app0, dqt, sof0}), true, 640, 480},
      {"stray bytes first", Concat({{0x12, 0xFF, 0x00}, soi, app0, sof0}), true, 640, 480},
      {"no start of image", Concat({app0, sof0}), false, 0, 0},
      {"precision 0", Concat({soi, app0, Segment(0xC1, {0, 0x01, 0xE0, 0x02, 0x80, 1, 1, 0x11, 0})}), false, 0, 0},
      {"precision 17", Concat({soi, app0, Segment(0xC2, {17, 0x01, 0xE0, 0x02, 0x80, 1, 1, 0x11, 0})}), false, 0, 0},
      {"segment past the end", Concat({soi, app0, {0xFF, 0xC0, 0x00, 0x20, 8, 0x01, 0xE0, 0x02, 0x80}}), false, 0, 0},
      {"segment length 4", Concat({soi, app0, {0xFF, 0xC0, 0x00, 0x04, 8, 0x01, 0xE0, 0x02, 0x80}}), false, 0, 0},
      // A length-5 segment at the very end: the width bytes are not there.
      {"width outside", Concat({soi, app0, {0xFF, 0xC3, 0x00, 0x05, 8, 0x01, 0xE0}}), false, 0, 0},
      {"length-5 segment, width bytes follow", Concat({soi, app0, {0xFF, 0xC3, 0x00, 0x05, 8, 0x01, 0xE0, 0x02, 0x80}}),
       true, 640, 480},
      // The start of image as the last bytes: the segment after it has no
      // length to read.
      {"start of image at the end", {0xAA, 0xFF, 0xD8, 0xFF, 0xE0}, false, 0, 0},
      {"start of image, one byte more", {0xAA, 0xAA, 0xFF, 0xD8, 0xFF, 0xE0}, false, 0, 0},
      {"too short", {0xFF, 0xD8, 0xFF}, false, 0, 0},
  };
  CJPEGESParser parser;
  for (const Case& c : cases) {
    // Each case gets a buffer of its own size, so the cases that end early have no spare bytes
    // behind them.
    std::vector<uint8_t> bytes = ExactCopy(c.bytes.data(), c.bytes.size());
    PicSize size{};
    EXPECT_EQ(parser.GetPicSize(bytes.data(), static_cast<uint32_t>(bytes.size()), &size), c.result) << c.what;
    EXPECT_EQ(size.width, c.width) << c.what;
    EXPECT_EQ(size.height, c.height) << c.what;
  }
  PicSize size{};
  // A null pointer is refused even when the length claims 100 bytes.
  EXPECT_FALSE(parser.GetPicSize(nullptr, 100, &size));
}

TEST(CJPEGESParser, InterfaceAnswers) {
  CJPEGESParser parser;
  // A single zero byte holds no JPEG marker. Parse refuses it and leaves the width at 0, yet it
  // still gets type 0 and counts as a frame start and boundary.
  uint8_t byte = 0;
  FrameInfo frame{};
  EXPECT_EQ(parser.Parse(&byte, 1, &frame), -1);
  EXPECT_EQ(uint32_t{frame.width}, 0u);
  EXPECT_EQ(parser.GetFrameType(&byte, 1), 0);
  EXPECT_EQ(parser.GetEncodeType(), 3u);
  EXPECT_TRUE(parser.IsFrameStart(&byte, 1));
  EXPECT_TRUE(parser.IsFrameBoundary(&byte, 1));
}

}  // namespace
