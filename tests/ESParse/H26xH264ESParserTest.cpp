#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "ESParse/H264ESParser.h"
#include "FrameInfo.h"
#include "H26xTestUtil.h"
#include "fixtures/BitWriter.h"

namespace Quenor::Zolmar {
namespace {

using ZolmarTest::CBitWriter;
using ZolmarTest::Concat;
using ZolmarTest::MakeNalUnit;
using Bytes = std::vector<uint8_t>;
using ZolmarTest::H26x::Picture;

// The fields of a hand-built SPS; defaults make a 1920x1088 4:2:0 high
// profile stream cropped to 1080 rows at 25 frames per second.
struct Sps {
  uint32_t profile = 100;
  uint32_t level = 40;
  uint32_t id = 0;
  uint32_t chroma = 1;
  bool separateColourPlane = false;
  uint32_t bitDepthLuma = 0;
  uint32_t bitDepthChroma = 0;
  uint32_t log2MaxFrameNumMinus4 = 0;
  uint32_t pocType = 0;
  uint32_t log2MaxPocLsbMinus4 = 2;
  uint32_t pocCycle = 0;
  uint32_t widthInMbsMinus1 = 119;
  uint32_t heightInMapUnitsMinus1 = 67;
  bool frameMbsOnly = true;
  uint32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 4;
  bool timing = true;
  uint32_t numUnitsInTick = 1;
  uint32_t timeScale = 50;
};

Bytes BuildSps(const Sps& s) {
  CBitWriter w;
  w.Bits(s.profile, 8).Bits(0, 8).Bits(s.level, 8).UE(s.id);
  if (s.profile == 100 || s.profile == 110 || s.profile == 122 || s.profile == 244) {
    w.UE(s.chroma);
    if (s.chroma == 3) {
      w.Flag(s.separateColourPlane);
    }
    w.UE(s.bitDepthLuma).UE(s.bitDepthChroma).Flag(false).Flag(false);
  }
  w.UE(s.log2MaxFrameNumMinus4).UE(s.pocType);
  if (s.pocType == 0) {
    w.UE(s.log2MaxPocLsbMinus4);
  } else if (s.pocType == 1) {
    w.Flag(false).SE(0).SE(0).UE(s.pocCycle);
    for (uint32_t i = 0; i < s.pocCycle; ++i) {
      w.SE(1);
    }
  }
  w.UE(1).Flag(false).UE(s.widthInMbsMinus1).UE(s.heightInMapUnitsMinus1).Flag(s.frameMbsOnly);
  if (!s.frameMbsOnly) {
    w.Flag(false);
  }
  w.Flag(true);
  const bool crop = s.cropLeft + s.cropRight + s.cropTop + s.cropBottom != 0;
  w.Flag(crop);
  if (crop) {
    w.UE(s.cropLeft).UE(s.cropRight).UE(s.cropTop).UE(s.cropBottom);
  }
  w.Flag(true);                                    // vui_parameters_present_flag
  w.Flag(false).Flag(false).Flag(false).Flag(false);  // aspect, overscan, signal, chroma loc
  w.Flag(s.timing);
  if (s.timing) {
    w.Bits(s.numUnitsInTick, 32).Bits(s.timeScale, 32).Flag(true);
  }
  w.Flag(false).Flag(false).Flag(false).Flag(false).Trailing();
  return MakeNalUnit({0x67}, w.Data(), true);
}

Bytes BuildPps() {
  CBitWriter w;
  w.UE(0).UE(0).Flag(false).Flag(false).UE(0).UE(0).UE(0).Flag(false).Bits(0, 2).SE(0).SE(0).SE(0).Flag(false)
      .Flag(false).Flag(false).Trailing();
  return MakeNalUnit({0x68}, w.Data());
}

struct Slice {
  uint8_t header = 0x65;
  uint32_t firstMb = 0;
  uint32_t sliceType = 7;
  uint32_t frameNum = 0;
  uint32_t frameNumBits = 4;
  uint32_t ppsId = 0;
  bool fieldCoded = false;  // the SPS has frame_mbs_only_flag 0
  bool fieldPic = false;
  bool bottomField = false;
  size_t dataBytes = 20;  // slice data after the header fields
};

Bytes BuildSlice(const Slice& s) {
  CBitWriter w;
  w.UE(s.firstMb).UE(s.sliceType).UE(s.ppsId).Bits(s.frameNum, s.frameNumBits);
  if (s.fieldCoded) {
    w.Flag(s.fieldPic);
    if (s.fieldPic) {
      w.Flag(s.bottomField);
    }
  }
  w.Trailing();
  w.Bytes(Bytes(s.dataBytes, 0x5A));
  return MakeNalUnit({s.header}, w.Data());
}

Slice PSlice(uint32_t frameNum) {
  Slice s;
  s.header = 0x41;
  s.sliceType = 5;
  s.frameNum = frameNum;
  return s;
}

Picture ParseFrame(CH264ESParser& parser, Bytes bytes) {
  FrameInfo frame{};
  EXPECT_EQ(parser.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()), &frame), 0);
  return ZolmarTest::H26x::PictureOf(frame);
}

// --- Real encoder streams --------------------------------------------------

struct StreamCase {
  const char* name;
  uint32_t rate;
  uint32_t codedWidth;
  uint32_t codedHeight;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class H264StreamTest : public ::testing::TestWithParam<StreamCase> {};

bool IsAccessUnitDelimiter(uint8_t header) { return (header & 0x1F) == 9; }

TEST_P(H264StreamTest, EveryAccessUnitMatchesTheReference) {
  const StreamCase& c = GetParam();
  const auto sample =
      ZolmarTest::H26x::ReadSampleUnits(std::string("h264/") + c.name, ".h264", IsAccessUnitDelimiter);
  const auto& units = sample.units;
  const auto& refs = sample.refs;
  ASSERT_EQ(units.size(), refs.size());

  CH264ESParser parser;
  ZolmarTest::H26x::ExpectUnitsMatchTheReference(parser, sample, c.rate, [&](Bytes& unit, size_t i, const Picture& frame) {
    EXPECT_EQ(frame.picturestructure, PICTURE_STRUCTURE_FRAME);
    EXPECT_EQ(parser.GetFrameType(unit.data(), static_cast<uint32_t>(unit.size())), static_cast<int32_t>(refs[i].subtype));
  });

  Bytes first = units[0];
  CH264ESParser probe;
  PicSizeInfo size{};
  ASSERT_TRUE(probe.GetPicSize(first.data(), static_cast<uint32_t>(first.size()), &size));
  EXPECT_EQ(size.width, refs[0].width);
  EXPECT_EQ(size.height, refs[0].height);
  EXPECT_EQ(size.codedwidth, c.codedWidth);
  EXPECT_EQ(size.codedheight, c.codedHeight);
  EXPECT_EQ(probe.GetPictureStructure(first.data(), static_cast<uint32_t>(first.size())), PICTURE_STRUCTURE_FRAME);
}

// Fed NAL unit by NAL unit, as a raw stream parser does, exactly one unit of
// each picture starts a frame, and every delimiter is a boundary.
TEST_P(H264StreamTest, FrameStartsOncePerPictureNalByNal) {
  const std::string base = std::string("h264/") + GetParam().name;
  const auto refs = ZolmarTest::H26x::ReadRefFrames(base + ".frames.csv");
  const auto counts =
      ZolmarTest::H26x::FeedNalByNal<CH264ESParser>(ZolmarTest::H26x::ReadSample(base + ".h264"), IsAccessUnitDelimiter);
  EXPECT_EQ(counts.starts, refs.size());
  EXPECT_EQ(counts.boundaries, refs.size());
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, H264StreamTest,
    ::testing::Values(StreamCase{"base_1920x1080_bframes", 25, 1920, 1088},
                      StreamCase{"mbaff_352x288", 25, 352, 288},
                      // Crop units of 4:2:2 and 4:4:4 are one row, not two.
                      StreamCase{"yuv422_1920x1080", 25, 1920, 1088},
                      StreamCase{"yuv444_1920x1080", 25, 1920, 1088},
                      StreamCase{"10bit_320x240", 25, 320, 240},
                      // 60000 / (2 x 1001) truncates to 29.
                      StreamCase{"ntsc_320x240", 29, 320, 240},
                      // P and B slices of under 9 bytes on still content.
                      StreamCase{"still_176x144", 25, 176, 144}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// --- Hand-built units ------------------------------------------------------

TEST(H264ESParser, KeyPictureCarriesSizeAndRateToLaterPictures) {
  CH264ESParser parser;
  Picture idr = ParseFrame(parser, Concat({BuildSps({}), BuildPps(), BuildSlice({})}));
  EXPECT_EQ(idr.framesubtype, 0u);
  EXPECT_EQ(idr.width, 1920u);
  EXPECT_EQ(idr.height, 1080u);
  EXPECT_EQ(idr.rate, 25u);
  EXPECT_EQ(idr.picturestructure, PICTURE_STRUCTURE_FRAME);

  Picture p = ParseFrame(parser, BuildSlice(PSlice(1)));
  EXPECT_EQ(p.framesubtype, 1u);
  EXPECT_EQ(p.width, 1920u);
  EXPECT_EQ(p.height, 1080u);
  EXPECT_EQ(p.rate, 25u);
  EXPECT_EQ(p.picturestructure, PICTURE_STRUCTURE_FRAME);
}

TEST(H264ESParser, KeyPictureWithoutSpsTakesTheLastSpsSize) {
  CH264ESParser parser;
  Sps sps;
  sps.widthInMbsMinus1 = 21;
  sps.heightInMapUnitsMinus1 = 17;
  sps.cropBottom = 0;
  sps.timing = false;
  ParseFrame(parser, BuildSps(sps));
  Picture idr = ParseFrame(parser, BuildSlice({}));
  EXPECT_EQ(idr.framesubtype, 0u);
  EXPECT_EQ(idr.width, 352u);
  EXPECT_EQ(idr.height, 288u);
  EXPECT_EQ(idr.rate, 0u);  // no timing: callers put in their default
  EXPECT_EQ(idr.picturestructure, PICTURE_STRUCTURE_FRAME);
  Picture p = ParseFrame(parser, BuildSlice(PSlice(1)));
  EXPECT_EQ(p.width, 352u);
  EXPECT_EQ(p.picturestructure, PICTURE_STRUCTURE_UNKNOWN);
}

TEST(H264ESParser, SubTypeOfEachSliceType) {
  struct Case {
    uint32_t sliceType;
    uint32_t subtype;
  };
  for (const Case c : {Case{0, 1}, Case{5, 1}, Case{1, 2}, Case{6, 2}, Case{2, 0}, Case{7, 0}, Case{3, UINT32_MAX},
                       Case{4, UINT32_MAX}, Case{8, UINT32_MAX}, Case{9, UINT32_MAX}}) {
    CH264ESParser parser;
    ParseFrame(parser, Concat({BuildSps({}), BuildSlice({})}));
    Slice s = PSlice(1);
    s.sliceType = c.sliceType;
    Picture frame = ParseFrame(parser, BuildSlice(s));
    EXPECT_EQ(frame.framesubtype, c.subtype) << "slice_type " << c.sliceType;
    EXPECT_EQ(frame.width, 1920u) << "slice_type " << c.sliceType;
  }
}

TEST(H264ESParser, ParameterSetsAloneReportAKeyPicture) {
  CH264ESParser parser;
  Picture frame = ParseFrame(parser, Concat({BuildSps({}), BuildPps()}));
  EXPECT_EQ(frame.framesubtype, 0u);
  EXPECT_EQ(frame.height, 1080u);
}

// A P slice whose header and data fit in a few bytes is still a P slice.
TEST(H264ESParser, TinyPSliceIsNotAKeyPicture) {
  CH264ESParser parser;
  ParseFrame(parser, Concat({BuildSps({}), BuildSlice({})}));
  Slice s = PSlice(1);
  s.dataBytes = 1;
  Bytes unit = BuildSlice(s);
  ASSERT_LT(unit.size(), 3u + 1 + 9);
  Picture frame = ParseFrame(parser, unit);
  EXPECT_EQ(frame.framesubtype, 1u);
  // The cached values are those of the key picture, not a cleared set.
  EXPECT_EQ(frame.width, 1920u);
  EXPECT_EQ(parser.GetFrameType(unit.data(), static_cast<uint32_t>(unit.size())), 1);
}

// Field-coded (PAFF) pictures: each field is its own picture, both fields
// of a frame share frame_num, and the height counts both fields.
TEST(H264ESParser, FieldPictures) {
  Sps sps;
  sps.frameMbsOnly = false;
  sps.heightInMapUnitsMinus1 = 33;
  sps.cropBottom = 4;  // 2 x 2 x 4 rows off 1088
  Slice top;
  top.fieldCoded = true;
  top.fieldPic = true;
  Slice bottom = top;
  bottom.header = 0x41;
  bottom.sliceType = 5;
  bottom.bottomField = true;

  CH264ESParser parser;
  Bytes first = Concat({BuildSps(sps), BuildPps(), BuildSlice(top)});
  Picture f1 = ParseFrame(parser, first);
  EXPECT_EQ(f1.framesubtype, 0u);
  EXPECT_EQ(f1.height, 1072u);
  EXPECT_EQ(f1.picturestructure, PICTURE_STRUCTURE_TOP_FIELD);
  Bytes second = BuildSlice(bottom);
  Picture f2 = ParseFrame(parser, second);
  EXPECT_EQ(f2.framesubtype, 1u);
  EXPECT_EQ(f2.picturestructure, PICTURE_STRUCTURE_TOP_FIELD);  // cached from the key picture

  CH264ESParser probe;
  PicSizeInfo size{};
  ASSERT_TRUE(probe.GetPicSize(first.data(), static_cast<uint32_t>(first.size()), &size));
  EXPECT_EQ(size.framembsonly, 0u);
  EXPECT_EQ(size.codedheight, 1088u);
  EXPECT_EQ(size.height, 1072u);
  EXPECT_EQ(probe.GetPictureStructure(first.data(), static_cast<uint32_t>(first.size())),
            PICTURE_STRUCTURE_TOP_FIELD);
  EXPECT_EQ(probe.GetPictureStructure(second.data(), static_cast<uint32_t>(second.size())),
            PICTURE_STRUCTURE_BOTTOM_FIELD);

  CH264ESParser scanner;
  ParseFrame(scanner, first);
  Bytes topSlice = BuildSlice(top);
  EXPECT_TRUE(scanner.IsFrameStart(topSlice.data(), static_cast<uint32_t>(topSlice.size())));
  EXPECT_TRUE(scanner.IsFrameStart(second.data(), static_cast<uint32_t>(second.size())));
  // The second field of a pair does not open a new access unit.
  CH264ESParser boundary;
  ParseFrame(boundary, first);
  EXPECT_TRUE(boundary.IsFrameBoundary(topSlice.data(), static_cast<uint32_t>(topSlice.size())));
  EXPECT_FALSE(boundary.IsFrameBoundary(second.data(), static_cast<uint32_t>(second.size())));
  Bytes next = BuildSlice([&] {
    Slice s = top;
    s.header = 0x41;
    s.sliceType = 5;
    s.frameNum = 1;
    return s;
  }());
  EXPECT_TRUE(boundary.IsFrameBoundary(next.data(), static_cast<uint32_t>(next.size())));
}

struct CropCase {
  const char* name;
  uint32_t profile;
  uint32_t chroma;
  bool frameMbsOnly;
  uint32_t cropRight;
  uint32_t cropBottom;
  uint32_t width;
  uint32_t height;
};

void PrintTo(const CropCase& c, std::ostream* os) { *os << c.name; }

class H264CropTest : public ::testing::TestWithParam<CropCase> {};

TEST_P(H264CropTest, CropUnitsFollowTheChromaFormat) {
  const CropCase& c = GetParam();
  Sps sps;
  sps.profile = c.profile;
  sps.chroma = c.chroma;
  sps.frameMbsOnly = c.frameMbsOnly;
  sps.heightInMapUnitsMinus1 = c.frameMbsOnly ? 67 : 33;
  sps.cropRight = c.cropRight;
  sps.cropBottom = c.cropBottom;
  Bytes unit = Concat({BuildSps(sps), BuildSlice({})});
  CH264ESParser parser;
  Picture frame = ParseFrame(parser, unit);
  EXPECT_EQ(frame.width, c.width);
  EXPECT_EQ(frame.height, c.height);
  PicSizeInfo size{};
  ASSERT_TRUE(CH264ESParser().GetPicSize(unit.data(), static_cast<uint32_t>(unit.size()), &size));
  EXPECT_EQ(size.width, c.width);
  EXPECT_EQ(size.height, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, H264CropTest,
    ::testing::Values(CropCase{"Main420", 77, 1, true, 0, 4, 1920, 1080},
                      CropCase{"High420Right", 100, 1, true, 4, 4, 1912, 1080},
                      CropCase{"High422", 122, 2, true, 4, 8, 1912, 1080},
                      CropCase{"High444", 244, 3, true, 8, 8, 1912, 1080},
                      CropCase{"Monochrome", 100, 0, true, 8, 8, 1912, 1080},
                      CropCase{"High420Fields", 100, 1, false, 0, 2, 1920, 1080},
                      CropCase{"High422Fields", 122, 2, false, 0, 4, 1920, 1080}),
    [](const ::testing::TestParamInfo<CropCase>& info) { return std::string(info.param.name); });

// An SPS that fails leaves every value of the last good one in force: the
// size, and the field layout and frame_num width that slice headers are read
// with.
struct BadSpsCase {
  const char* name;
  Sps sps;
};

void PrintTo(const BadSpsCase& c, std::ostream* os) { *os << c.name; }

Sps With(void (*change)(Sps&)) {
  Sps s;
  s.frameMbsOnly = true;  // differs from the good SPS below
  s.widthInMbsMinus1 = 39;
  change(s);
  return s;
}

class H264BadSpsTest : public ::testing::TestWithParam<BadSpsCase> {};

TEST_P(H264BadSpsTest, LastGoodSpsStays) {
  Sps good;
  good.frameMbsOnly = false;
  good.heightInMapUnitsMinus1 = 33;
  good.cropBottom = 2;
  Slice bottom;
  bottom.fieldCoded = true;
  bottom.fieldPic = true;
  bottom.bottomField = true;

  CH264ESParser parser;
  Picture first = ParseFrame(parser, Concat({BuildSps(good), BuildSlice(bottom)}));
  ASSERT_EQ(first.height, 1080u);
  ASSERT_EQ(first.picturestructure, PICTURE_STRUCTURE_BOTTOM_FIELD);

  Bytes bad = BuildSps(GetParam().sps);
  CH264ESParser::SPSResult result{};
  EXPECT_EQ(parser.ParseSPS(bad.data(), static_cast<uint32_t>(bad.size()), &result), -1);
  EXPECT_EQ(result.width, 0u);
  Picture frame = ParseFrame(parser, Concat({bad, BuildSlice(bottom)}));
  EXPECT_EQ(frame.framesubtype, 0u);
  EXPECT_EQ(frame.width, 1920u);
  EXPECT_EQ(frame.height, 1080u);
  EXPECT_EQ(frame.picturestructure, PICTURE_STRUCTURE_BOTTOM_FIELD);

  PicSizeInfo size{};
  EXPECT_FALSE(parser.GetPicSize(bad.data(), static_cast<uint32_t>(bad.size()), &size));
  Bytes slice = BuildSlice(bottom);
  EXPECT_EQ(parser.GetPictureStructure(slice.data(), static_cast<uint32_t>(slice.size())),
            PICTURE_STRUCTURE_BOTTOM_FIELD);
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, H264BadSpsTest,
    ::testing::Values(
        BadSpsCase{"FrameNumWidth17", With([](Sps& s) { s.log2MaxFrameNumMinus4 = 13; })},
        BadSpsCase{"FrameNumWidthHuge", With([](Sps& s) { s.log2MaxFrameNumMinus4 = 4000; })},
        BadSpsCase{"PocLsbWidth17", With([](Sps& s) { s.log2MaxPocLsbMinus4 = 13; })},
        BadSpsCase{"SpsId32", With([](Sps& s) { s.id = 32; })},
        BadSpsCase{"ChromaFormat4", With([](Sps& s) { s.chroma = 4; })},
        BadSpsCase{"LumaChromaDepthsDiffer", With([](Sps& s) { s.bitDepthChroma = 2; })},
        BadSpsCase{"BitDepth15", With([](Sps& s) { s.bitDepthLuma = s.bitDepthChroma = 7; })},
        BadSpsCase{"PocCycle16", With([](Sps& s) { s.pocType = 1; s.pocCycle = 16; })},
        BadSpsCase{"PocType3", With([](Sps& s) { s.pocType = 3; })},
        BadSpsCase{"CropWholeWidth", With([](Sps& s) { s.cropRight = 320; })},
        BadSpsCase{"CropBeyondHeight", With([](Sps& s) { s.cropBottom = 100000; })},
        BadSpsCase{"WidthOverflows", With([](Sps& s) { s.widthInMbsMinus1 = 0xFFFFFFFE; })}),
    [](const ::testing::TestParamInfo<BadSpsCase>& info) { return std::string(info.param.name); });

TEST(H264ESParser, MalformedSpsIsLogged) {
  struct Case {
    const char* message;
    Sps sps;
  };
  for (const Case& c : {Case{"sps_id out of range", With([](Sps& s) { s.id = 40; })},
                        Case{"Different chroma and luma bit depth.", With([](Sps& s) { s.bitDepthChroma = 2; })},
                        Case{"Illagel bit depth.", With([](Sps& s) { s.bitDepthLuma = s.bitDepthChroma = 7; })},
                        Case{"Out of range.", With([](Sps& s) { s.log2MaxPocLsbMinus4 = 13; })}}) {
    Bytes unit = BuildSps(c.sps);
    const std::string log = ZolmarTest::H26x::CaptureLog([&] {
      CH264ESParser parser;
      ParseFrame(parser, unit);
      PicSizeInfo size{};
      parser.GetPicSize(unit.data(), static_cast<uint32_t>(unit.size()), &size);
    });
    EXPECT_NE(log.find(std::string(c.message)), std::string::npos) << c.message;
    EXPECT_NE(log.find("CH264ESParser::ParseSPS"), std::string::npos) << c.message;
    EXPECT_NE(log.find("CH264ESParser::GetPicSize"), std::string::npos) << c.message;
  }
}

TEST(H264ESParser, BitDepth14Passes) {
  Sps sps;
  sps.bitDepthLuma = sps.bitDepthChroma = 6;
  Bytes unit = BuildSps(sps);
  CH264ESParser::SPSResult result{};
  EXPECT_EQ(CH264ESParser().ParseSPS(unit.data(), static_cast<uint32_t>(unit.size()), &result), 0);
  EXPECT_EQ(result.height, 1080u);
}

// A cut-off SPS is filler past its end, not a picture size.
TEST(H264ESParser, TruncatedSpsFails) {
  Bytes unit = BuildSps({});
  unit.resize(9);
  CH264ESParser::SPSResult result{};
  EXPECT_EQ(CH264ESParser().ParseSPS(unit.data(), static_cast<uint32_t>(unit.size()), &result), -1);
}

// Profile 0 with level 3 puts 00 00 03 into the RBSP, which the stream
// escapes as 00 00 03 03.
TEST(H264ESParser, EmulationPreventionBytesAreRemoved) {
  Sps sps;
  sps.profile = 0;
  sps.level = 3;
  Bytes unit = BuildSps(sps);
  ASSERT_EQ(unit[5], 0x00);
  ASSERT_EQ(unit[7], 0x03);
  CH264ESParser parser;
  Picture frame = ParseFrame(parser, Concat({unit, BuildSlice({})}));
  EXPECT_EQ(frame.height, 1080u);
  EXPECT_EQ(frame.rate, 25u);
  PicSizeInfo size{};
  ASSERT_TRUE(CH264ESParser().GetPicSize(unit.data(), static_cast<uint32_t>(unit.size()), &size));
  EXPECT_EQ(size.height, 1080u);
}

TEST(H264ESParser, ValidNalHeaders) {
  struct Case {
    uint8_t header;
    bool valid;
  };
  CH264ESParser parser;
  for (Case c : {Case{0x05, false}, Case{0x66, false}, Case{0x65, true}, Case{0x06, true}, Case{0x41, true},
                 Case{0x01, true}, Case{0x07, false}, Case{0x67, true}, Case{0x29, false}, Case{0x09, true},
                 Case{0xE5, false}}) {
    uint8_t h = c.header;
    EXPECT_EQ(parser.IsValidNALHeader(&h, 1), c.valid) << std::hex << int(c.header);
  }
  EXPECT_FALSE(parser.IsValidNALHeader(nullptr, 1));
}

TEST(H264ESParser, EmptyAndShortInput) {
  CH264ESParser parser;
  FrameInfo frame{};
  frame.width = 77;
  uint8_t bytes[] = {0, 0, 1, 0x41};
  EXPECT_EQ(parser.Parse(nullptr, 10, &frame), -1);
  EXPECT_EQ(parser.Parse(bytes, 0, &frame), -1);
  EXPECT_EQ(ZolmarTest::H26x::PictureOf(frame).width, 77u);
  EXPECT_EQ(parser.GetFrameType(bytes, 4), -1);
  EXPECT_EQ(parser.GetPictureStructure(bytes, 4), PICTURE_STRUCTURE_UNKNOWN);
  PicSizeInfo size{};
  EXPECT_FALSE(parser.GetPicSize(bytes, 4, &size));
  EXPECT_FALSE(parser.IsFrameStart(bytes, 4));
  EXPECT_EQ(parser.GetEncodeType(), 4u);
}

TEST(H264ESParser, AccessUnitDelimiterIsABoundary) {
  CH264ESParser parser;
  uint8_t aud[] = {0, 0, 1, 0x09, 0xF0};
  EXPECT_TRUE(parser.IsFrameBoundary(aud, sizeof(aud)));
}

// A slice cut within its header fields is passed over by the scans.
TEST(H264ESParser, SliceCutInItsHeader) {
  CH264ESParser parser;
  Sps sps;
  sps.log2MaxFrameNumMinus4 = 12;
  ParseFrame(parser, BuildSps(sps));
  Slice s = PSlice(0x1234);
  s.frameNumBits = 16;
  s.firstMb = 5;
  s.dataBytes = 0;
  Bytes unit = BuildSlice(s);
  unit.resize(5);
  EXPECT_FALSE(parser.IsFrameStart(unit.data(), static_cast<uint32_t>(unit.size())));
  EXPECT_FALSE(parser.IsFrameBoundary(unit.data(), static_cast<uint32_t>(unit.size())));
  CH264ESParser::SliceHeaderInfo info{};
  EXPECT_EQ(parser.ParseSliceHeader(unit.data(), static_cast<int32_t>(unit.size()), &info), -1);
}

// Slice headers are read from their first bytes only: the longest fields
// there are (Exp-Golomb codes of 61 bits, the escapes two zero bytes in
// them bring, a 16-bit frame_num and both field flags), ahead of a long
// slice, read as the header of the whole unit would.
TEST(H264ESParser, LongestSliceHeaderFieldsBeforeALongSlice) {
  Sps sps;
  sps.log2MaxFrameNumMinus4 = 12;
  sps.frameMbsOnly = false;
  sps.heightInMapUnitsMinus1 = 33;
  struct Case {
    uint32_t firstMb;
    uint32_t sliceType;
    uint32_t pps;
    int32_t subtype;
  } cases[] = {
      {0x7FFFFFFE, 7, 255, 0},
      {0, 0x7FFFFFFE, 255, -1},
      {0x7FFFFFFE, 0x7FFFFFFE, 255, -1},
      {0x7FFFFFFE, 5, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sliceType);
    CH264ESParser parser;
    ParseFrame(parser, BuildSps(sps));
    CBitWriter w;
    w.UE(c.firstMb).UE(c.sliceType).UE(c.pps).Bits(0xFEDC, 16).Flag(true).Flag(true).Trailing();
    w.Bytes(Bytes(400, 0x5A));
    Bytes unit = MakeNalUnit({0x65}, w.Data());
    ASSERT_GE(std::count(unit.begin(), unit.begin() + 40, 0x03), 1);
    CH264ESParser::SliceHeaderInfo info{};
    ASSERT_EQ(parser.ParseSliceHeader(unit.data(), static_cast<int32_t>(unit.size()), &info), 0);
    EXPECT_EQ(info.firstmbinslice, c.firstMb);
    EXPECT_EQ(info.slicetype, c.sliceType);
    EXPECT_EQ(info.framenum, 0xFEDCu);
    EXPECT_EQ(info.picturestructure, PICTURE_STRUCTURE_BOTTOM_FIELD);
    EXPECT_EQ(parser.GetFrameType(unit.data(), static_cast<uint32_t>(unit.size())), c.subtype);
  }
}

// --- Pictures whose container delimits the units -----------------------------

// A picture as a length-prefixed container hands it on: each unit behind a
// four-byte start code, with the offsets of the three-byte codes beside it.
using ZolmarTest::H26x::ListedPicture;

ListedPicture Delimit(const std::vector<Bytes>& units) {
  ListedPicture picture;
  for (const Bytes& unit : units) {
    picture.units.push_back(static_cast<uint32_t>(picture.bytes.size() + 1));
    picture.bytes.insert(picture.bytes.end(), {0, 0, 0, 1});
    picture.bytes.insert(picture.bytes.end(), unit.begin(), unit.end());
  }
  return picture;
}

// A unit without the start code MakeNalUnit puts in front.
Bytes Body(const Bytes& nal) {
  size_t at = 0;
  while (nal[at] == 0) ++at;
  return Bytes(nal.begin() + static_cast<std::ptrdiff_t>(at + 1), nal.end());
}

// The units of an access unit as the search sees them, start codes dropped.
std::vector<Bytes> UnitsOf(const Bytes& accessUnit) {
  const std::vector<size_t> codes = ZolmarTest::H26x::StartCodes(accessUnit);
  std::vector<Bytes> units;
  for (size_t i = 0; i < codes.size(); ++i) {
    const size_t end = i + 1 < codes.size() ? codes[i + 1] : accessUnit.size();
    units.emplace_back(accessUnit.begin() + static_cast<std::ptrdiff_t>(codes[i] + 3),
                       accessUnit.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return units;
}

void ExpectUnitsAsSearched(const std::vector<ListedPicture>& pictures) {
  ZolmarTest::H26x::ExpectListedAsSearched<CH264ESParser>(pictures);
}

TEST(H264ESParser, DelimitedUnitsReadAsTheSearchReadsThem) {
  for (const char* name : {"base_1920x1080_bframes", "mbaff_352x288", "ntsc_320x240", "still_176x144"}) {
    SCOPED_TRACE(name);
    const Bytes stream = ZolmarTest::H26x::ReadSample(std::string("h264/") + name + ".h264");
    std::vector<ListedPicture> pictures;
    for (const Bytes& accessUnit : ZolmarTest::H26x::SplitAt(stream, [](uint8_t h) { return (h & 0x1F) == 9; })) {
      pictures.push_back(Delimit(UnitsOf(accessUnit)));
    }
    ASSERT_FALSE(pictures.empty());
    ExpectUnitsAsSearched(pictures);
  }
}

TEST(H264ESParser, OddDelimitedUnitsReadAsTheSearchReadsThem) {
  Sps fields;
  fields.frameMbsOnly = false;
  const Bytes sps = Body(BuildSps(fields));
  Slice field = PSlice(3);
  field.fieldCoded = true;
  field.fieldPic = true;
  field.bottomField = true;
  field.dataBytes = 2;
  const Bytes shortSlice = Body(BuildSlice(field));
  const Bytes idr = Body(BuildSlice(Slice{}));
  Bytes endsInZeros = Body(BuildSlice(PSlice(1)));
  endsInZeros.insert(endsInZeros.end(), {0, 0});
  const Bytes forbidden = {0x85, 0x88, 0x80};
  const Bytes idrWithoutRef = {0x05, 0x88, 0x80};
  // Each case after the parameter sets: the searching parser and the told
  // one must agree on every field.
  const std::vector<std::vector<Bytes>> cases = {
      {sps, Body(BuildPps()), idr},
      {{}, sps, {}, idr},
      {shortSlice, {}},
      {shortSlice, forbidden, idrWithoutRef},
      {shortSlice, {}, {}},
      {endsInZeros, shortSlice},
      {{0x41}, {0x00}, shortSlice, {0x65}},
      {forbidden, shortSlice},
      {{}},
  };
  std::vector<ListedPicture> pictures;
  for (const std::vector<Bytes>& units : cases) pictures.push_back(Delimit(units));
  // Offsets out of order or past the picture are not units.
  ListedPicture disordered = Delimit({sps, shortSlice});
  const uint32_t last = disordered.units.back();
  disordered.units = {1, last, 1, last + 1000};
  pictures.push_back(disordered);
  ExpectUnitsAsSearched(pictures);
}

// --- Slice headers read more than once -----------------------------------------

// What each reader of one slice unit says of it; the header record starts
// from a pattern so that fields a failed read leaves alone show.
struct SliceReading {
  int32_t status = 0;
  CH264ESParser::SliceHeaderInfo info{};
  int32_t frameType = 0;
  uint32_t structure = 0;
};

SliceReading ReadSlice(CH264ESParser& parser, Bytes unit) {
  SliceReading r;
  std::memset(&r.info, 0xA5, sizeof r.info);
  const uint32_t length = static_cast<uint32_t>(unit.size());
  r.status = parser.ParseSliceHeader(unit.data(), static_cast<int32_t>(length), &r.info);
  r.frameType = parser.GetFrameType(unit.data(), length);
  r.structure = parser.GetPictureStructure(unit.data(), length);
  return r;
}

void ExpectSameReading(const SliceReading& kept, const SliceReading& fresh) {
  EXPECT_EQ(kept.status, fresh.status);
  EXPECT_EQ(kept.info.firstmbinslice, fresh.info.firstmbinslice);
  EXPECT_EQ(kept.info.slicetype, fresh.info.slicetype);
  EXPECT_EQ(kept.info.subtype, fresh.info.subtype);
  EXPECT_EQ(kept.info.framenum, fresh.info.framenum);
  EXPECT_EQ(kept.info.picturestructure, fresh.info.picturestructure);
  EXPECT_EQ(kept.frameType, fresh.frameType);
  EXPECT_EQ(kept.structure, fresh.structure);
}

// A slice with the longest header fields a header can hold (both leading
// codes of 63 bits, escaped where their zeros run long), a 16-bit frame_num
// and field flags.
Slice LongHeaderSlice(uint32_t frameNum) {
  Slice s;
  s.header = 0x41;
  s.firstMb = 0x7FFFFFFF;
  s.sliceType = 0x7FFFFFFF;
  s.ppsId = 255;
  s.frameNum = frameNum;
  s.frameNumBits = 16;
  s.fieldCoded = true;
  s.fieldPic = true;
  s.bottomField = true;
  s.dataBytes = 64;
  return s;
}

// A header whose parameter-set id is out of range still says its slice
// type, and the fields after the id stay as the caller left them.
TEST(H264ESParser, BadParameterSetIdEndsTheHeader) {
  CH264ESParser parser;
  ParseFrame(parser, BuildSps(Sps{}));
  Slice s = PSlice(3);
  s.ppsId = 300;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const SliceReading r = ReadSlice(parser, BuildSlice(s));
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.info.slicetype, 5u);
    EXPECT_EQ(r.info.subtype, 1u);
    EXPECT_EQ(r.info.framenum, 0xA5A5A5A5u);
    EXPECT_EQ(r.info.picturestructure, 0xA5A5A5A5u);
    EXPECT_EQ(r.frameType, 1);
    EXPECT_EQ(r.structure, PICTURE_STRUCTURE_UNKNOWN);
  }
}

// One parser reads units one after the other, as a picture's readers do,
// each unit sharing its first bytes or its bytes with the unit before; every
// reading must be what a parser that never saw the earlier units reads.
TEST(H264ESParser, SliceReadsAgreeWithAFreshParser) {
  // Sequence fields that differ from the ones before in one field each.
  Sps frames;
  frames.log2MaxFrameNumMinus4 = 12;
  Sps fields = frames;
  fields.frameMbsOnly = false;
  Sps shortFields = fields;
  shortFields.log2MaxFrameNumMinus4 = 0;
  Sps colourPlanes = shortFields;
  colourPlanes.chroma = 3;
  colourPlanes.separateColourPlane = true;
  const Bytes frameSps = BuildSps(frames);
  const Bytes fieldSps = BuildSps(fields);
  const Bytes shortSps = BuildSps(shortFields);
  const Bytes planesSps = BuildSps(colourPlanes);

  Slice sliceFields = PSlice(0x1234);
  sliceFields.frameNumBits = 16;
  sliceFields.firstMb = 5;
  sliceFields.fieldCoded = true;
  sliceFields.fieldPic = true;
  const Bytes slice = BuildSlice(sliceFields);
  Slice badPps = PSlice(3);
  badPps.ppsId = 300;
  Slice wrapped = PSlice(15);
  wrapped.frameNumBits = 16;

  // Each step: the SPS in force (empty: the last one stays) and the unit.
  struct Step {
    Bytes sps;
    Bytes unit;
  };
  std::vector<Step> steps = {{frameSps, slice}};
  // The same unit cut shorter and shorter, down into its header.
  for (size_t length = slice.size(); length >= 5; --length) {
    steps.push_back({{}, Bytes(slice.begin(), slice.begin() + static_cast<std::ptrdiff_t>(length))});
  }
  // The same bytes read under other sequence fields, set by a parse and by
  // the size reader in turn.
  for (const Bytes& sps : {frameSps, fieldSps, shortSps, planesSps, shortSps, fieldSps}) steps.push_back({sps, slice});
  // A parameter-set id out of range, twice; a frame_num that wraps.
  steps.push_back({frameSps, BuildSlice(badPps)});
  steps.push_back({{}, BuildSlice(badPps)});
  steps.push_back({{}, BuildSlice(wrapped)});
  wrapped.frameNum = 0;
  steps.push_back({{}, BuildSlice(wrapped)});
  // Long headers that differ only in their frame_num, past the unit's first
  // 16 bytes; and in the slice data only.
  steps.push_back({fieldSps, BuildSlice(LongHeaderSlice(0xABCD))});
  steps.push_back({{}, BuildSlice(LongHeaderSlice(0xABCC))});
  Bytes otherData = BuildSlice(LongHeaderSlice(0xABCC));
  otherData.back() ^= 0x01;
  steps.push_back({{}, otherData});
  // A start code that is not at the unit's first byte.
  steps.push_back({{}, Concat({{0x00}, slice})});

  CH264ESParser kept;
  Bytes lastSps;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const Step& step = steps[i];
    if (!step.sps.empty()) {
      lastSps = step.sps;
      if (i % 2 == 0) {
        ParseFrame(kept, step.sps);
      } else {
        PicSizeInfo size{};
        Bytes sps = step.sps;
        EXPECT_TRUE(kept.GetPicSize(sps.data(), static_cast<uint32_t>(sps.size()), &size));
      }
    }
    CH264ESParser fresh;
    ParseFrame(fresh, lastSps);
    const SliceReading expected = ReadSlice(fresh, step.unit);
    ExpectSameReading(ReadSlice(kept, step.unit), expected);
    // And again, now that the unit is the one read last.
    ExpectSameReading(ReadSlice(kept, step.unit), expected);
  }
}

// Deleting through the interface runs the parser's own destructor (ASan
// would report the leak otherwise).
TEST(H264ESParser, DeletedThroughTheInterface) {
  CESParser* parser = new (std::nothrow) CH264ESParser();
  ASSERT_NE(parser, nullptr);
  delete parser;
}

}  // namespace
}  // namespace Quenor::Zolmar
