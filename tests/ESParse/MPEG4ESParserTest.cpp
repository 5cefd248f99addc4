/*
 * Checks an MPEG-4 Visual stream parser against sample files with reference listings, and against
 * units built bit by bit in memory. VolBody writes the fields of a video object layer (VOL);
 * VolUnit, Vos and Vop add start codes, and Concat joins units into a stream. Parse returns 0 once
 * a VOL gives it a size and -1 otherwise. ParseVOLFrameRate is separate: it takes the bytes after
 * the VOL start code and reports through the rate and a found flag. A parser remembers a studio
 * profile between Parse calls, so the table tests make a new one for each case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ESParse/MPEG4ESParser.h"
#include "EsSamples.h"
#include "FrameInfo.h"
#include "fixtures/BitWriter.h"

using namespace Quenor::Zolmar;
using namespace ZolmarTest;

namespace {

// No expected subtype or rate equals 777, so a field preset to it shows whether the parser wrote
// it. A preset of 0 could not, because 0 is the subtype of an I-VOP.
constexpr uint32_t kUntouched = 777;

// Accepts start codes 0x20 to 0x2F, since the mask drops the low four bits. The loop bound adds to
// i instead of subtracting from length, so lengths 0 to 3 give false without unsigned wrap.
bool HoldsVol(const uint8_t* data, uint32_t length) {
  for (uint32_t i = 0; i + 3 < length; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0xF0) == 0x20) return true;
  }
  return false;
}

struct SampleCase {
  const char* name;
  bool rateFound;    // ffmpeg's own encoder leaves fixed_vop_rate clear
  uint32_t volRate;  // what the VOL gives: the time resolution when the rate is not fixed
};

class MPEG4Samples : public ::testing::TestWithParam<SampleCase> {};

// One parser takes all pictures in stream order. HoldsVol decides which of two outcomes to expect:
// a size with no subtype, or a subtype with no size.
TEST_P(MPEG4Samples, PicturesMatchTheReference) {
  const std::string base = std::string("mpeg4/") + GetParam().name;
  std::vector<uint8_t> data = ReadSample(base + ".m4v");
  const std::vector<RefFrame> frames = ReadFramesInStreamOrder(base + ".frames.txt");
  ASSERT_FALSE(frames.empty());

  CMPEG4ESParser parser;
  EXPECT_EQ(parser.GetEncodeType(), 1u);
  int volFrames = 0;
  for (const RefFrame& ref : frames) {
    // Adding in 64 bits keeps a large position plus size from wrapping past this check.
    ASSERT_LE(uint64_t{ref.pos} + ref.size, data.size());
    uint8_t* picture = data.data() + ref.pos;
    const uint32_t subtype = SubTypeOf(ref.pictType);
    FrameInfo frame{};
    frame.framesubtype = kUntouched;
    if (HoldsVol(picture, ref.size)) {
      // The walk stops at the VOL, before the VOP that follows it.
      ++volFrames;
      EXPECT_EQ(parser.Parse(picture, ref.size, &frame), 0) << "at " << ref.pos;
      EXPECT_EQ(uint32_t{frame.width}, ref.width);
      EXPECT_EQ(uint32_t{frame.height}, ref.height);
      EXPECT_EQ(uint32_t{frame.framesubtype}, kUntouched);
      PicSize size{};
      EXPECT_TRUE(parser.GetPicSize(picture, ref.size, &size));
      EXPECT_EQ(size.width, ref.width);
      EXPECT_EQ(size.height, ref.height);
    } else {
      // Here -1 means only that no VOL was met. The subtype is written all the same, so -1 does
      // not mean an untouched frame.
      EXPECT_EQ(parser.Parse(picture, ref.size, &frame), -1) << "at " << ref.pos;
      EXPECT_EQ(uint32_t{frame.framesubtype}, subtype) << "at " << ref.pos;
      EXPECT_EQ(uint32_t{frame.width}, 0u);
    }
    // GetFrameType goes on past a VOL to the VOP behind it, where Parse stops.
    EXPECT_EQ(parser.GetFrameType(picture, ref.size), static_cast<int32_t>(subtype)) << "at " << ref.pos;
    EXPECT_TRUE(parser.IsFrameStart(picture, ref.size));
    EXPECT_EQ(parser.IsFrameBoundary(picture, ref.size), ref.pictType != 'S') << "at " << ref.pos;
    EXPECT_EQ(uint32_t{frame.rate}, 0u);
  }
  EXPECT_GT(volFrames, 0);

  // This matches code 0x20 alone, narrower than HoldsVol, so each sample needs a layer with that
  // exact code.
  const uint8_t volCode[4] = {0, 0, 1, 0x20};
  const auto vol = std::search(data.begin(), data.end(), volCode, volCode + 4);
  ASSERT_NE(vol, data.end());
  FrameInfo frame{};
  uint8_t found = 0;
  uint8_t* after = &*vol + 4;
  EXPECT_EQ(parser.ParseVOLFrameRate(after, static_cast<uint32_t>(data.data() + data.size() - after), &frame, &found),
            0);
  EXPECT_EQ(found, GetParam().rateFound ? 1 : 0);
  EXPECT_EQ(uint32_t{frame.rate}, GetParam().volRate);
  // Only a fixed rate can be compared with the reference: the 30000 of ntsc_320x240 is a clock
  // resolution, not a picture rate.
  if (GetParam().rateFound) {
    EXPECT_EQ(uint32_t{frame.rate}, RefRoundedRate(ReadRefs(base + ".stream.txt").at(0), "r_frame_rate"));
  }
}

// Each name is both the base name of the sample's files and the test name's suffix, where
// GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Ffmpeg, MPEG4Samples,
                         ::testing::Values(
                             // B-VOPs, and a GOV header before each I-VOP.
                             SampleCase{"bframes_352x288", true, 25},
                             // 30000/1001 without a fixed rate: the VOL gives the resolution only.
                             SampleCase{"ntsc_320x240", false, 30000},
                             // S-VOPs from global motion compensation.
                             SampleCase{"xvid_gmc_320x240", true, 25}),
                         [](const auto& info) { return std::string(info.param.name); });

// The defaults describe a rectangular 352 x 288 layer at 25 / 1 = 25 pictures a second. Several
// tests expect these numbers without setting them.
struct VolFields {
  uint32_t objectType = 1;
  bool layerIdentifier = false;
  uint32_t verid = 1;
  uint32_t aspect = 1;
  bool vbv = false;
  uint32_t shape = 0;
  uint32_t resolution = 25;
  bool fixedRate = true;
  uint32_t increment = 1;
  uint32_t width = 352;
  uint32_t height = 288;
};

// The bits after a VOL start code.
CBitWriter& VolBody(CBitWriter& b, const VolFields& v) {
  b.Bits(0, 1).Bits(v.objectType, 8).Bits(v.layerIdentifier ? 1 : 0, 1);
  if (v.layerIdentifier) b.Bits(v.verid, 4).Bits(1, 3);
  b.Bits(v.aspect, 4);
  if (v.aspect == 15) b.Bits(12, 8).Bits(11, 8);
  b.Bits(v.vbv ? 1 : 0, 1);
  // The 79 bits of VBV parameters are written as 32 + 32 + 15 ones, which also sets the marker
  // bits among them.
  if (v.vbv) b.Bits(1, 2).Bits(1, 1).Bits(1, 1).Bits(0xFFFFFFFF, 32).Bits(0xFFFFFFFF, 32).Bits(0x7FFF, 15);
  b.Bits(v.shape, 2);
  // verid counts here even when layerIdentifier is false and it was not written, so a test that
  // wants the shape extension must set both.
  if (v.shape == 3 && v.verid != 1) b.Bits(0, 4);
  b.Bits(1, 1).Bits(v.resolution, 16).Bits(1, 1).Bits(v.fixedRate ? 1 : 0, 1);
  if (v.fixedRate) {
    // The increment takes as many bits as resolution - 1 needs, but at least one: 25 gives 24 and
    // 5 bits, 30000 gives 29999 and 15 bits, 1 gives 0 and still 1 bit. The limit of 32 keeps the
    // shift defined if resolution is 0 and the subtraction wraps.
    uint32_t bits = 1;
    while (bits < 32 && ((v.resolution - 1) >> bits) != 0) ++bits;
    b.Bits(v.increment, bits);
  }
  b.Bits(1, 1).Bits(v.width, 13).Bits(1, 1).Bits(v.height, 13).Bits(1, 1).Bits(0, 1).Bits(1, 1);
  return b;
}

std::vector<uint8_t> VolUnit(const VolFields& v) {
  CBitWriter b;
  b.Bytes({0x00, 0x00, 0x01, 0x20});
  VolBody(b, v);
  return b.Data();
}

std::vector<uint8_t> Vos(uint8_t profileAndLevel) {
  return CBitWriter().Bytes({0x00, 0x00, 0x01, 0xB0}).Bits(profileAndLevel, 8).Data();
}

std::vector<uint8_t> Vop(uint32_t codingType) {
  return CBitWriter().Bytes({0x00, 0x00, 0x01, 0xB6}).Bits(codingType, 2).Bits(0x12345, 30).Data();
}

TEST(MPEG4ESParser, SequenceWithVolAndVop) {
  std::vector<uint8_t> data =
      Concat({Vos(0x08), CBitWriter().Bytes({0x00, 0x00, 0x01, 0xB5}).Bits(0, 1).Bits(1, 4).Bits(0, 1).Data(),
              CBitWriter().Bytes({0x00, 0x00, 0x01, 0x00}).Data(), VolUnit({}), Vop(0)});
  CMPEG4ESParser parser;
  FrameInfo frame{};
  EXPECT_EQ(parser.Parse(data.data(), static_cast<uint32_t>(data.size()), &frame), 0);
  EXPECT_EQ(uint32_t{frame.width}, 352u);
  EXPECT_EQ(uint32_t{frame.height}, 288u);
  std::vector<uint8_t> vol = VolUnit({});
  uint8_t found = 0;
  EXPECT_EQ(parser.ParseVOLFrameRate(vol.data() + 4, static_cast<uint32_t>(vol.size() - 4), &frame, &found), 0);
  EXPECT_EQ(uint32_t{frame.rate}, 25u);
  EXPECT_EQ(found, 1);
}

TEST(MPEG4ESParser, VopTypes) {
  struct Case {
    uint32_t codingType;
    uint32_t subtype;
    bool boundary;
  };
  // Coding type 3, the S-VOP, reports subtype 1 like a P-VOP, and is the one type that is no
  // boundary on its own.
  const Case cases[] = {{0, 0, true}, {1, 1, true}, {2, 2, true}, {3, 1, false}};
  for (const Case& c : cases) {
    // A GOV header before the VOP is passed over.
    std::vector<uint8_t> data =
        Concat({CBitWriter().Bytes({0x00, 0x00, 0x01, 0xB3}).Bits(0x3FFFF, 18).Bits(3, 2).Data(), Vop(c.codingType)});
    CMPEG4ESParser parser;
    FrameInfo frame{};
    frame.framesubtype = kUntouched;
    EXPECT_EQ(parser.Parse(data.data(), static_cast<uint32_t>(data.size()), &frame), -1);
    EXPECT_EQ(uint32_t{frame.framesubtype}, c.subtype);
    EXPECT_EQ(parser.GetFrameType(data.data(), static_cast<uint32_t>(data.size())), static_cast<int32_t>(c.subtype));
    EXPECT_TRUE(parser.IsFrameStart(data.data(), static_cast<uint32_t>(data.size())));
    EXPECT_EQ(parser.IsFrameBoundary(data.data(), static_cast<uint32_t>(data.size())), c.boundary);
  }
  // An S-VOP does not stop the boundary search.
  std::vector<uint8_t> both = Concat({Vop(3), Vop(1)});
  CMPEG4ESParser parser;
  EXPECT_TRUE(parser.IsFrameBoundary(both.data(), static_cast<uint32_t>(both.size())));
  // A VOP start code as the last bytes: no coding type to read.
  std::vector<uint8_t> tail = {0x55, 0x00, 0x00, 0x01, 0xB6};
  EXPECT_EQ(parser.GetFrameType(tail.data(), static_cast<uint32_t>(tail.size())), -1);
  EXPECT_FALSE(parser.IsFrameBoundary(tail.data(), static_cast<uint32_t>(tail.size())));
  EXPECT_EQ(parser.GetFrameType(tail.data(), 0), -1);
}

// Parse and GetPicSize must agree on whether a VOL gives a size. ParseVOLFrameRate does not depend
// on the shape, so it still finds 25 for the shapes that Parse refuses.
TEST(MPEG4ESParser, VolFieldsAndRates) {
  struct Case {
    const char* what;
    VolFields vol;
    int32_t parse;  // Parse result; the size is written on 0
    uint32_t rate;  // ParseVOLFrameRate
    uint8_t found;
  };
  VolFields extended;
  extended.layerIdentifier = true;
  extended.verid = 2;
  extended.aspect = 15;
  extended.vbv = true;
  extended.width = 720;
  extended.height = 576;
  VolFields ntscFixed;
  // 30000 / 1001 is about 29.97 and is expected rounded to 30. Without the fixed flag no increment
  // is written, and the result is the resolution itself.
  ntscFixed.resolution = 30000;
  ntscFixed.increment = 1001;
  VolFields ntscFree = ntscFixed;
  ntscFree.fixedRate = false;
  VolFields zeroIncrement;
  zeroIncrement.increment = 0;
  VolFields binary;
  binary.shape = 1;
  VolFields grayscale;
  // Version 2 with shape 3 makes VolBody add the 4-bit shape extension. A rate reader that did not
  // skip it would take the resolution from the wrong bits.
  grayscale.layerIdentifier = true;
  grayscale.verid = 2;
  grayscale.shape = 3;
  VolFields zeroResolution;
  zeroResolution.resolution = 0;
  zeroResolution.fixedRate = false;
  VolFields slow;
  slow.resolution = 1;
  slow.increment = 1;
  VolFields fast;
  fast.resolution = 121;
  fast.fixedRate = false;
  const Case cases[] = {
      {"plain", {}, 0, 25, 1},
      {"identifier, extended PAR, VBV", extended, 0, 25, 1},
      {"30000/1001 fixed", ntscFixed, 0, 30, 1},
      {"30000 without a fixed rate", ntscFree, 0, 30000, 0},
      // A fixed increment of 0 names no interval: no fixed rate.
      {"fixed increment 0", zeroIncrement, 0, 25, 1},
      {"binary shape", binary, -1, 25, 1},
      {"grayscale with shape extension", grayscale, -1, 25, 1},
      {"resolution 0", zeroResolution, -1, kUntouched, 0},
      {"one per second", slow, 0, 1, 1},
      {"above 120", fast, 0, 121, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data = VolUnit(c.vol);
    CMPEG4ESParser parser;
    FrameInfo frame{};
    EXPECT_EQ(parser.Parse(data.data(), static_cast<uint32_t>(data.size()), &frame), c.parse) << c.what;
    if (c.parse == 0) {
      EXPECT_EQ(uint32_t{frame.width}, c.vol.width) << c.what;
      EXPECT_EQ(uint32_t{frame.height}, c.vol.height) << c.what;
    }
    PicSize size{};
    EXPECT_EQ(parser.GetPicSize(data.data(), static_cast<uint32_t>(data.size()), &size), c.parse == 0) << c.what;
    frame.rate = kUntouched;
    uint8_t found = 0;
    std::vector<uint8_t> body = ExactCopy(data.data() + 4, data.size() - 4);
    EXPECT_EQ(parser.ParseVOLFrameRate(body.data(), static_cast<uint32_t>(body.size()), &frame, &found), 0);
    EXPECT_EQ(uint32_t{frame.rate}, c.rate) << c.what;
    EXPECT_EQ(found, c.found) << c.what;
  }
}

// Cuts a VOL that has its optional parts at each byte length. Every reader must give the whole
// value or none, not a number made up from bits past the end.
TEST(MPEG4ESParser, TruncatedVolReadsOnlyWhatIsThere) {
  VolFields v;
  v.layerIdentifier = true;
  v.aspect = 15;
  v.vbv = true;
  const std::vector<uint8_t> data = VolUnit(v);
  // Bytes after the start code up to the end of the rate fields, and to the
  // end of the size fields.
  const uint32_t rateBytes = (1 + 8 + 1 + 7 + 4 + 16 + 1 + 3 + 1 + 79 + 2 + 1 + 16 + 1 + 1 + 5 + 7) / 8;
  // Two markers and two 13-bit sizes bring it to 175 bits, or 22 bytes. With 19 to 21 bytes the
  // rate is known and the size is not.
  const uint32_t sizeBytes =
      (1 + 8 + 1 + 7 + 4 + 16 + 1 + 3 + 1 + 79 + 2 + 1 + 16 + 1 + 1 + 5 + 1 + 13 + 1 + 13 + 7) / 8;
  for (uint32_t length = 0; length + 4 <= data.size(); ++length) {
    std::vector<uint8_t> body = ExactCopy(data.data() + 4, length);
    CMPEG4ESParser parser;
    FrameInfo frame{};
    frame.rate = kUntouched;
    uint8_t found = 0;
    parser.ParseVOLFrameRate(body.data(), length, &frame, &found);
    EXPECT_EQ(uint32_t{frame.rate}, length >= rateBytes ? 25u : kUntouched) << length;

    // length leaves out the start code, so this unit is 4 bytes longer while the threshold stays
    // the same.
    std::vector<uint8_t> unit = ExactCopy(data.data(), length + 4);
    FrameInfo sized{};
    EXPECT_EQ(parser.Parse(unit.data(), length + 4, &sized), length >= sizeBytes ? 0 : -1) << length;
    EXPECT_EQ(uint32_t{sized.width}, length >= sizeBytes ? 352u : 0u) << length;
    PicSize size{};
    EXPECT_EQ(parser.GetPicSize(unit.data(), length + 4, &size), length >= sizeBytes) << length;
  }
}

// A studio VOL has its own layout, which Parse expects only after a sequence header with a studio
// profile such as 0xE1. Either layout fails under the other profile.
TEST(MPEG4ESParser, StudioProfile) {
  // A studio VOL: object type 14, verid, shape 0, shape extension,
  // progressive_sequence, rgb_components, chroma_format, bit_depth 10, size.
  auto studioVol = [](uint32_t chroma, uint32_t depth, uint32_t shape) {
    return CBitWriter()
        .Bytes({0x00, 0x00, 0x01, 0x20})
        .Bits(0, 1)
        .Bits(14, 8)
        .Bits(1, 4)
        .Bits(shape, 2)
        .Bits(0, 4)
        .Bits(1, 1)
        .Bits(0, 1)
        .Bits(chroma, 2)
        .Bits(depth, 4)
        .Bits(1, 1)
        .Bits(1920, 14)
        .Bits(1, 1)
        .Bits(1080, 14)
        .Bits(0, 8)
        .Data();
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    int32_t result;
    uint32_t width;
  };
  const Case cases[] = {
      {"studio VOS and VOL", Concat({Vos(0xE1), studioVol(1, 10, 0)}), 0, 1920},
      {"studio VOL without studio VOS", studioVol(1, 10, 0), -1, 0},
      {"illegal chroma format", Concat({Vos(0xE1), studioVol(0, 10, 0)}), -1, 0},
      {"bit depth 8", Concat({Vos(0xE1), studioVol(1, 8, 0)}), -1, 0},
      {"studio VOS, ordinary VOL", Concat({Vos(0xE1), VolUnit({})}), -1, 0},
      {"studio visual object of type 2",
       Concat(
           {Vos(0xE1), CBitWriter().Bytes({0x00, 0x00, 0x01, 0xB5}).Bits(1, 4).Bits(2, 4).Data(), studioVol(1, 10, 0)}),
       -1, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data = c.data;
    CMPEG4ESParser parser;
    FrameInfo frame{};
    EXPECT_EQ(parser.Parse(data.data(), static_cast<uint32_t>(data.size()), &frame), c.result) << c.what;
    EXPECT_EQ(uint32_t{frame.width}, c.width) << c.what;
  }

  // The studio flag stays for the life of the parser.
  CMPEG4ESParser parser;
  FrameInfo frame{};
  std::vector<uint8_t> studio = Vos(0xE1);
  EXPECT_EQ(parser.Parse(studio.data(), static_cast<uint32_t>(studio.size()), &frame), -1);  // no VOL
  // Profile 0x08 does not clear the flag that 0xE1 set, so a plain VOL is refused. Switching to
  // another kind of stream takes a new parser.
  std::vector<uint8_t> simple = Concat({Vos(0x08), VolUnit({})});
  EXPECT_EQ(parser.Parse(simple.data(), static_cast<uint32_t>(simple.size()), &frame), -1);
  EXPECT_EQ(uint32_t{frame.width}, 0u);
  // GetPicSize keeps its own profile for each call.
  PicSize size{};
  EXPECT_TRUE(parser.GetPicSize(simple.data(), static_cast<uint32_t>(simple.size()), &size));
  EXPECT_EQ(size.width, 352u);
}

// Null with a length above 0 and a valid pointer with length 0 are separate cases, so a check of
// one does not cover the other.
TEST(MPEG4ESParser, NoData) {
  CMPEG4ESParser parser;
  FrameInfo frame{};
  uint8_t byte = 0;
  PicSize size{};
  EXPECT_EQ(parser.Parse(nullptr, 10, &frame), -1);
  EXPECT_EQ(parser.Parse(&byte, 0, &frame), -1);
  EXPECT_FALSE(parser.GetPicSize(nullptr, 10, &size));
  EXPECT_FALSE(parser.IsFrameStart(nullptr, 10));
  EXPECT_FALSE(parser.IsFrameBoundary(&byte, 0));
  // byte serves as the found flag. The return value is 0 as for a good VOL, so the rate left at 0
  // is what shows that nothing was read.
  EXPECT_EQ(parser.ParseVOLFrameRate(nullptr, 20, &frame, &byte), 0);
  EXPECT_EQ(uint32_t{frame.rate}, 0u);
}

}  // namespace
