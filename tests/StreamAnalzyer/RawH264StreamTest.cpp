// Picture boundaries of the raw H.264 parser on streams stated unit by unit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ErrorCode.h"
#include "FrameInfo.h"
#include "LogicData.h"
#include "StreamAnalzyer/RawStream/RawH264Stream.h"
#include "fixtures/BitWriter.h"
#include "fixtures/StreamFeeder.h"
#include "fixtures/UnitFrames.h"

using namespace Quenor::Zolmar;
using namespace ZolmarTest;

namespace {

using Unit = std::vector<uint8_t>;

// The defaults describe 320x240 at 25 frames a second: 20 and 15 macroblocks of 16 pixels, and 50
// / (2 * 1) for the rate. With frameMbsOnly false each map unit covers two macroblock rows, so the
// same 15 units give 480 lines.
struct SpsFields {
  uint32_t widthMbs = 20;
  uint32_t heightMapUnits = 15;
  bool frameMbsOnly = true;
  uint32_t timeScale = 50;
  uint32_t unitsInTick = 1;
  uint32_t profile = 66;
  bool damaged = false;  // high profile with luma and chroma depths that differ
};

// Writes the fields in the order of the H.264 syntax, where each one shifts all that follow. A
// field added or left out here has to match the standard, or size and timing are read from the
// wrong bits.
Unit Sps(const SpsFields& f) {
  CBitWriter b;
  b.Bits(f.damaged ? 100 : f.profile, 8).Bits(0, 8).Bits(30, 8).UE(0);
  // These fields exist for the high profile but not for baseline: chroma format 1, then the depths
  // as offsets from 8, here 8 bits for luma and 10 for chroma.
  if (f.damaged) b.UE(1).UE(0).UE(2);
  b.UE(0).UE(2).UE(1).Flag(false);  // frame_num of 4 bits, POC type 2
  b.UE(f.widthMbs - 1).UE(f.heightMapUnits - 1).Flag(f.frameMbsOnly);
  // The flag for adaptive frame and field coding is present just when frame_mbs_only is 0.
  if (!f.frameMbsOnly) b.Flag(false);
  b.Flag(true).Flag(false);                                   // direct_8x8, no cropping
  b.Flag(true).Flag(false).Flag(false).Flag(false).Flag(false);  // VUI with timing only
  // Units in tick come before the time scale. A frame lasts two ticks, hence the factor 2 in the
  // rate.
  b.Flag(true).Bits(f.unitsInTick, 32).Bits(f.timeScale, 32).Flag(true);
  return MakeNalUnit({0x67}, b.Trailing().Data(), true);
}

Unit Pps() { return MakeNalUnit({0x68}, {0xCE, 0x3C, 0x80}, true); }
Unit Aud() { return MakeNalUnit({0x09}, {0xF0}, true); }
Unit Sei() { return MakeNalUnit({0x06}, {0x05, 0x01, 0xAA, 0x80}, true); }

// kFrame makes Slice write no field bits at all, which fits an SPS with frame_mbs_only 1.
enum Field { kFrame, kTop, kBottom };

// A slice: header byte, first_mb_in_slice, slice_type, frame_num, field;
// field coding needs an SPS with frame_mbs_only 0.
Unit Slice(uint8_t header, uint32_t firstMb, uint32_t sliceType, uint32_t frameNum, Field field = kFrame) {
  CBitWriter b;
  // The third value is the PPS id. frame_num takes 4 bits to match the width that Sps declares, so
  // it must stay within 0 to 15.
  b.UE(firstMb).UE(sliceType).UE(0).Bits(frameNum, 4);
  // field_pic_flag comes first, then bottom_field_flag, which is 1 for the bottom field.
  if (field != kFrame) b.Flag(true).Flag(field == kBottom);
  // Filler in place of picture data. In an IDR slice idr_pic_id comes next, and the leading 1 bit
  // of the filler codes it as 0, the same for each IDR slice built here.
  for (int i = 0; i < 4; ++i) b.Bits(0xA5A5A5A5u, 32);
  return MakeNalUnit({header}, b.Data(), true);
}

// The low five bits of a header byte are the unit type: 5 for an IDR slice and 1 for the other
// two. The bits above tell whether the picture is used for reference, which is 0 in kNonRef alone.
constexpr uint8_t kIdr = 0x65;
constexpr uint8_t kNonIdr = 0x41;
constexpr uint8_t kNonRef = 0x01;
// Values of slice_type. Adding 5 gives the same type with the promise that the whole picture uses
// it.
constexpr uint32_t kP = 0, kB = 1, kI = 2;

// Each run in frames gives the index of its first unit in units, the number of units, the picture
// type and the parse status. {3, 2, ...} covers units 3 and 4, and a unit in no run must not be
// reported.
struct BoundaryCase {
  const char* what;
  std::vector<Unit> units;
  bool flush;
  std::vector<UnitRun> frames;
  uint32_t height = 240;  // field-coded streams count map units twice
};

std::unique_ptr<IStreamAnalzyer> MakeParser() { return std::make_unique<CRawH264Stream>(); }

TEST(CRawH264Stream, CutsPicturesWhereTheSliceHeadersSay) {
  SpsFields fields;
  // One of the two SPS units needs this off, because slices carry field bits under such an SPS
  // alone.
  fields.frameMbsOnly = false;
  const Unit sps = Sps({});
  const Unit fieldSps = Sps(fields);
  const BoundaryCase cases[] = {
      {"the first frame ends where the next picture's first slice begins",
       {sps, Pps(), Slice(kIdr, 0, kI, 0), Slice(kNonIdr, 0, kP, 1)},
       false,
       {{0, 3, FRAME_SUBTYPE_I, PARSE_STATUS_OK}}},
      {"flushing reports the last picture",
       {sps, Pps(), Slice(kIdr, 0, kI, 0), Slice(kNonIdr, 0, kP, 1), Slice(kNonIdr, 0, kP, 2)},
       true,
       {{0, 3, FRAME_SUBTYPE_I, 0}, {3, 1, FRAME_SUBTYPE_P, 0}, {4, 1, FRAME_SUBTYPE_P, 0}}},
      {"a B slice among P slices makes a B picture",
       {sps, Pps(), Slice(kIdr, 0, kI, 0), Slice(kNonIdr, 0, kP, 1), Slice(kNonRef, 40, kB, 1),
        Slice(kNonIdr, 0, kP, 2)},
       true,
       {{0, 3, FRAME_SUBTYPE_I, 0}, {3, 2, FRAME_SUBTYPE_B, 0}, {5, 1, FRAME_SUBTYPE_P, 0}}},
      {"an I slice anywhere makes an I picture",
       {sps, Pps(), Slice(kNonIdr, 0, kP + 5, 0), Slice(kNonIdr, 40, kI + 5, 0), Slice(kNonIdr, 0, kP, 1)},
       true,
       {{0, 4, FRAME_SUBTYPE_I, 0}, {4, 1, FRAME_SUBTYPE_P, 0}}},
      {"delimiters and SEI begin the next access unit",
       {Aud(), sps, Pps(), Slice(kIdr, 0, kI, 0), Aud(), Sei(), Slice(kNonIdr, 0, kP, 1), Aud()},
       true,
       {{1, 3, FRAME_SUBTYPE_I, 0}, {4, 3, FRAME_SUBTYPE_P, 0}}},
      {"a top and a bottom field of one frame_num form one frame",
       {fieldSps, Pps(), Slice(kIdr, 0, kI, 0, kTop), Slice(kIdr, 0, kI, 0, kBottom), Slice(kNonIdr, 0, kP, 1, kTop),
        Slice(kNonIdr, 0, kP, 1, kBottom)},
       true,
       {{0, 4, FRAME_SUBTYPE_I, 0}, {4, 2, FRAME_SUBTYPE_P, 0}},
       480},
      {"a top field followed by another top field is cut short",
       {fieldSps, Pps(), Slice(kIdr, 0, kI, 0, kTop), Slice(kNonIdr, 0, kP, 1, kTop),
        Slice(kNonIdr, 0, kP, 1, kBottom)},
       true,
       {{0, 3, FRAME_SUBTYPE_I, PARSE_STATUS_CUT_SHORT}, {3, 2, FRAME_SUBTYPE_P, 0}},
       480},
      {"a field cut short keeps its own slice type, and the picture after it its own",
       {fieldSps, Pps(), Slice(kIdr, 0, kI, 0, kTop), Slice(kIdr, 0, kI, 0, kBottom), Slice(kNonIdr, 0, kP, 1, kTop),
        Slice(kNonIdr, 0, kI, 2, kTop), Slice(kNonIdr, 0, kP, 2, kBottom)},
       true,
       {{0, 4, FRAME_SUBTYPE_I, 0}, {4, 1, FRAME_SUBTYPE_P, PARSE_STATUS_CUT_SHORT}, {5, 2, FRAME_SUBTYPE_I, 0}},
       480},
      {"units before the first SPS or IDR slice belong to no frame",
       {{0x11, 0x22, 0x33}, Sei(), Slice(kNonIdr, 0, kP, 3), sps, Pps(), Slice(kIdr, 0, kI, 0),
        Slice(kNonIdr, 0, kP, 1)},
       true,
       {{3, 3, FRAME_SUBTYPE_I, 0}, {6, 1, FRAME_SUBTYPE_P, 0}}},
  };
  for (const BoundaryCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectFramesOfUnits(MakeParser, c.units, c.flush, c.frames, [&](const FedFrame& f) {
      EXPECT_EQ(+f.info.encodetype, ENCODE_TYPE_H264);
      EXPECT_EQ(+f.info.streamtype, STREAM_TYPE_H264);
      EXPECT_EQ(+f.info.width, 320u);
      // 240 or 480 by the case, as the field SPS doubles its 15 map units.
      EXPECT_EQ(+f.info.height, c.height);
      EXPECT_EQ(+f.info.rate, 25u);
      EXPECT_FALSE(f.hasExt);
    });
  }
}

TEST(CRawH264Stream, TakesSizeAndRateFromTheLastGoodSps) {
  SpsFields noTiming;
  // A tick of 0 units gives no usable rate, since the division would be by zero. The new size, 40
  // * 16 by 30 * 16, has to be taken all the same.
  noTiming.unitsInTick = 0;
  noTiming.widthMbs = 40;
  noTiming.heightMapUnits = 30;
  SpsFields damaged;
  // Width and height stay at the defaults here, so taking this SPS would turn the third frame back
  // into 320x240.
  damaged.damaged = true;
  const Unit stream = Concat({Sps({}), Pps(), Slice(kIdr, 0, kI, 0), Sps(noTiming), Pps(), Slice(kIdr, 0, kI, 0),
                              Sps(damaged), Pps(), Slice(kIdr, 0, kI, 0)});
  const FeedResult fed = FeedEveryWay(MakeParser, stream, true);
  EXPECT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), 3u);
  // The second SPS comes before the second picture's slice, yet the first frame must still carry
  // the size from its own SPS.
  EXPECT_EQ(+fed.frames[0].info.width, 320u);
  EXPECT_EQ(+fed.frames[0].info.rate, 25u);
  // No timing: the default rate.
  EXPECT_EQ(+fed.frames[1].info.width, 640u);
  EXPECT_EQ(+fed.frames[1].info.height, 480u);
  EXPECT_EQ(+fed.frames[1].info.rate, 25u);
  // A damaged SPS leaves the last good values in place.
  EXPECT_EQ(+fed.frames[2].info.width, 640u);
  EXPECT_EQ(+fed.frames[2].info.height, 480u);
}

// Keeps one entry per reported frame, so the length of the list is also the frame count.
class CCountingSink : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) override {
    subtypes.push_back(frame->framesubtype);
    return 0;
  }
  std::vector<uint32_t> subtypes;
};

// The limit is checked after each of the 64 rounds, which feed at least 4096 bytes each. Input
// kept by mistake would pass 5 bytes in the first round.
TEST(CRawH264Stream, HoldsNoDataWhileNoSpsOrIdrSliceCame) {
  // A long run of P slices with no SPS or IDR slice: nothing can be
  // reported, so nothing but a possible split start code is held.
  Unit block;
  while (block.size() < 4096) {
    const Unit slice = Slice(kNonIdr, 0, kP, 1);
    block.insert(block.end(), slice.begin(), slice.end());
  }
  CRawH264Stream parser;
  CLogicData input;
  CCountingSink sink;
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(input.InputData(block.data(), static_cast<uint32_t>(block.size())), 0);
    EXPECT_EQ(parser.ParseData(&input, &sink), 0);
    const uint8_t* rest = nullptr;
    uint32_t restLength = 0;
    ASSERT_EQ(input.GetRemainData(&rest, &restLength), 0);
    EXPECT_LE(restLength, 5u);
  }
  EXPECT_TRUE(sink.subtypes.empty());
}

TEST(CRawH264Stream, GoesOnAfterAFlushWithTheNextUnit) {
  const Unit first = Concat({Sps({}), Pps(), Slice(kIdr, 0, kI, 0)});
  const Unit after = Concat({Slice(kNonIdr, 0, kP, 1), Slice(kNonIdr, 0, kP, 2), Slice(kNonIdr, 0, kP, 3)});
  CRawH264Stream parser;
  CLogicData input;
  CCountingSink sink;
  ASSERT_EQ(input.InputData(first.data(), static_cast<uint32_t>(first.size())), 0);
  EXPECT_EQ(parser.ParseData(&input, &sink), 0);
  EXPECT_EQ(parser.FlushBuffer(&input, &sink), 0);
  EXPECT_EQ(sink.subtypes, (std::vector<uint32_t>{FRAME_SUBTYPE_I}));
  ASSERT_EQ(input.InputData(after.data(), static_cast<uint32_t>(after.size())), 0);
  EXPECT_EQ(parser.ParseData(&input, &sink), 0);
  EXPECT_EQ(parser.FlushBuffer(&input, &sink), 0);
  EXPECT_EQ(sink.subtypes, (std::vector<uint32_t>{FRAME_SUBTYPE_I, FRAME_SUBTYPE_P, FRAME_SUBTYPE_P, FRAME_SUBTYPE_P}));
}

// ParseData checks both pointers, and FlushBuffer is tried with a null input. The stream type is
// known before any data came.
TEST(CRawH264Stream, RefusesNullArguments) {
  CRawH264Stream parser;
  CLogicData input;
  CCountingSink sink;
  EXPECT_EQ(parser.ParseData(nullptr, &sink), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(parser.ParseData(&input, nullptr), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(parser.FlushBuffer(nullptr, &sink), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(parser.GetStreamType(), STREAM_TYPE_H264);
}

}  // namespace
