/*
 * Checks an H.265 elementary stream parser against sample streams with reference data and against
 * units built bit by bit. The Build functions turn structs of syntax values into NAL units,
 * KeyUnit joins them into a key picture, and ParseFrame and FrameStart pass bytes to a parser and
 * return what it reports. Nothing links the structs: a slice needs the same address width, count
 * width and flags as the parameter sets the parser last read. Parser state carries over between
 * calls, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "ESParse/H265ESParser.h"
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

// NAL unit types as the standard numbers them. The type sits in bits 1 to 6 of the first header
// byte, so BuildSlice shifts it left by one: 19 becomes 0x26.
constexpr uint8_t TRAIL_N = 0, TRAIL_R = 1, RASL_N = 8, BLA_W_LP = 16, IDR_W_RADL = 19, CRA = 21;

// Writes the profile, tier and level block shared by VPS and SPS. The general part is a fixed 96
// bits, and the fields after it are only found if the sub-layer part has the exact length too.
void PutProfileTierLevel(CBitWriter& w, uint32_t maxSubLayersMinus1) {
  w.Bits(0x01, 8).Bits(0x60000000, 32).Bits(0x9000, 16).Bits(0, 32).Bits(93, 8);
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    w.Bits(0, 2);  // no sub-layer profile or level
  }
  // With more than one sub-layer the flag pairs are padded up to eight entries, so this part is 16
  // bits for any count: a value of 2 gives 2 pairs above and 6 here. With a single sub-layer
  // nothing at all is written.
  if (maxSubLayersMinus1 > 0) {
    for (uint32_t i = maxSubLayersMinus1; i < 8; ++i) {
      w.Bits(0, 2);
    }
  }
}

// Syntax values for BuildVps. The defaults describe one sub-layer, one layer set and no timing;
// with timing on, the rate is timeScale / numUnitsInTick, here 30.
struct Vps {
  uint32_t maxSubLayersMinus1 = 0;
  uint32_t maxLayerId = 0;
  uint32_t numLayerSetsMinus1 = 0;
  size_t layerSetsWritten = SIZE_MAX;  // fewer than announced cuts the unit short
  bool timing = false;
  uint32_t numUnitsInTick = 1;
  uint32_t timeScale = 30;
};

// Writes the fields in bitstream order and wraps them with the two header bytes of type 32. Values
// are not checked, so a test can announce counts that the parser has to refuse.
Bytes BuildVps(const Vps& v) {
  CBitWriter w;
  w.Bits(0, 4).Flag(true).Flag(true).Bits(0, 6).Bits(v.maxSubLayersMinus1, 3).Flag(true).Bits(0xFFFF, 16);
  PutProfileTierLevel(w, v.maxSubLayersMinus1);
  // Sub-layer ordering info is flagged as present for every sub-layer, which is why the loop below
  // writes maxSubLayersMinus1 + 1 triples instead of one.
  w.Flag(true);
  for (uint32_t i = 0; i <= v.maxSubLayersMinus1; ++i) {
    w.UE(4).UE(2).UE(0);
  }
  w.Bits(v.maxLayerId, 6).UE(v.numLayerSetsMinus1);
  // Starts at 1 because layer set 0 is implied and has no flags in the stream. Each further set
  // takes maxLayerId + 1 flags, 63 of them for a maxLayerId of 62.
  for (uint32_t i = 1; i <= v.numLayerSetsMinus1; ++i) {
    // Leaves without trailing bits, so the payload ends in the middle of the layer sets. This also
    // keeps a count such as 0xFFFFFFF0 from being written out in full.
    if (i > v.layerSetsWritten) {
      return MakeNalUnit({0x40, 0x01}, w.Data());
    }
    for (uint32_t j = 0; j <= v.maxLayerId; ++j) {
      w.Flag(j == 0);
    }
  }
  w.Flag(v.timing);
  if (v.timing) {
    w.Bits(v.numUnitsInTick, 32).Bits(v.timeScale, 32).Flag(false).UE(0);
  }
  w.Flag(false).Trailing();
  return MakeNalUnit({0x40, 0x01}, w.Data());
}

// Defaults: 1920x1088 coded, window to 1080, 8-bit 4:2:0, 64x64 CTBs, 8-bit
// POC lsb, 25 frames per second in the VUI.
struct Sps {
  // Fields named Minus or Diff hold the coded value, not the real one. The smallest coding block
  // is 2^(0+3) = 8, and the largest is 2^(3+3) = 64.
  uint32_t maxSubLayersMinus1 = 0;
  uint32_t id = 0;
  uint32_t chroma = 1;
  uint32_t width = 1920;
  uint32_t height = 1088;
  // Window offsets count in chroma units. In 4:2:0 one unit is two luma rows, so 4 removes 8 rows
  // and 1088 becomes 1080.
  uint32_t winRight = 0, winBottom = 4;
  uint32_t bitDepthLuma = 0;
  uint32_t bitDepthChroma = 0;
  // The count's low part is this value plus 4 bits wide, so 8 bits by default. Slice::pocBits has
  // to be set to the same width.
  uint32_t log2PocLsbMinus4 = 4;
  uint32_t log2MinCbMinus3 = 0;
  uint32_t log2DiffCb = 3;
  uint32_t log2MinTbMinus2 = 0;
  uint32_t log2DiffTb = 3;
  uint32_t numStRps = 1;
  uint32_t negativePics = 1;
  uint32_t positivePics = 0;
  bool longTerm = false;
  uint32_t numLongTerm = 0;
  bool timing = true;
  uint32_t numUnitsInTick = 1;
  uint32_t timeScale = 25;
  // Length the payload is cut to before it is wrapped as a NAL unit. The default leaves it whole.
  size_t cutAfterBytes = SIZE_MAX;
};

// Writes an SPS field by field, including values out of range. The loops over reference pictures
// are capped, so a huge announced count stays cheap to build while the count itself is still coded
// as given.
Bytes BuildSps(const Sps& s) {
  CBitWriter w;
  w.Bits(0, 4).Bits(s.maxSubLayersMinus1, 3).Flag(true);
  PutProfileTierLevel(w, s.maxSubLayersMinus1);
  w.UE(s.id).UE(s.chroma);
  // separate_colour_plane_flag exists for 4:4:4 only. Left at false it also means slice headers
  // carry no colour plane id, which BuildSlice relies on.
  if (s.chroma == 3) {
    w.Flag(false);
  }
  w.UE(s.width).UE(s.height);
  const bool window = s.winRight + s.winBottom != 0;
  w.Flag(window);
  if (window) {
    // The order is left, right, top, bottom; left and top stay zero.
    w.UE(0).UE(s.winRight).UE(0).UE(s.winBottom);
  }
  w.UE(s.bitDepthLuma).UE(s.bitDepthChroma).UE(s.log2PocLsbMinus4).Flag(true);
  for (uint32_t i = 0; i <= s.maxSubLayersMinus1; ++i) {
    w.UE(4).UE(2).UE(0);
  }
  w.UE(s.log2MinCbMinus3).UE(s.log2DiffCb).UE(s.log2MinTbMinus2).UE(s.log2DiffTb).UE(1).UE(1);
  w.Flag(false).Flag(true).Flag(true).Flag(false);  // scaling lists, amp, sao, pcm
  w.UE(s.numStRps);
  for (uint32_t i = 0; i < s.numStRps; ++i) {
    // Sets after the first begin with a flag for prediction from an earlier set. It is off, so
    // each set lists its pictures explicitly.
    if (i > 0) {
      w.Flag(false);
    }
    w.UE(s.negativePics).UE(s.positivePics);
    // The sum is taken in 64 bits: two counts of 0x80000000 would wrap to 0 in 32 bits. The cap of
    // 64 entries lies above the most pictures a valid set can have, so it only shortens sets that
    // are malformed anyway.
    for (uint64_t j = 0; j < uint64_t{s.negativePics} + s.positivePics && j < 64; ++j) {
      w.UE(0).Flag(true);
    }
  }
  w.Flag(s.longTerm);
  if (s.longTerm) {
    w.UE(s.numLongTerm);
    for (uint32_t i = 0; i < s.numLongTerm && i < 64; ++i) {
      // These entries are as wide as the count's low part, so their length depends on a field
      // written much earlier.
      w.Bits(i, s.log2PocLsbMinus4 + 4).Flag(true);
    }
  }
  w.Flag(true).Flag(true);  // temporal mvp, strong intra smoothing
  w.Flag(true);             // vui_parameters_present_flag
  // Eight optional VUI parts, all absent. The timing flag comes directly after them, so one flag
  // too many or too few would make the parser read the rate from the wrong bits.
  w.Flag(false).Flag(false).Flag(false).Flag(false).Flag(false).Flag(false).Flag(false).Flag(false);
  w.Flag(s.timing);
  if (s.timing) {
    w.Bits(s.numUnitsInTick, 32).Bits(s.timeScale, 32).Flag(false).Flag(false);
  }
  w.Flag(false).Flag(false).Trailing();
  Bytes rbsp = w.Data();
  // Cutting here, after the trailing bits were added, removes them as well: the reader runs out of
  // data in the middle of a field.
  if (rbsp.size() > s.cutAfterBytes) {
    rbsp.resize(s.cutAfterBytes);
  }
  return MakeNalUnit({0x42, 0x01}, rbsp);
}

struct Pps {
  bool dependentSlices = false;
  bool outputFlag = false;
  uint32_t extraBits = 0;
};

// Both ids are 0, matching the default SPS id and the PPS id that BuildSlice writes.
Bytes BuildPps(const Pps& p) {
  CBitWriter w;
  w.UE(0).UE(0).Flag(p.dependentSlices).Flag(p.outputFlag).Bits(p.extraBits, 3).Flag(false).Flag(false).UE(0)
      .UE(0).SE(0).Flag(false).Flag(false).Flag(false).Trailing();
  return MakeNalUnit({0x44, 0x01}, w.Data());
}

// Values of one slice segment header. The parser takes several field widths from the parameter
// sets, so dependentEnabled and extraBits must equal the PPS values, and addressBits and pocBits
// must follow from the SPS.
struct Slice {
  uint8_t type = IDR_W_RADL;
  uint32_t temporalId = 0;
  bool first = true;
  bool dependentEnabled = false;
  bool dependent = false;
  uint32_t address = 0;
  // 1920 / 64 is 30 and 1088 / 64 is 17, giving 510 blocks; addresses up to 509 need 9 bits.
  uint32_t addressBits = 9;  // 30 x 17 CTBs of 64 in 1920x1088
  uint32_t extraBits = 0;
  uint32_t sliceType = 2;
  uint32_t pocLsb = 0;
  uint32_t pocBits = 8;
  size_t dataBytes = 16;
};

// Writes a segment header followed by filler data. Which fields appear depends on the NAL type and
// on the flags, as the conditions below show.
Bytes BuildSlice(const Slice& s) {
  CBitWriter w;
  w.Flag(s.first);
  // Types 16 to 23 are the random access range, whose headers carry an extra flag before the PPS
  // id.
  if (s.type >= 16 && s.type <= 23) {
    w.Flag(false);
  }
  w.UE(0);
  // The first segment is at address 0 by definition, so it has neither an address nor a dependent
  // flag.
  if (!s.first) {
    if (s.dependentEnabled) {
      w.Flag(s.dependent);
    }
    w.Bits(s.address, s.addressBits);
  }
  if (!s.dependent) {
    w.Bits(0, s.extraBits).UE(s.sliceType);
    // The two IDR types carry no picture order count, as theirs is always 0.
    if (s.type != 19 && s.type != 20) {
      w.Bits(s.pocLsb, s.pocBits);
    }
  }
  w.Trailing().Bytes(Bytes(s.dataBytes, 0xA5));
  // The second byte holds the temporal id plus one in its low three bits, with the layer id left
  // at 0.
  return MakeNalUnit({static_cast<uint8_t>(s.type << 1), static_cast<uint8_t>(s.temporalId + 1)}, w.Data());
}

// A P slice of a reference picture in temporal layer 0, first in its picture. Callers clear first
// when the count alone should decide.
Slice Trail(uint32_t pocLsb, uint32_t sliceType = 1) {
  Slice s;
  s.type = TRAIL_R;
  s.sliceType = sliceType;
  s.pocLsb = pocLsb;
  return s;
}

// Parameter sets come before the slice because its header cannot be read without them. The VPS has
// no timing, so the rate reported comes from the VUI of the given SPS.
Bytes KeyUnit(const Sps& sps = {}, const Pps& pps = {}) {
  return Concat({BuildVps({}), BuildSps(sps), BuildPps(pps), BuildSlice({})});
}

// Parses one buffer and checks the return value, 0 for success and -1 for failure. The frame
// starts zeroed, so a field the parser leaves alone reads as 0. The bytes are taken by value to
// give Parse a buffer of its own.
Picture ParseFrame(CH265ESParser& parser, Bytes bytes, int32_t expected = 0) {
  FrameInfo frame{};
  EXPECT_EQ(parser.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()), &frame), expected);
  return ZolmarTest::H26x::PictureOf(frame);
}

// Asks about one buffer. The answer depends on the pictures seen before and the call moves that
// state on, so asking twice about the same slice can give two answers.
bool FrameStart(CH265ESParser& parser, Bytes bytes) {
  return parser.IsFrameStart(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// --- Real encoder streams --------------------------------------------------

struct StreamCase {
  const char* name;
  uint32_t rate;
  uint32_t bitDepth;
};

// Lets GoogleTest print the name instead of the raw bytes of the struct. It is found by
// argument-dependent lookup, so it must stay in the namespace of the type.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class H265StreamTest : public ::testing::TestWithParam<StreamCase> {};

// Takes the first header byte: 0x46 >> 1 is 35, the delimiter type.
bool IsAccessUnitDelimiter(uint8_t header) { return ((header >> 1) & 0x3F) == 35; }

TEST_P(H265StreamTest, EveryAccessUnitMatchesTheReference) {
  const StreamCase& c = GetParam();
  const std::string base = std::string("h265/") + c.name;
  const auto sample = ZolmarTest::H26x::ReadSampleUnits(base, ".h265", IsAccessUnitDelimiter);
  const auto info = ZolmarTest::H26x::ReadRefStream(base + ".stream.txt");
  // Units and references are paired by position, so a different count would make every later
  // comparison meaningless.
  ASSERT_EQ(sample.units.size(), sample.refs.size());

  // One parser serves the whole stream, because pictures without parameter sets depend on those
  // read earlier.
  CH265ESParser parser;
  ZolmarTest::H26x::ExpectUnitsMatchTheReference(parser, sample, c.rate, [&](Bytes&, size_t, const Picture& frame) {
    EXPECT_EQ(frame.bitdepth, c.bitDepth);
    EXPECT_EQ(frame.picturestructure, PICTURE_STRUCTURE_UNKNOWN);
  });

  Bytes first = sample.units[0];
  SPSInfo sps{};
  // A fresh parser shows that the size comes from this unit alone and not from what the loop above
  // has read.
  ASSERT_TRUE(CH265ESParser().GetSPSInfo(first.data(), static_cast<uint32_t>(first.size()), &sps));
  EXPECT_EQ(std::to_string(sps.width), info.at("width"));
  EXPECT_EQ(std::to_string(sps.height), info.at("height"));
  EXPECT_EQ(std::to_string(sps.codedwidth), info.at("coded_width"));
  EXPECT_EQ(std::to_string(sps.codedheight), info.at("coded_height"));
  EXPECT_EQ(sps.bitdepth, c.bitDepth);
}

// NAL unit by NAL unit, exactly one slice segment of each picture starts a
// frame: several slices, dependent-free leading pictures, temporal layers
// and slices of a few bytes alike.
TEST_P(H265StreamTest, FrameStartsOncePerPictureNalByNal) {
  const std::string base = std::string("h265/") + GetParam().name;
  const auto refs = ZolmarTest::H26x::ReadRefFrames(base + ".frames.csv");
  const auto counts =
      ZolmarTest::H26x::FeedNalByNal<CH265ESParser>(ZolmarTest::H26x::ReadSample(base + ".h265"), IsAccessUnitDelimiter);
  EXPECT_EQ(counts.starts, refs.size());
}

// The values are the expected rate and bit depth. The names serve as file names and as test name
// suffixes, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Encoders, H265StreamTest,
                         ::testing::Values(StreamCase{"mincu16_1920x1080", 25, 8},
                                           StreamCase{"10bit_426x240", 25, 10},
                                           StreamCase{"opengop_320x240", 25, 8},
                                           StreamCase{"temporal_320x240", 25, 8},
                                           StreamCase{"slices_320x240", 25, 8},
                                           StreamCase{"fields_320x120", 50, 8},
                                           StreamCase{"still_64x64", 25, 8}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// --- Hand-built units ------------------------------------------------------

TEST(H265ESParser, KeyPictureCarriesSizeRateAndDepthToLaterPictures) {
  CH265ESParser parser;
  Picture idr = ParseFrame(parser, KeyUnit());
  EXPECT_EQ(idr.framesubtype, 0u);
  EXPECT_EQ(idr.width, 1920u);
  EXPECT_EQ(idr.height, 1080u);
  EXPECT_EQ(idr.rate, 25u);
  EXPECT_EQ(idr.bitdepth, 8u);
  // This buffer has no SPS: size, rate and depth can only come from the one parsed above.
  Picture p = ParseFrame(parser, BuildSlice(Trail(1)));
  EXPECT_EQ(p.framesubtype, 1u);
  EXPECT_EQ(p.width, 1920u);
  EXPECT_EQ(p.height, 1080u);
  EXPECT_EQ(p.rate, 25u);
  EXPECT_EQ(p.bitdepth, 8u);
}

TEST(H265ESParser, FrameRateSources) {
  struct Case {
    const char* name;
    bool vpsTiming;
    bool vuiTiming;
    uint32_t rate;
  };
  // Without timing the parser falls back to 25. With both present, the VPS says 30 / 1 and the VUI
  // 25 / 1, so 25 shows that the VUI was taken.
  for (const Case c : {Case{"NoTiming", false, false, 25}, Case{"VpsOnly", true, false, 30},
                       Case{"VuiWinsOverVps", true, true, 25}}) {
    Vps vps;
    vps.timing = c.vpsTiming;
    Sps sps;
    sps.timing = c.vuiTiming;
    CH265ESParser parser;
    Picture frame = ParseFrame(parser, Concat({BuildVps(vps), BuildSps(sps), BuildPps({}), BuildSlice({})}));
    EXPECT_EQ(frame.rate, c.rate) << c.name;
  }
}

TEST(H265ESParser, SliceTypesOfOneBuffer) {
  struct Case {
    std::vector<uint32_t> sliceTypes;
    uint32_t subtype;
  };
  for (const Case& c : {Case{{2, 0, 2}, 2}, Case{{2, 1}, 1}, Case{{1, 2}, 1}, Case{{2, 2}, 0}, Case{{}, UINT32_MAX}}) {
    CH265ESParser parser;
    ParseFrame(parser, KeyUnit());
    // The leading PPS keeps the buffer from being empty in the case without slices.
    Bytes unit = BuildPps({});
    for (size_t i = 0; i < c.sliceTypes.size(); ++i) {
      Slice s = Trail(1, c.sliceTypes[i]);
      s.first = i == 0;
      s.address = static_cast<uint32_t>(i * 100);
      unit = Concat({unit, BuildSlice(s)});
    }
    Picture frame = ParseFrame(parser, unit);
    EXPECT_EQ(frame.framesubtype, c.subtype);
    // With no slice the sub-type is UINT32_MAX, which becomes -1 here, the value GetFrameType
    // returns.
    EXPECT_EQ(parser.GetFrameType(unit.data(), static_cast<uint32_t>(unit.size())), static_cast<int32_t>(c.subtype));
  }
}

TEST(H265ESParser, BitDepthsMustAgreeUnlessMonochrome) {
  Sps sps;
  sps.bitDepthLuma = 2;
  CH265ESParser parser;
  Picture frame = ParseFrame(parser, KeyUnit(sps), -1);
  EXPECT_EQ(frame.framesubtype, UINT32_MAX);  // slices after a failed SPS are not read
  // Without chroma its depth no longer matters: luma is 8 + 2 = 10 bits, and the same parser now
  // accepts the SPS.
  sps.chroma = 0;
  frame = ParseFrame(parser, KeyUnit(sps));
  EXPECT_EQ(frame.framesubtype, 0u);
  EXPECT_EQ(frame.bitdepth, 10u);
  EXPECT_EQ(frame.height, 1084u);  // monochrome windows count in luma rows
}

TEST(H265ESParser, StartCodeAfterLeadingBytesIsStillParsed) {
  CH265ESParser parser;
  Picture frame = ParseFrame(parser, Concat({Bytes{0x11, 0x22, 0x33, 0x44, 0x55}, KeyUnit()}));
  EXPECT_EQ(frame.framesubtype, 0u);
  EXPECT_EQ(frame.height, 1080u);
}

TEST(H265ESParser, ValidNalHeaders) {
  struct Case {
    uint8_t b0, b1;
    bool valid;
  };
  CH265ESParser parser;
  // The second byte 0x07 is the highest temporal id and is valid. The three failures are 0x41,
  // which sets the top bit of the layer id, 0xC0, which sets the forbidden bit, and 0x09, which
  // makes the layer id 1.
  for (Case c : {Case{0x40, 0x01, true}, Case{0x26, 0x01, true}, Case{0x02, 0x07, true}, Case{0x41, 0x01, false},
                 Case{0xC0, 0x01, false}, Case{0x40, 0x09, false}}) {
    uint8_t h[2] = {c.b0, c.b1};
    EXPECT_EQ(parser.IsValidNALHeader(h, 2), c.valid) << std::hex << int(c.b0) << ' ' << int(c.b1);
  }
  uint8_t one = 0x40;
  EXPECT_FALSE(parser.IsValidNALHeader(&one, 1));
  EXPECT_FALSE(parser.IsValidNALHeader(nullptr, 2));
  // Probes the edges of the slice types, 0 to 9 and 16 to 21; 10 lies in the gap between them and
  // 32 is the VPS.
  EXPECT_TRUE(CH265ESParser::IsVCLNal(9));
  EXPECT_FALSE(CH265ESParser::IsVCLNal(10));
  EXPECT_TRUE(CH265ESParser::IsVCLNal(21));
  EXPECT_FALSE(CH265ESParser::IsVCLNal(32));
  EXPECT_EQ(parser.GetEncodeType(), 12u);
}

TEST(H265ESParser, FrameBoundaries) {
  CH265ESParser parser;
  ParseFrame(parser, KeyUnit());
  Bytes key = BuildSlice({});
  EXPECT_TRUE(parser.IsFrameBoundary(key.data(), static_cast<uint32_t>(key.size())));
  for (const Bytes& unit : {BuildVps({}), BuildSps({}), BuildPps({})}) {
    EXPECT_TRUE(parser.IsFrameBoundary(const_cast<uint8_t*>(unit.data()), static_cast<uint32_t>(unit.size())));
  }
  // A delimiter, then a further segment of the same picture.
  Slice more;
  // Still an IDR slice like the one in KeyUnit, so its count is 0 again and nothing marks a new
  // picture.
  more.first = false;
  more.address = 200;
  Bytes unit = Concat({MakeNalUnit({0x46, 0x01}, {0x50}), BuildSlice(more)});
  EXPECT_FALSE(parser.IsFrameBoundary(unit.data(), static_cast<uint32_t>(unit.size())));
}

// Slice segments after the first carry no first_slice_segment_in_pic_flag,
// so the picture order count alone tells a new picture. Reference pictures
// of temporal layer 0 carry the count forward (their lsb wraps at 256 here).
TEST(H265ESParser, PictureOrderCountSeparatesPictures) {
  CH265ESParser parser;
  ParseFrame(parser, KeyUnit());
  // Sets the starting point: an IDR picture with count 0.
  ASSERT_TRUE(FrameStart(parser, BuildSlice({})));
  struct Step {
    uint8_t type;
    uint32_t temporalId;
    uint32_t lsb;
    bool start;
  };
  // The low part wraps when it moves by half its range, 128, or more. From 200 to 44 is a drop of
  // 156, so 256 is added; from 44 to 170 is a rise of 126, so the high part stays.
  const Step steps[] = {
      {TRAIL_R, 0, 100, true}, {TRAIL_R, 0, 100, false},  // second segment of the same picture
      {TRAIL_R, 0, 200, true}, {TRAIL_R, 0, 44, true},    // 300: lsb wrapped, msb moves on
      {TRAIL_R, 0, 44, false}, {TRAIL_N, 1, 170, true},   // 170 belongs to msb 256 as well: 426
      {TRAIL_R, 0, 44, true},                             // back to 300
  };
  for (const Step& s : steps) {
    Slice slice = Trail(s.lsb);
    slice.type = s.type;
    slice.temporalId = s.temporalId;
    // With the flag set the slice would count as a start whatever its count, and the steps would
    // prove nothing.
    slice.first = false;
    slice.address = 7;
    EXPECT_EQ(FrameStart(parser, BuildSlice(slice)), s.start) << "lsb " << s.lsb;
  }
}

TEST(H265ESParser, BrokenLinkPicturesRestartTheCount) {
  CH265ESParser parser;
  ParseFrame(parser, KeyUnit());
  Slice b;
  b.first = false;
  for (uint32_t lsb : {100u, 200u, 44u}) {  // the last is 300
    b = Trail(lsb);
    b.first = false;
    ASSERT_TRUE(FrameStart(parser, BuildSlice(b)));
  }
  // Keeps the low part 44 of the last picture. If the high part were carried over, the count would
  // be 300 again and the slice would look like more of the same picture.
  Slice bla = b;
  bla.type = BLA_W_LP;  // lsb 44 without msb: 44, a new picture
  EXPECT_TRUE(FrameStart(parser, BuildSlice(bla)));
}

// A dependent slice segment stops before slice_type and the count: it always
// continues the picture of the segment before it.
TEST(H265ESParser, DependentSegmentsNeverStartAPicture) {
  CH265ESParser parser;
  Pps pps;
  // The parser reads the dependent flag only when the PPS enables it. Without this the address
  // would be read one bit early.
  pps.dependentSlices = true;
  ParseFrame(parser, KeyUnit({}, pps));
  Slice p = Trail(8);
  p.dependentEnabled = true;
  ASSERT_TRUE(FrameStart(parser, BuildSlice(p)));
  Slice dep = p;
  dep.first = false;
  dep.dependent = true;
  dep.address = 30;
  EXPECT_FALSE(FrameStart(parser, BuildSlice(dep)));
  // The slice is built twice, once for the pointer and once for the size. Both builds give the
  // same bytes, and the first temporary lives until the call has returned.
  EXPECT_FALSE(parser.IsFrameBoundary(BuildSlice(dep).data(), static_cast<uint32_t>(BuildSlice(dep).size())));
  // The next independent segment of the same picture is no start either.
  Slice more = p;
  more.first = false;
  more.address = 60;
  EXPECT_FALSE(FrameStart(parser, BuildSlice(more)));
  // A dependent segment does not change the buffer's sub-type.
  Picture frame = ParseFrame(parser, Concat({BuildSlice(p), BuildSlice(dep)}));
  EXPECT_EQ(frame.framesubtype, 1u);
}

// Slices of a few bytes (still content at small sizes) are still read.
TEST(H265ESParser, TinySlices) {
  CH265ESParser parser;
  ParseFrame(parser, KeyUnit());
  Slice p = Trail(3, 0);
  // The header alone is 3 single bits and 8 count bits. With the trailing bits that makes two
  // payload bytes.
  p.dataBytes = 0;
  Bytes unit = BuildSlice(p);
  ASSERT_LT(unit.size(), 3u + 2 + 9);
  EXPECT_TRUE(FrameStart(parser, unit));
  EXPECT_EQ(ParseFrame(parser, unit).framesubtype, 2u);
}

// A header cut before its fields end is no header: the scans pass it over
// and the buffer's sub-type stays.
TEST(H265ESParser, SliceCutInItsHeader) {
  CH265ESParser parser;
  ParseFrame(parser, KeyUnit());
  Slice p = Trail(0xAB, 1);
  p.first = false;
  p.address = 0x1FF;
  p.dataBytes = 0;
  Bytes unit = BuildSlice(p);
  // Keeps the start code, the two header bytes and one payload byte. The flag, the PPS id and the
  // 9-bit address need 11 bits, so the cut falls inside the address.
  unit.resize(6);
  EXPECT_FALSE(FrameStart(parser, unit));
  EXPECT_EQ(parser.GetFrameType(unit.data(), static_cast<uint32_t>(unit.size())), -1);
}

// An SPS that fails leaves the last good one in force: the reported size
// and depth, and the widths slice headers are read with.
struct BadSpsCase {
  const char* name;
  Sps sps;
};

void PrintTo(const BadSpsCase& c, std::ostream* os) { *os << c.name; }

// Builds an SPS that differs from the good one in size, depth and count width, then applies one
// malformed change. If any of it leaked into the parser, the slice headers would be read with the
// wrong widths: 640x480 has 80 blocks and needs 7 address bits, not 9.
Sps Bad(void (*change)(Sps&)) {
  Sps s;
  s.width = 640;
  s.height = 480;
  s.winBottom = 0;
  s.bitDepthLuma = s.bitDepthChroma = 0;  // the good one is 10-bit
  s.log2PocLsbMinus4 = 0;
  change(s);
  return s;
}

class H265BadSpsTest : public ::testing::TestWithParam<BadSpsCase> {};

TEST_P(H265BadSpsTest, LastGoodSpsStays) {
  Sps good;
  good.bitDepthLuma = good.bitDepthChroma = 2;
  CH265ESParser parser;
  ParseFrame(parser, KeyUnit(good));
  Slice a = Trail(100);
  a.first = false;
  ASSERT_TRUE(FrameStart(parser, BuildSlice(a)));

  // The call fails, yet the frame still reports the size and depth of the good SPS.
  Picture frame = ParseFrame(parser, Concat({BuildSps(GetParam().sps), BuildSlice({})}), -1);
  EXPECT_EQ(frame.width, 1920u);
  EXPECT_EQ(frame.height, 1080u);
  EXPECT_EQ(frame.bitdepth, 10u);
  frame = ParseFrame(parser, BuildSlice({}));
  EXPECT_EQ(frame.framesubtype, 0u);
  EXPECT_EQ(frame.height, 1080u);
  EXPECT_EQ(frame.bitdepth, 10u);

  // Still 8 lsb bits and 9 address bits: same picture, then a new one.
  ASSERT_TRUE(FrameStart(parser, BuildSlice({})));
  ASSERT_TRUE(FrameStart(parser, BuildSlice(a)));
  EXPECT_FALSE(FrameStart(parser, BuildSlice(a)));
  Slice b = Trail(101);
  b.first = false;
  EXPECT_TRUE(FrameStart(parser, BuildSlice(b)));
}

// Each case breaks one rule. The limits follow from the coded values: 13 + 4 is a count of 17
// bits, 3 + 4 a block of 128, and a window of 320 units in 4:2:0 removes all 640 columns.
INSTANTIATE_TEST_SUITE_P(
    Malformed, H265BadSpsTest,
    ::testing::Values(
        BadSpsCase{"PocLsbWidth17", Bad([](Sps& s) { s.log2PocLsbMinus4 = 13; })},
        BadSpsCase{"PocLsbWidthHuge", Bad([](Sps& s) { s.log2PocLsbMinus4 = 0xFFFFFFF0; })},
        BadSpsCase{"Ctb128", Bad([](Sps& s) { s.log2DiffCb = 4; })},
        BadSpsCase{"Ctb8", Bad([](Sps& s) { s.log2DiffCb = 0; })},
        BadSpsCase{"CtbHuge", Bad([](Sps& s) { s.log2DiffCb = 0xFFFFFFF0; })},
        BadSpsCase{"MinCb128", Bad([](Sps& s) { s.log2MinCbMinus3 = 4; s.log2DiffCb = 0; })},
        BadSpsCase{"TransformNotBelowCodingBlock", Bad([](Sps& s) { s.log2MinTbMinus2 = 1; })},
        BadSpsCase{"SubLayers8", Bad([](Sps& s) { s.maxSubLayersMinus1 = 7; })},
        BadSpsCase{"SpsId16", Bad([](Sps& s) { s.id = 16; })},
        BadSpsCase{"ChromaFormat4", Bad([](Sps& s) { s.chroma = 4; })},
        BadSpsCase{"DepthsDiffer", Bad([](Sps& s) { s.bitDepthChroma = 1; })},
        BadSpsCase{"WindowWiderThanPicture", Bad([](Sps& s) { s.winRight = 320; })},
        BadSpsCase{"ShortTermSets65", Bad([](Sps& s) { s.numStRps = 65; })},
        BadSpsCase{"NegativePics17", Bad([](Sps& s) { s.negativePics = 17; })},
        // Twice the sum wraps to a small number in 32 bits.
        BadSpsCase{"PicCountsWrap", Bad([](Sps& s) { s.negativePics = 0x80000000u; s.positivePics = 0x80000000u; })},
        BadSpsCase{"LongTermPics33", Bad([](Sps& s) { s.longTerm = true; s.numLongTerm = 33; })},
        BadSpsCase{"LongTermPicsHuge", Bad([](Sps& s) { s.longTerm = true; s.numLongTerm = 0xFFFFFFF0; })},
        // The announced sets run past the end of the unit.
        BadSpsCase{"ShortTermSetsCut", Bad([](Sps& s) { s.numStRps = 64; s.negativePics = 16; s.cutAfterBytes = 40; })}),
    [](const ::testing::TestParamInfo<BadSpsCase>& info) { return std::string(info.param.name); });

TEST(H265ESParser, MessagesOfTheLog) {
  struct Case {
    const char* message;
    Bytes unit;
  };
  Vps vps30;
  vps30.timing = true;
  // Slice types end at 2. Its case below puts an SPS and a PPS in front, since the header cannot
  // be read as far as the type without them.
  Slice bad = Trail(1, 5);
  for (const Case& c :
       {Case{"MAYBE something wrong in H265 data.", Concat({Bytes{0x11, 0x22, 0x33, 0x44, 0x55}, KeyUnit()})},
        Case{"Rate is not same in VPS and VUI, prior to use VUI", Concat({BuildVps(vps30), BuildSps({})})},
        Case{"sps max_sub_layer  is out of range.", BuildSps(Bad([](Sps& s) { s.maxSubLayersMinus1 = 7; }))},
        Case{"sps id  is out of range.", BuildSps(Bad([](Sps& s) { s.id = 16; }))},
        Case{"chroma_format_idc is invalid.", BuildSps(Bad([](Sps& s) { s.chroma = 4; }))},
        Case{"bit_depth_luma not equal bit_depth_chroma.", BuildSps(Bad([](Sps& s) { s.bitDepthChroma = 1; }))},
        Case{"pic_order_cnt_lsb out range.", BuildSps(Bad([](Sps& s) { s.log2PocLsbMinus4 = 13; }))},
        Case{"log2_min_luma_coding_block_size Invalid.", BuildSps(Bad([](Sps& s) { s.log2MinCbMinus3 = 28; }))},
        Case{"log2_diff_max_min_luma_coding_block_size Invalid.", BuildSps(Bad([](Sps& s) { s.log2DiffCb = 31; }))},
        Case{"log2_min_luma_transform_block_size Invalid.", BuildSps(Bad([](Sps& s) { s.log2MinTbMinus2 = 1; }))},
        Case{"log2_diff_max_min_luma_transform_block_size Invalid.", BuildSps(Bad([](Sps& s) { s.log2DiffTb = 31; }))},
        Case{"Unknown Slice Type 5", Concat({BuildSps({}), BuildPps({}), BuildSlice(bad)})}}) {
    Bytes unit = c.unit;
    // The parser is created inside the capture, so each case starts without state and its message
    // can only come from its own unit. The text is searched for exactly as spelled, double spaces
    // included.
    const std::string log = ZolmarTest::H26x::CaptureLog([&] {
      CH265ESParser parser;
      FrameInfo frame{};
      parser.Parse(unit.data(), static_cast<uint32_t>(unit.size()), &frame);
    });
    EXPECT_NE(log.find(std::string(c.message)), std::string::npos) << c.message;
  }
}

TEST(H265ESParser, VpsLayerSetsAreBounded) {
  struct Case {
    const char* name;
    Vps vps;
    int32_t result;
  };
  Vps many;
  many.maxLayerId = 62;
  many.numLayerSetsMinus1 = 1023;
  // All 1024 sets are written and the unit is complete, so only the limit on the count can fail
  // it.
  Vps tooMany = many;
  tooMany.numLayerSetsMinus1 = 1024;
  Vps huge = many;
  huge.numLayerSetsMinus1 = 0xFFFFFFF0;
  huge.layerSetsWritten = 4;
  // The announced count of 1023 is allowed, but only 3 sets follow: this one fails because the
  // data runs out.
  Vps cut = many;
  cut.layerSetsWritten = 3;
  // Timing follows the two written sets, so the parser has to step over their flags correctly to
  // reach it.
  Vps fine;
  fine.maxLayerId = 1;
  fine.numLayerSetsMinus1 = 2;
  fine.timing = true;
  for (const Case& c : {Case{"Fine", fine, 0}, Case{"TooMany", tooMany, -1}, Case{"Huge", huge, -1},
                        Case{"Cut", cut, -1}}) {
    CH265ESParser parser;
    Bytes unit = BuildVps(c.vps);
    FrameInfo frame{};
    EXPECT_EQ(parser.Parse(unit.data(), static_cast<uint32_t>(unit.size()), &frame), c.result) << c.name;
  }
}

TEST(H265ESParser, GetSPSInfoLeavesOtherFieldsAndState) {
  Sps sps;
  sps.bitDepthLuma = sps.bitDepthChroma = 2;
  Bytes unit = KeyUnit(sps);
  SPSInfo info{};
  // A marker to show that the call fills in its own fields and leaves the rest of the struct
  // alone.
  info.reserved1 = 0xAAAA;
  CH265ESParser parser;
  ASSERT_TRUE(parser.GetSPSInfo(unit.data(), static_cast<uint32_t>(unit.size()), &info));
  EXPECT_EQ(info.width, 1920u);
  EXPECT_EQ(info.height, 1080u);
  EXPECT_EQ(info.codedwidth, 1920u);
  EXPECT_EQ(info.codedheight, 1088u);
  EXPECT_EQ(info.bitdepth, 10u);
  EXPECT_EQ(info.reserved1, 0xAAAAu);
  Bytes slice = BuildSlice({});
  // The parser has still not taken over any SPS, so the depth stays at the 0 that ParseFrame
  // started with.
  EXPECT_EQ(ParseFrame(parser, slice).bitdepth, 0u);

  // Luma is 10-bit and chroma 8-bit. Unlike Parse, GetSPSInfo compares the depths for monochrome
  // too: it succeeds but does not report a depth.
  sps.chroma = 0;
  sps.bitDepthChroma = 0;
  unit = BuildSps(sps);
  info = SPSInfo{};
  ASSERT_TRUE(parser.GetSPSInfo(unit.data(), static_cast<uint32_t>(unit.size()), &info));
  EXPECT_EQ(info.bitdepth, 0u);  // depths differ: left unset
  Bytes none = BuildPps({});
  EXPECT_FALSE(parser.GetSPSInfo(none.data(), static_cast<uint32_t>(none.size()), &info));
  // Five bytes are just the start code and the header, which leaves no SPS payload to read.
  EXPECT_FALSE(parser.GetSPSInfo(unit.data(), 5, &info));
}

TEST(H265ESParser, EmptyAndDegenerateInput) {
  CH265ESParser parser;
  FrameInfo frame{};
  // A start code and a VPS header with nothing after them.
  uint8_t bytes[] = {0, 0, 1, 0x40, 0x01};
  EXPECT_EQ(parser.Parse(nullptr, 10, &frame), -1);
  EXPECT_EQ(parser.Parse(bytes, 0, &frame), -1);
  // A VPS without payload fails its reader.
  EXPECT_EQ(parser.Parse(bytes, sizeof(bytes), &frame), -1);
  // Two start codes back to back leave a unit with no room for a header.
  uint8_t stacked[] = {0, 0, 1, 0, 0, 1, 0x26, 0x01, 0xAF, 0x10};
  EXPECT_EQ(parser.Parse(stacked, sizeof(stacked), &frame), -1);
  EXPECT_FALSE(parser.IsFrameStart(bytes, sizeof(bytes)));
  EXPECT_EQ(parser.GetFrameType(nullptr, 0), -1);
}

// --- Pictures whose units the caller lists -----------------------------------

using ZolmarTest::H26x::ListedPicture;

// How a caller lists the start codes: every one of them, or as a scan that
// keeps only units whose header passes and steps over each one's two header
// bytes, so that it never meets a start code beginning inside them.
enum class Listing { EveryStartCode, SteppingOverHeaders };

// Builds the list of unit offsets a caller would pass along with the picture. Each offset points
// at the start code, so the header is at p + 3.
ListedPicture List(const Bytes& bytes, Listing listing) {
  CH265ESParser checker;
  ListedPicture picture{bytes, {}};
  size_t from = 0;
  for (size_t p : ZolmarTest::H26x::StartCodes(bytes)) {
    if (listing == Listing::EveryStartCode) {
      picture.units.push_back(static_cast<uint32_t>(p));
      continue;
    }
    // The end is clamped to the picture, so a start code near the end gives a header of fewer than
    // two bytes, which IsValidNALHeader refuses.
    Bytes header(bytes.begin() + static_cast<std::ptrdiff_t>(p + 3),
                 bytes.begin() + static_cast<std::ptrdiff_t>(std::min(p + 5, bytes.size())));
    if (p < from || !checker.IsValidNALHeader(header.data(), static_cast<uint32_t>(header.size()))) continue;
    picture.units.push_back(static_cast<uint32_t>(p));
    // Only an accepted unit moves the limit. For one at 0 the next start code may begin at 5 or
    // later; one beginning at 3 or 4 overlaps the header bytes and is skipped.
    from = p + 5;
  }
  return picture;
}

void ExpectListedAsSearched(const std::vector<ListedPicture>& pictures) {
  ZolmarTest::H26x::ExpectListedAsSearched<CH265ESParser>(pictures);
}

// Runs the same pictures once for each way of listing, since both have to lead to the result of
// the search.
void ExpectListedAsSearched(const std::vector<Bytes>& pictures) {
  for (const Listing listing : {Listing::EveryStartCode, Listing::SteppingOverHeaders}) {
    SCOPED_TRACE(listing == Listing::EveryStartCode ? "every start code" : "stepping over headers");
    std::vector<ListedPicture> listed;
    for (const Bytes& bytes : pictures) listed.push_back(List(bytes, listing));
    ExpectListedAsSearched(listed);
  }
}

TEST(H265ESParser, ListedUnitsReadAsTheSearchReadsThem) {
  // Only the names matter here; rate and depth are not compared and stay 0.
  for (const StreamCase& c : {StreamCase{"mincu16_1920x1080", 0, 0}, StreamCase{"10bit_426x240", 0, 0},
                              StreamCase{"opengop_320x240", 0, 0}, StreamCase{"temporal_320x240", 0, 0},
                              StreamCase{"slices_320x240", 0, 0}, StreamCase{"fields_320x120", 0, 0},
                              StreamCase{"still_64x64", 0, 0}}) {
    SCOPED_TRACE(c.name);
    const Bytes stream = ZolmarTest::H26x::ReadSample(std::string("h265/") + c.name + ".h265");
    const auto pictures = ZolmarTest::H26x::SplitAt(stream, [](uint8_t h) { return ((h >> 1) & 0x3F) == 35; });
    ASSERT_FALSE(pictures.empty());
    ExpectListedAsSearched(pictures);
  }
}

TEST(H265ESParser, OddListedUnitsReadAsTheSearchReadsThem) {
  // A 640x352 picture, as 8 window units remove 16 of the 368 rows. The size differs from KeyUnit,
  // so it shows in the result whether this SPS was read.
  Sps small;
  small.width = 640;
  small.height = 368;
  small.winBottom = 8;
  const Bytes trail = BuildSlice(Trail(1));
  // Each picture after the first key unit: the searching parser and the
  // told one must agree on every field.
  const std::vector<Bytes> pictures = {
      KeyUnit(),
      // A start code inside the header bytes of the unit before: 00 00
      // reads as an empty slice (the walk stops there), 4E 00 as an SEI.
      Concat({{0, 0, 1}, trail}),
      Concat({{0, 0, 1, 0x4E}, trail}),
      Concat({{0, 0, 1, 0x4E, 0x01, 0x80}, {0, 0, 1, 0x40}, BuildSlice(Trail(2, 0))}),
      // Bytes before the first start code, and none with a valid header.
      Concat({{0xAA, 0xBB, 0xCC}, BuildSlice(Trail(3))}),
      {0xAA, 0, 0, 1, 0xC0, 0x01, 0x00},
      // Headers that fail (layer bit, layer id, forbidden bit) inside a picture.
      Concat({BuildSlice(Trail(4)), {0, 0, 1, 0x41, 0x01, 0x22}, {0, 0, 1, 0x40, 0x09, 0x22},
              {0, 0, 1, 0xC0, 0x01, 0x22}, BuildSlice(Trail(4, 0))}),
      // A header cut by the end of the picture.
      Concat({BuildSlice(Trail(5)), {0, 0, 1, 0x02}}),
      Concat({BuildSlice(Trail(6)), {0, 0, 1}}),
      // An empty VPS ends the walk: the SPS after it is not read.
      Concat({{0, 0, 1, 0x40, 0x01}, BuildSps(small), BuildPps({}), BuildSlice({})}),
      Concat({BuildVps({}), BuildSps(small), BuildPps({}), BuildSlice({})}),
      Concat({MakeNalUnit({0x02, 0x01}, {0x80}, true), MakeNalUnit({0x4E, 0x01}, {}, true)}),
      {0, 0, 1, 0x26, 0x01},
      {},
  };
  ExpectListedAsSearched(pictures);
  // Offsets out of order, repeated or past the picture are not units.
  ListedPicture disordered = List(Concat({BuildSps(small), trail}), Listing::EveryStartCode);
  const uint32_t last = disordered.units.back();
  // Only 0 and last, in that order, are usable. The second 0 and the 2 go backwards, and last +
  // 1000 lies past the end of the picture.
  disordered.units = {0, last, 0, last + 1000, 2};
  // The key unit goes first to supply the PPS that the slice in the second picture refers to.
  ExpectListedAsSearched({List(KeyUnit(), Listing::EveryStartCode), disordered});
}

TEST(H265ESParser, DeletedThroughTheInterface) {
  // The nothrow form returns null instead of throwing, which gives the assertion something to
  // check.
  CESParser* parser = new (std::nothrow) CH265ESParser();
  ASSERT_NE(parser, nullptr);
  // Deleting through the base pointer is only defined if CESParser has a virtual destructor.
  delete parser;
}

}  // namespace
}  // namespace Quenor::Zolmar
