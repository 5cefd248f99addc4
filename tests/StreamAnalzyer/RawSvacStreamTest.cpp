// Picture boundaries of the raw SVAC parser; SVAC has no encoder at hand,
// so the streams are stated unit by unit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ErrorCode.h"
#include "FrameInfo.h"
#include "LogicData.h"
#include "StreamAnalzyer/RawStream/RawSvacStream.h"
#include "fixtures/BitWriter.h"
#include "fixtures/StreamFeeder.h"
#include "fixtures/UnitFrames.h"

using namespace Quenor::Zolmar;
using namespace ZolmarTest;

namespace {

using Unit = std::vector<uint8_t>;

// The type sits two bits up in the header byte: type 7 gives 0x1C, type 2 gives 0x08.
uint8_t Header(uint32_t type) { return static_cast<uint8_t>(type << 2); }

// A sequence header as the stream parser reads it: size in macroblocks,
// whether pictures are frames (else slices carry field flags), rate B / A.
Unit Sequence(uint32_t widthMbs, uint32_t heightMbs, bool frameCoding, uint32_t a, uint32_t b) {
  // Sizes go in less one: 120 by 68 macroblocks are written as 119 and 67 and come back as 1920 by
  // 1088. Neither may be 0, or the unsigned subtraction wraps.
  CBitWriter w;
  w.Bits(0x20, 8).Bits(0x40, 8).UE(0).Bits(1, 2).UE(1).UE(0).UE(widthMbs - 1).UE(heightMbs - 1);
  w.Flag(frameCoding).Bits(0, 2).Flag(true).Flag(true).Bits(a, 32).Bits(b, 32).Bits(1, 1);
  return MakeNalUnit({Header(7)}, w.Trailing().Data(), true);
}

// kFrame writes no field flags, kTop writes 1 then 0, kBottom 1 then 1. Use a field only with a
// sequence whose frameCoding is false, or the values after the flags are misread.
enum Field { kFrame, kTop, kBottom };

// A slice unit of type 1 to 4: slice type 2 I, 0 P, 1 B.
Unit Slice(uint32_t nalType, uint32_t sliceType, uint32_t address = 0, Field field = kFrame) {
  CBitWriter w;
  w.UE(0).Bits(5, 8);
  if (nalType == 2 || nalType == 4) w.UE(0);
  if (field != kFrame) w.Flag(true).Flag(field == kBottom);
  w.UE(address).UE(sliceType);
  // At no bit offset does a run of 0x5A hold a zero byte, so the filler cannot look like a start
  // code.
  for (int i = 0; i < 3; ++i) w.Bits(0x5A5A5A5Au, 32);
  return MakeNalUnit({Header(nalType)}, w.Data(), true);
}

Unit Other(uint32_t type) { return MakeNalUnit({Header(type)}, {0x12, 0x34, 0x56}, true); }

// A UnitRun reads as first unit, number of units, subtype and parse status: {3, 2,
// FRAME_SUBTYPE_P, 0} is units 3 and 4 as one P frame.
struct BoundaryCase {
  const char* what;
  std::vector<Unit> units;
  std::vector<UnitRun> frames;
  uint32_t width, height, rate;
};

std::unique_ptr<IStreamAnalzyer> MakeParser() { return std::make_unique<CRawSvacStream>(); }

TEST(CRawSvacStream, CutsPicturesBySlicesAndFieldPairs) {
  // Both sequences come to 25 frames a second, as 25 / 1 and 50 / 2. The 18 macroblock rows of the
  // interlaced one are expected as 288 lines, not doubled for its fields.
  const Unit progressive = Sequence(120, 68, true, 1, 25);
  const Unit interlaced = Sequence(45, 18, false, 2, 50);
  // A unit that is no slice goes to the picture after it: Other(6) is unit 2 and heads the run {2,
  // 2}. Address 0 begins a picture unless the slice is the bottom field that completes a top one.
  const BoundaryCase cases[] = {
      {"each slice that begins a picture ends the one before",
       {progressive, Slice(2, 2), Slice(1, 0), Slice(1, 1), Slice(1, 0)},
       {{0, 2, FRAME_SUBTYPE_I, 0}, {2, 1, FRAME_SUBTYPE_P, 0}, {3, 1, FRAME_SUBTYPE_B, 0}, {4, 1, FRAME_SUBTYPE_P, 0}},
       1920, 1088, 25},
      {"a slice that does not begin its picture joins it",
       {progressive, Slice(2, 2), Slice(2, 2, 30), Slice(1, 0), Slice(1, 0, 30)},
       {{0, 3, FRAME_SUBTYPE_I, 0}, {3, 2, FRAME_SUBTYPE_P, 0}},
       1920, 1088, 25},
      {"non-slice units after slices end the picture",
       {progressive, Slice(2, 2), Other(6), Slice(1, 0), progressive, Slice(2, 2)},
       {{0, 2, FRAME_SUBTYPE_I, 0}, {2, 2, FRAME_SUBTYPE_P, 0}, {4, 2, FRAME_SUBTYPE_I, 0}},
       1920, 1088, 25},
      {"a top and a bottom field form one frame",
       {interlaced, Slice(2, 2, 0, kTop), Slice(2, 2, 0, kBottom), Slice(1, 0, 0, kTop), Slice(1, 0, 0, kBottom)},
       {{0, 3, FRAME_SUBTYPE_I, 0}, {3, 2, FRAME_SUBTYPE_P, 0}},
       720, 288, 25},
      {"a field that finds no pair is cut short",
       {interlaced, Slice(2, 2, 0, kTop), Slice(1, 0, 0, kTop), Slice(1, 0, 0, kBottom)},
       {{0, 2, FRAME_SUBTYPE_I, PARSE_STATUS_CUT_SHORT}, {2, 2, FRAME_SUBTYPE_P, 0}},
       720, 288, 25},
  };
  for (const BoundaryCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectFramesOfUnits(MakeParser, c.units, true, c.frames, [&](const FedFrame& f) {
      EXPECT_EQ(+f.info.frametype, FRAME_TYPE_VIDEO);
      EXPECT_EQ(+f.info.encodetype, ENCODE_TYPE_SVAC);
      EXPECT_EQ(+f.info.streamtype, STREAM_TYPE_SVAC);
      EXPECT_EQ(+f.info.width, c.width);
      EXPECT_EQ(+f.info.height, c.height);
      EXPECT_EQ(+f.info.rate, c.rate);
      EXPECT_FALSE(f.hasExt);
    });
  }
}

class CCountingSink : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override { return ++count; }
  int count = 0;
};

TEST(CRawSvacStream, HoldsOnlyAPossibleStartCodeBeforeTheFirstOne) {
  // Without a zero byte the noise cannot begin a start code. The 32 rounds put in 128 KiB, and a
  // parser that kept its input would already leave 4096 bytes after the first.
  const std::vector<uint8_t> noise(4096, 0x5A);
  CRawSvacStream parser;
  CLogicData input;
  CCountingSink sink;
  for (int i = 0; i < 32; ++i) {
    ASSERT_EQ(input.InputData(noise.data(), static_cast<uint32_t>(noise.size())), 0);
    EXPECT_EQ(parser.ParseData(&input, &sink), 0);
    const uint8_t* rest = nullptr;
    uint32_t restLength = 0;
    ASSERT_EQ(input.GetRemainData(&rest, &restLength), 0);
    EXPECT_LE(restLength, 4u);
  }
  EXPECT_EQ(parser.FlushBuffer(&input, &sink), 0);
  EXPECT_EQ(sink.count, 0);
  EXPECT_EQ(parser.ParseData(nullptr, &sink), ZM_ERR_NULL_PARAMETER);
}

}  // namespace
