/*
 * Checks the MPEG-1/2 video parser against reference records for sample streams, then against
 * units written bit by bit. The builder functions append sequence header, sequence extension,
 * picture header, picture coding extension and slice to one writer, and the tests choose which to
 * use and in what order. The parser keeps sequence values from one Parse to the next, so tests of
 * that carry-over share a parser, while the table tests of header and picture values make a new
 * one per case. The negative results tell apart the reasons for a refusal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ESParse/MPEG2ESParser.h"
#include "EsSamples.h"
#include "FrameInfo.h"
#include "fixtures/BitWriter.h"

using namespace Quenor::Zolmar;
using namespace ZolmarTest;

namespace {

// The sub-type expected in the frame record when Parse ends without a picture type, distinct from
// 0, which means I.
constexpr uint32_t kNoSubType = 0xFFFFFFFFu;

struct SampleCase {
  const char* name;
  uint32_t pictureStructure;  // MPEG-1 has no picture coding extension
};

class MPEG2Samples : public ::testing::TestWithParam<SampleCase> {};

TEST_P(MPEG2Samples, PicturesMatchTheReference) {
  const std::string base = std::string("mpeg2/") + GetParam().name;
  // Structure 0 marks a sample as MPEG-1, which also selects the file ending.
  const bool mpeg1 = GetParam().pictureStructure == 0;
  std::vector<uint8_t> data = ReadSample(base + (mpeg1 ? ".m1v" : ".m2v"));
  const RefRecord stream = ReadRefs(base + ".stream.txt").at(0);
  const std::vector<RefFrame> frames = ReadFramesInStreamOrder(base + ".frames.txt");
  ASSERT_FALSE(frames.empty());

  // One parser takes all pictures in turn, so a picture without its own sequence header can still
  // be given the size and rate of an earlier one.
  CMPEG2ESParser parser;
  EXPECT_EQ(parser.GetEncodeType(), 9u);
  for (const RefFrame& ref : frames) {
    // The sum is made in 64 bits, so that a large position plus size cannot wrap and pass the
    // check.
    ASSERT_LE(uint64_t{ref.pos} + ref.size, data.size());
    uint8_t* picture = data.data() + ref.pos;
    FrameInfo frame{};
    EXPECT_EQ(parser.Parse(picture, ref.size, &frame), 0) << "at " << ref.pos;
    // The braces make a copy of the packed field, since the assertion would otherwise bind a
    // reference to it.
    EXPECT_EQ(uint32_t{frame.framesubtype}, SubTypeOf(ref.pictType)) << "at " << ref.pos;
    EXPECT_EQ(uint32_t{frame.width}, ref.width);
    EXPECT_EQ(uint32_t{frame.height}, ref.height);
    EXPECT_EQ(uint32_t{frame.rate}, RefRoundedRate(stream, "r_frame_rate")) << "at " << ref.pos;
    EXPECT_EQ(uint32_t{frame.picturestructure}, GetParam().pictureStructure);
    EXPECT_EQ(parser.GetFrameType(picture, ref.size), static_cast<int32_t>(SubTypeOf(ref.pictType)));
    EXPECT_TRUE(parser.IsFrameStart(picture, ref.size));
    EXPECT_TRUE(parser.IsFrameBoundary(picture, ref.size));
  }
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, MPEG2Samples,
                         ::testing::Values(SampleCase{"interlaced_720x576", 3},
                                           // Width beyond 4095 needs the size extension; 30000/1001 reads as 30.
                                           SampleCase{"wide_5120x64", 3},
                                           // 15 fps is 25 x 3/5 through the frame-rate extension.
                                           SampleCase{"rate15_176x144", 3}, SampleCase{"mpeg1_rate5_176x144", 0},
                                           SampleCase{"mpeg1_rate10_176x144", 0},
                                           SampleCase{"mpeg1_rate12_176x144", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MPEG2Samples, TruncatedPicturesStayInsideTheBuffer) {
  const std::vector<uint8_t> data = ReadSample("mpeg2/interlaced_720x576.m2v");
  // The loop copies up to 200 bytes, so the sample must be longer than that.
  ASSERT_GT(data.size(), 200u);
  for (size_t length = 0; length <= 200; ++length) {
    std::vector<uint8_t> part = ExactCopy(data.data(), length);
    // A new parser for each length keeps the values of an earlier cut from hiding how this one is
    // handled. The results go unchecked, as only the memory accesses matter here.
    CMPEG2ESParser parser;
    FrameInfo frame{};
    parser.Parse(part.data(), static_cast<uint32_t>(length), &frame);
    parser.GetFrameType(part.data(), static_cast<uint32_t>(length));
    parser.IsFrameStart(part.data(), static_cast<uint32_t>(length));
  }
}

// Hand-built units.
CBitWriter& SequenceHeader(CBitWriter& b, uint32_t width, uint32_t height, uint32_t aspect, uint32_t rateCode) {
  b.Bytes({0x00, 0x00, 0x01, 0xB3}).Bits(width, 12).Bits(height, 12).Bits(aspect, 4).Bits(rateCode, 4);
  // Bit rate, marker bit, buffer size, the constrained flag and two flags saying that no quantiser
  // matrices follow. These 32 bits end on a byte boundary, which the next unit's start code needs.
  return b.Bits(0x3FFFF, 18).Bits(1, 1).Bits(112, 10).Bits(0, 1).Bits(0, 1).Bits(0, 1);
}
// hExt and vExt are the two bits above the header's 12-bit width and height. rateN and rateD are
// stored one below their value, so the rate is multiplied by (rateN + 1) / (rateD + 1).
CBitWriter& SequenceExtension(CBitWriter& b, uint32_t hExt, uint32_t vExt, uint32_t rateN, uint32_t rateD) {
  // The identifier 1 in the first four bits makes this a sequence extension. The B5 start code is
  // shared with the picture coding extension, which has identifier 8.
  b.Bytes({0x00, 0x00, 0x01, 0xB5}).Bits(1, 4).Bits(0x48, 8).Bits(0, 1).Bits(1, 2).Bits(hExt, 2).Bits(vExt, 2);
  return b.Bits(0, 12).Bits(1, 1).Bits(0, 8).Bits(0, 1).Bits(rateN, 2).Bits(rateD, 5);
}
// The coding types are 1 for I, 2 for P, 3 for B and 4 for D, while the parser's sub-types count
// I, P and B from 0. The fields after the start code fill 40 bits, so the unit ends on a whole
// byte.
CBitWriter& PictureHeader(CBitWriter& b, uint32_t codingType) {
  return b.Bytes({0x00, 0x00, 0x01, 0x00}).Bits(0, 10).Bits(codingType, 3).Bits(0xFFFF, 16).Bits(0, 11);
}
// The first index of an f_code is the direction, 0 forward and 1 backward, and the second is
// horizontal or vertical. The value 15 means that the vector is not used. Structure is 1 for a top
// field, 2 for a bottom field and 3 for a frame.
CBitWriter& PictureCodingExtension(CBitWriter& b, uint32_t f00, uint32_t f01, uint32_t f10, uint32_t f11,
                                   uint32_t structure) {
  return b.Bytes({0x00, 0x00, 0x01, 0xB5})
      .Bits(8, 4)
      .Bits(f00, 4)
      .Bits(f01, 4)
      .Bits(f10, 4)
      .Bits(f11, 4)
      .Bits(0, 2)
      .Bits(structure, 2)
      .Bits(0, 16);
}
// Code 01 is the first slice of a picture. The two bytes after it are filler that gives the slice
// a body.
CBitWriter& Slice(CBitWriter& b) { return b.Bytes({0x00, 0x00, 0x01, 0x01}).Bytes({0x12, 0x34}); }

TEST(MPEG2ESParser, SequenceValuesCarryToLaterPictures) {
  CMPEG2ESParser parser;
  CBitWriter first;
  SequenceHeader(first, 720, 576, 2, 3);
  SequenceExtension(first, 0, 0, 0, 0);
  PictureHeader(first, 1);
  Slice(first);
  std::vector<uint8_t> bytes = first.Data();
  FrameInfo frame{};
  EXPECT_EQ(parser.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()), &frame), 0);
  EXPECT_EQ(uint32_t{frame.framesubtype}, 0u);
  EXPECT_EQ(uint32_t{frame.width}, 720u);
  EXPECT_EQ(uint32_t{frame.height}, 576u);
  EXPECT_EQ(uint32_t{frame.rate}, 25u);

  // This buffer has no sequence header, so 720 and 25 can come only from the first Parse. The
  // frame is zeroed again to make sure they are written anew.
  CBitWriter second;
  PictureHeader(second, 2);
  Slice(second);
  bytes = second.Data();
  frame = FrameInfo{};
  EXPECT_EQ(parser.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()), &frame), 0);
  EXPECT_EQ(uint32_t{frame.framesubtype}, 1u);
  EXPECT_EQ(uint32_t{frame.width}, 720u);
  EXPECT_EQ(uint32_t{frame.rate}, 25u);

  // A refused sequence header stores nothing.
  CBitWriter refused;
  // The size 352x288 is valid in itself, and only rate code 13 makes the header fail.
  SequenceHeader(refused, 352, 288, 2, 13);
  PictureHeader(refused, 3);
  Slice(refused);
  bytes = refused.Data();
  frame = FrameInfo{};
  EXPECT_EQ(parser.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()), &frame), -3);
  // The second picture is parsed once more. Getting 720x576 shows that the refused header did not
  // replace even the size.
  bytes = second.Data();
  EXPECT_EQ(parser.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()), &frame), 0);
  EXPECT_EQ(uint32_t{frame.width}, 720u);
  EXPECT_EQ(uint32_t{frame.height}, 576u);
}

TEST(MPEG2ESParser, SequenceHeadersAndExtensions) {
  struct Case {
    const char* what;
    uint32_t width, height, aspect, rateCode;
    bool extension;
    uint32_t hExt, rateN, rateD;
    int32_t result;
    uint32_t expectWidth, expectRate;
  };
  // Width 1024 with hExt 1 gives 1024 + (1 << 12) = 5120. Rate code 5 is 30 fps, and rateN 0 with
  // rateD 1 makes it 30 x 1/2 = 15. Code 3 is 25 fps, and 2 with 4 makes it 25 x 3/5 = 15.
  // Refusals give -1 for the size, -2 for the aspect and -3 for the rate, and leave width and rate
  // at 0.
  const Case cases[] = {
      {"plain 25 fps", 720, 576, 2, 3, true, 0, 0, 0, 0, 720, 25},
      {"size extension", 1024, 64, 1, 3, true, 1, 0, 0, 0, 5120, 25},
      {"rate extension 30 x 1/2", 176, 144, 1, 5, true, 0, 0, 1, 0, 176, 15},
      {"rate extension 25 x 3/5", 176, 144, 1, 3, true, 0, 2, 4, 0, 176, 15},
      {"24000/1001", 352, 240, 1, 1, false, 0, 0, 0, 0, 352, 24},
      {"60000/1001", 352, 240, 1, 7, false, 0, 0, 0, 0, 352, 60},
      {"code 12", 352, 240, 1, 12, false, 0, 0, 0, 0, 352, 12},
      {"zero width", 0, 576, 2, 3, false, 0, 0, 0, -1, 0, 0},
      {"zero height", 720, 0, 2, 3, false, 0, 0, 0, -1, 0, 0},
      {"aspect 0", 720, 576, 0, 3, false, 0, 0, 0, -2, 0, 0},
      {"rate code 0", 720, 576, 2, 0, false, 0, 0, 0, -3, 0, 0},
      {"rate code 13", 720, 576, 2, 13, false, 0, 0, 0, -3, 0, 0},
  };
  for (const Case& c : cases) {
    CBitWriter b;
    SequenceHeader(b, c.width, c.height, c.aspect, c.rateCode);
    if (c.extension) SequenceExtension(b, c.hExt, 0, c.rateN, c.rateD);
    PictureHeader(b, 1);
    Slice(b);
    std::vector<uint8_t> bytes = b.Data();
    // With a parser per case, the zeros expected after a refusal cannot be upset by values kept
    // from the row before.
    CMPEG2ESParser parser;
    FrameInfo frame{};
    EXPECT_EQ(parser.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()), &frame), c.result) << c.what;
    EXPECT_EQ(uint32_t{frame.width}, c.expectWidth) << c.what;
    EXPECT_EQ(uint32_t{frame.rate}, c.expectRate) << c.what;
  }
}

TEST(MPEG2ESParser, ExtensionsOutOfPlace) {
  CBitWriter b;
  SequenceHeader(b, 720, 576, 2, 3);
  // User data (B2) stands between the sequence header and its extension. The extension has to
  // follow the header directly, so the parser answers -4.
  b.Bytes({0x00, 0x00, 0x01, 0xB2}).Bytes({'x', 'y'});
  SequenceExtension(b, 0, 0, 0, 0);
  std::vector<uint8_t> bytes = b.Data();
  CMPEG2ESParser parser;
  FrameInfo frame{};
  EXPECT_EQ(parser.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()), &frame), -4);

  CBitWriter c;
  SequenceHeader(c, 720, 576, 2, 3);
  // Here an extension does follow directly, but it is the picture's and not the sequence's, which
  // gives the same -4.
  PictureCodingExtension(c, 15, 15, 15, 15, 3);
  bytes = c.Data();
  EXPECT_EQ(parser.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()), &frame), -4);
}

TEST(MPEG2ESParser, PictureCodingExtension) {
  struct Case {
    uint32_t codingType;
    uint32_t f00, f01, f10, f11;
    uint32_t structure;
    uint32_t subtype;
  };
  // For coding types 0 and 4 the f_codes decide. All four at 15 give I, a forward code in use with
  // both backward codes at 15 gives P, and a backward code other than 15 gives B. In the last row
  // f10 = 3 alone is enough for B.
  const Case cases[] = {
      {3, 1, 1, 1, 1, 1, 2},      // a B picture keeps its type
      {4, 15, 15, 15, 15, 3, 0},  // D picture: no prediction reads as I
      {4, 2, 15, 15, 15, 2, 1},   // forward only
      {0, 2, 2, 3, 3, 3, 2},      // backward in use
      {0, 15, 15, 3, 15, 3, 2},   // backward f_codes differ
  };
  for (const Case& c : cases) {
    CBitWriter b;
    PictureHeader(b, c.codingType);
    PictureCodingExtension(b, c.f00, c.f01, c.f10, c.f11, c.structure);
    Slice(b);
    std::vector<uint8_t> bytes = b.Data();
    CMPEG2ESParser parser;
    FrameInfo frame{};
    // No sequence header comes first, and Parse still returns 0: type and structure do not depend
    // on a known size.
    EXPECT_EQ(parser.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()), &frame), 0);
    EXPECT_EQ(uint32_t{frame.framesubtype}, c.subtype) << c.codingType << " " << c.f00;
    EXPECT_EQ(uint32_t{frame.picturestructure}, c.structure);
  }
}

TEST(MPEG2ESParser, WithoutSliceOrData) {
  CMPEG2ESParser parser;
  FrameInfo frame{};
  CBitWriter b;
  PictureHeader(b, 5);
  std::vector<uint8_t> bytes = b.Data();
  EXPECT_EQ(parser.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()), &frame), -1);
  EXPECT_EQ(uint32_t{frame.framesubtype}, kNoSubType);
  EXPECT_EQ(parser.GetFrameType(bytes.data(), static_cast<uint32_t>(bytes.size())), -1);
  EXPECT_EQ(parser.Parse(nullptr, 10, &frame), -1);
  EXPECT_EQ(parser.Parse(bytes.data(), 0, &frame), -1);

  // The picture header is a valid I, but it stands behind a slice. Its type must not be reported,
  // since a slice belongs to the picture header before it.
  CBitWriter sliceFirst;
  Slice(sliceFirst);
  PictureHeader(sliceFirst, 1);
  bytes = sliceFirst.Data();
  EXPECT_EQ(parser.GetFrameType(bytes.data(), static_cast<uint32_t>(bytes.size())), -1);
}

TEST(MPEG2ESParser, FrameStartCodes) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool start;
  };
  // Sequence header, group, picture, sequence end and first slice all start a frame, also behind a
  // stray byte. Slice 02 does not, because it continues a picture. Three bytes are too few, as the
  // code after 00 00 01 is missing.
  const Case cases[] = {
      {{0x00, 0x00, 0x01, 0xB8, 0x00}, true},
      {{0xAA, 0x00, 0x00, 0x01, 0xB7}, true},
      {{0x00, 0x00, 0x01, 0x00}, true},
      {{0x00, 0x00, 0x01, 0x01}, true},
      {{0x00, 0x00, 0x01, 0xB3}, true},
      {{0x55, 0x00, 0x00, 0x01, 0x02, 0x33}, false},
      {{0x00, 0x00, 0x01}, false},
      {{}, false},
  };
  CMPEG2ESParser parser;
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.bytes;
    EXPECT_EQ(parser.IsFrameStart(bytes.data(), static_cast<uint32_t>(bytes.size())), c.start);
    // The boundary answer is expected to equal the start answer in each case, including the empty
    // buffer.
    EXPECT_EQ(parser.IsFrameBoundary(bytes.data(), static_cast<uint32_t>(bytes.size())), c.start);
  }
}

}  // namespace
