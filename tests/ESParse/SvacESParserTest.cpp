/*
 * Checks the SVAC stream parser on units built in memory, in variants 11 and 13, told apart by the
 * top bit of the byte after the start code. Parse returns 0 even for unusable input, so the tests
 * judge the FrameInfo that ParseFrame hands back. Size and rate from a sequence header stay in the
 * parser for later frames, and extension units are gathered there as records until the next frame.
 * ParseSPS and ParseSliceHeader read another header layout, made by SpsUnit and SliceUnit, and
 * must run in that order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ESParse/SvacESParser.h"
#include "EsSamples.h"
#include "FrameInfo.h"
#include "fixtures/BitWriter.h"

using namespace Quenor::Zolmar;
using namespace ZolmarTest;

namespace {

// Reported when no slice was found or its slice type maps to no subtype; 0 would mean an IDR
// frame.
constexpr uint32_t kNoSubType = 0xFFFFFFFFu;
constexpr uint8_t kVariant13 = 0x80;

// The type starts at bit 2, below the variant flag in bit 7: a variant-13 sequence header is 0x80
// | (7 << 2) = 0x9C, a variant-11 one 0x1C.
uint8_t Header(uint32_t type, uint8_t variant) { return static_cast<uint8_t>(variant | (type << 2)); }

// Sizes count 16-pixel macroblocks and the rate is b / a, so the defaults give 50 / 2 = 25.
struct Seq11 {
  uint32_t widthMbs = 120;  // 1920
  uint32_t heightMbs = 68;  // 1088
  bool doubled = false;
  uint32_t timing = 3;
  uint32_t a = 2;
  uint32_t b = 50;
};

// A variant-11 sequence header unit, from its start code.
std::vector<uint8_t> Sequence11(const Seq11& s) {
  CBitWriter b;
  b.Bits(0x20, 8).Bits(0x40, 8).UE(0).Bits(1, 2).UE(1).UE(0);
  // Sizes are coded less one, so 120 goes out as 119. A and B are written whatever timing says,
  // but the tests expect them to count with timing 3 and not with 1.
  b.UE(s.widthMbs - 1).UE(s.heightMbs - 1).Bits(0, 2).Bits(s.doubled ? 1 : 0, 1).Bits(s.timing, 2);
  return MakeNalUnit({Header(7, 0)}, b.Bits(s.a, 32).Bits(s.b, 32).Bits(1, 1).Data());
}

// A variant-13 sequence header unit.
std::vector<uint8_t> Sequence13(uint32_t width, uint32_t height, uint32_t rateCode) {
  CBitWriter b;
  // Here the sizes are pixels less one, in 16 bits each. Rate codes 1, 2 and 3 are expected to
  // mean 30, 50 and 60.
  b.Bits(0x11, 8).Bits(0x22, 8).Bits(0, 1).Bits(width - 1, 16).Bits(height - 1, 16);
  return MakeNalUnit({Header(7, kVariant13)}, b.Bits(0, 2).Bits(0, 2).Bits(0, 3).Bits(rateCode, 3).Bits(0, 8).Data());
}

// The payload is filler: Parse takes the subtype from the unit type in the header byte.
std::vector<uint8_t> Slice(uint32_t type, uint8_t variant) {
  return MakeNalUnit({Header(type, variant)}, {0x88, 0x44, 0x22});
}

std::vector<uint8_t> Extension(uint8_t type, uint8_t fill, std::vector<uint8_t> data, uint8_t variant = kVariant13) {
  CBitWriter b;
  b.Bytes({0x00, 0x00, 0x01, Header(5, variant)}).Bits(type, 8);
  for (int i = 0; i < 10; ++i) b.Bits(fill, 8);
  // Three bytes stand between the length and the data, and a reader that did not skip them would
  // store 0xEE. The length has 8 bits, so data may hold at most 255 bytes. No emulation prevention
  // is added here, so fill and data must not form a start code.
  b.Bits(static_cast<uint32_t>(data.size()), 8).Bytes({0xEE, 0xEE, 0xEE});
  for (uint8_t d : data) b.Bits(d, 8);
  return b.Data();
}

// The input copy dies on return, yet svacext stays readable because the records are held by the
// parser. Read them before the next call with the same parser, which starts them again.
FrameInfo ParseFrame(CSvacESParser& parser, std::vector<uint8_t> data) {
  std::vector<uint8_t> exact = ExactCopy(data.data(), data.size());
  FrameInfo frame{};
  EXPECT_EQ(parser.Parse(exact.data(), static_cast<uint32_t>(exact.size()), &frame), 0);
  return frame;
}

TEST(CSvacESParser, Variant11SequenceHeaders) {
  struct Case {
    const char* what;
    Seq11 seq;
    uint32_t width, height, rate;
  };
  Seq11 hd;
  Seq11 p720;
  p720.widthMbs = 80;
  p720.heightMbs = 46;
  p720.b = 60;
  Seq11 doubled;
  doubled.widthMbs = 22;
  doubled.heightMbs = 18;
  doubled.doubled = true;
  Seq11 noTiming = doubled;
  noTiming.timing = 1;
  // The timing fields name no rate unless A is positive: 0 would divide by
  // zero, and INT_MIN / -1 traps.
  Seq11 zeroA = doubled;
  zeroA.a = 0;
  Seq11 minusOne = doubled;
  minusOne.a = 0xFFFFFFFF;
  minusOne.b = 0x80000000;
  Seq11 negativeB = doubled;
  // As a signed value this is -10. The fallback of 25 is expected, not -10 / 2 = -5.
  negativeB.b = 0xFFFFFFF6;
  Seq11 fraction = doubled;
  // Integer division drops the remainder of 29.97, so 29 is expected, where the MPEG-4 test
  // expects 30 for the same pair.
  fraction.a = 1001;
  fraction.b = 30000;
  // Two coded heights are expected back at their display size: 68 * 16 = 1088 as 1080 and 46 * 16
  // = 736 as 720. The doubled rows turn 22 * 16 = 352 into 704.
  const Case cases[] = {
      {"1920 x 1088", hd, 1920, 1080, 25},
      {"1280 x 736", p720, 1280, 720, 30},
      {"doubled 352 x 288", doubled, 704, 576, 25},
      {"no timing", noTiming, 704, 576, 25},
      {"A = 0", zeroA, 704, 576, 25},
      {"INT_MIN / -1", minusOne, 704, 576, 25},
      {"negative B", negativeB, 704, 576, 25},
      {"30000 / 1001", fraction, 704, 576, 29},
  };
  for (const Case& c : cases) {
    CSvacESParser parser;
    FrameInfo frame = ParseFrame(parser, Concat({Sequence11(c.seq), Slice(2, 0)}));
    EXPECT_EQ(uint32_t{frame.encodetype}, 11u) << c.what;
    EXPECT_EQ(uint32_t{frame.framesubtype}, 0u) << c.what;
    EXPECT_EQ(uint32_t{frame.width}, c.width) << c.what;
    EXPECT_EQ(uint32_t{frame.height}, c.height) << c.what;
    EXPECT_EQ(uint32_t{frame.rate}, c.rate) << c.what;
    EXPECT_EQ(uint32_t{frame.svacextcount}, 0u) << c.what;
    EXPECT_EQ(parser.GetEncodeType(), 11u);
  }
}

// The order of the frames matters, as later ones expect the size or rate that an earlier one left
// in the parser.
TEST(CSvacESParser, Variant13SequenceHeadersAndCache) {
  CSvacESParser parser;
  EXPECT_EQ(parser.GetEncodeType(), 11u);
  FrameInfo first = ParseFrame(parser, Concat({Sequence13(704, 576, 1), Slice(4, kVariant13)}));
  EXPECT_EQ(uint32_t{first.encodetype}, 13u);
  EXPECT_EQ(uint32_t{first.framesubtype}, 0u);
  EXPECT_EQ(uint32_t{first.width}, 704u);
  EXPECT_EQ(uint32_t{first.height}, 576u);
  EXPECT_EQ(uint32_t{first.rate}, 30u);
  EXPECT_EQ(parser.GetEncodeType(), 13u);

  // Without a sequence header: the cached values.
  FrameInfo second = ParseFrame(parser, Slice(1, kVariant13));
  // Without a sequence header the frame's encodetype stays 0, so this field does not give the
  // variant of every frame.
  EXPECT_EQ(uint32_t{second.encodetype}, 0u);
  EXPECT_EQ(uint32_t{second.framesubtype}, 1u);
  EXPECT_EQ(uint32_t{second.width}, 704u);
  EXPECT_EQ(uint32_t{second.height}, 576u);
  EXPECT_EQ(uint32_t{second.rate}, 30u);

  // Rate code 5 names no rate: the cached one.
  FrameInfo third = ParseFrame(parser, Concat({Sequence13(1920, 1080, 5), Slice(3, kVariant13)}));
  EXPECT_EQ(uint32_t{third.width}, 1920u);
  EXPECT_EQ(uint32_t{third.rate}, 30u);

  CSvacESParser fresh;
  FrameInfo rate60 = ParseFrame(fresh, Concat({Sequence13(1280, 720, 3), Slice(3, kVariant13)}));
  EXPECT_EQ(uint32_t{rate60.rate}, 60u);
  FrameInfo none = ParseFrame(fresh, Concat({Sequence13(1280, 720, 7), Slice(3, kVariant13)}));
  EXPECT_EQ(uint32_t{none.rate}, 60u);
  CSvacESParser defaults;
  // With no start code and nothing cached, the rate falls back to 25, while the size has no
  // default and stays 0.
  FrameInfo nothing = ParseFrame(defaults, {0x12, 0x34});
  EXPECT_EQ(uint32_t{nothing.rate}, 25u);
  EXPECT_EQ(uint32_t{nothing.framesubtype}, kNoSubType);
  EXPECT_EQ(uint32_t{nothing.width}, 0u);
}

// Each prefix gets a new parser, so cached values cannot hide a failed read. The sizes must be
// whole or 0; the rate is never 0, because the default stands in when the header gives none.
TEST(CSvacESParser, TruncatedSequenceHeadersWriteNoGarbage) {
  struct Case {
    const char* what;
    std::vector<uint8_t> unit;
    uint32_t width;
  };
  Seq11 seq;
  seq.widthMbs = 22;
  seq.heightMbs = 18;
  const Case cases[] = {{"variant 11", Sequence11(seq), 352}, {"variant 13", Sequence13(352, 288, 0), 352}};
  for (const Case& c : cases) {
    for (size_t length = 0; length <= c.unit.size(); ++length) {
      CSvacESParser parser;
      FrameInfo frame = ParseFrame(parser, std::vector<uint8_t>(c.unit.begin(), c.unit.begin() + length));
      EXPECT_TRUE(uint32_t{frame.width} == 0 || uint32_t{frame.width} == c.width) << c.what << " " << length << " " << frame.width;
      EXPECT_TRUE(uint32_t{frame.height} == 0 || uint32_t{frame.height} == 288) << c.what << " " << length;
      EXPECT_NE(uint32_t{frame.rate}, 0u);
    }
  }
}

TEST(CSvacESParser, EmulationPreventionIsRemovedBeforeTheHeaders) {
  // Two zero bytes followed by a small width make 00 00 00, which the
  // stream carries as 00 00 03 00.
  CBitWriter b;
  // 351 in 16 bits begins with seven zero bits, and with the single 0 bit before them they fill
  // the third zero byte.
  b.Bits(0, 8).Bits(0, 8).Bits(0, 1).Bits(351, 16).Bits(287, 16);
  const std::vector<uint8_t> seq =
      MakeNalUnit({Header(7, kVariant13)}, b.Bits(0, 2).Bits(0, 2).Bits(0, 3).Bits(2, 3).Bits(0, 8).Data());
  // Bytes 0 to 3 are start code and header, 4 and 5 the zeros, so the inserted 03 is byte 6.
  // Without these checks the test could pass on data that was not escaped at all.
  ASSERT_EQ(seq[6], 0x03);
  ASSERT_EQ(seq[7], 0x00);
  CSvacESParser parser;
  FrameInfo frame = ParseFrame(parser, Concat({seq, Slice(2, kVariant13)}));
  EXPECT_EQ(uint32_t{frame.width}, 352u);
  EXPECT_EQ(uint32_t{frame.height}, 288u);
  EXPECT_EQ(uint32_t{frame.rate}, 50u);
}

TEST(CSvacESParser, ExtensionUnits) {
  auto parser = std::unique_ptr<CSvacESParser>(new (std::nothrow) CSvacESParser);
  ASSERT_NE(parser, nullptr);
  // The unit of type 17 is left out and the two of type 18 become neighbouring records.
  FrameInfo two = ParseFrame(*parser, Concat({Extension(18, 0xA1, {1, 2, 3}), Extension(17, 0xA2, {4}),
                                              Extension(18, 0xA3, {5, 6}), Slice(2, kVariant13)}));
  ASSERT_EQ(uint32_t{two.svacextcount}, 2u);
  ASSERT_NE(static_cast<uint8_t*>(two.svacext), nullptr);
  SvacExtRecord records[2];
  // Copying avoids assuming that the byte pointer is aligned for SvacExtRecord.
  std::memcpy(records, two.svacext, sizeof(records));
  EXPECT_EQ(records[0].type, 18);
  EXPECT_EQ(records[0].info[9], 0xA1);
  EXPECT_EQ(records[0].length, 3);
  EXPECT_EQ(records[0].data[2], 3);
  EXPECT_EQ(records[1].info[0], 0xA3);
  EXPECT_EQ(records[1].length, 2);
  EXPECT_EQ(records[1].data[1], 6);

  // The next frame's first unit starts the records again.
  FrameInfo one = ParseFrame(*parser, Concat({Extension(18, 0xB1, {9}), Slice(1, kVariant13)}));
  EXPECT_EQ(uint32_t{one.svacextcount}, 1u);
  std::memcpy(records, one.svacext, sizeof(SvacExtRecord));
  EXPECT_EQ(records[0].info[0], 0xB1);

  // Variant 11 frames carry none.
  FrameInfo plain = ParseFrame(*parser, Concat({Extension(18, 0xC1, {9}, 0), Slice(1, 0)}));
  EXPECT_EQ(uint32_t{plain.svacextcount}, 0u);
  EXPECT_EQ(static_cast<uint8_t*>(plain.svacext), nullptr);
}

TEST(CSvacESParser, EightExtensionUnitsKeepSeven) {
  // On the heap, so that a record written past the seventh is caught.
  auto parser = std::unique_ptr<CSvacESParser>(new (std::nothrow) CSvacESParser);
  ASSERT_NE(parser, nullptr);
  std::vector<uint8_t> data;
  for (uint8_t i = 0; i < 8; ++i) {
    // Fill and data differ for each unit, so the checks below show that the first seven are kept
    // in order and the eighth is dropped.
    const std::vector<uint8_t> unit = Extension(18, i, std::vector<uint8_t>(243, static_cast<uint8_t>(0x40 + i)));
    data.insert(data.end(), unit.begin(), unit.end());
  }
  const std::vector<uint8_t> slice = Slice(2, kVariant13);
  data.insert(data.end(), slice.begin(), slice.end());
  FrameInfo frame = ParseFrame(*parser, data);
  ASSERT_EQ(uint32_t{frame.svacextcount}, CSvacESParser::kMaxExtRecords);
  std::vector<SvacExtRecord> records(CSvacESParser::kMaxExtRecords);
  std::memcpy(records.data(), frame.svacext, records.size() * sizeof(SvacExtRecord));
  for (uint8_t i = 0; i < CSvacESParser::kMaxExtRecords; ++i) {
    EXPECT_EQ(records[i].info[0], i);
    EXPECT_EQ(records[i].data[242], 0x40 + i);
  }
  // The parser still works: the state behind the records is intact.
  EXPECT_EQ(parser->GetEncodeType(), 13u);
  FrameInfo next = ParseFrame(*parser, Concat({Extension(18, 0x77, {1}), Slice(1, kVariant13)}));
  EXPECT_EQ(uint32_t{next.svacextcount}, 1u);
}

TEST(CSvacESParser, MalformedExtensionUnits) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    uint32_t count;
    uint8_t length;
  };
  std::vector<uint8_t> cut = Extension(18, 0x11, {1, 2, 3, 4, 5, 6, 7, 8});
  // Five of the eight data bytes go, but the length byte still says 8. The record keeps that 8, so
  // its length may exceed the bytes that arrived.
  cut.resize(cut.size() - 5);
  std::vector<uint8_t> typeOnly = Extension(18, 0x11, {});
  // The first five bytes are start code, header and type, so three of the ten info bytes remain
  // and the missing length is expected as 0.
  typeOnly.resize(5 + 3);
  // The record reports 250 although it cannot hold that much, so whoever reads it must limit
  // length to the size of data.
  std::vector<uint8_t> oversize = Extension(18, 0x11, std::vector<uint8_t>(250, 9));
  // In each row the extension unit comes last, so running out of its bytes means reaching the end
  // of the buffer.
  const Case cases[] = {
      {"data cut at the end of the buffer", Concat({Slice(2, kVariant13), cut}), 1, 8},
      {"only the info bytes", Concat({Slice(2, kVariant13), typeOnly}), 1, 0},
      {"length beyond the record", Concat({Slice(2, kVariant13), oversize}), 1, 250},
      {"length 0", Concat({Slice(2, kVariant13), Extension(18, 0x11, {})}), 1, 0},
      {"header as the last byte", Concat({Slice(2, kVariant13), {0x00, 0x00, 0x01, Header(5, kVariant13)}}), 0, 0},
  };
  for (const Case& c : cases) {
    CSvacESParser parser;
    FrameInfo frame = ParseFrame(parser, c.data);
    EXPECT_EQ(uint32_t{frame.svacextcount}, c.count) << c.what;
    if (c.count != 0) {
      SvacExtRecord record;
      std::memcpy(&record, frame.svacext, sizeof(record));
      EXPECT_EQ(record.length, c.length) << c.what;
    }
  }
}

// GetFrameType gives 1 even without a start code, so it does not tell whether a frame was found;
// IsFrameStart does. Boundaries are wider than starts: units of type 7 and 9 count although they
// are no slices.
TEST(CSvacESParser, FrameTypesAndBoundaries) {
  CSvacESParser parser;
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    int32_t type;
    bool start, boundary;
  };
  const Case cases[] = {
      {"IDR", Slice(2, 0), 0, true, true},
      {"IDR type 4", Slice(4, kVariant13), 0, true, true},
      {"non-IDR", Slice(3, 0), 1, true, true},
      {"sequence header only", Sequence13(352, 288, 0), 1, false, true},
      {"type 9 unit", Slice(9, 0), 1, false, true},
      {"type 10 unit", Slice(10, 0), 1, false, false},
      {"no start code", {0x12, 0x34, 0x56, 0x78}, 1, false, false},
      {"header byte missing", {0x00, 0x00, 0x01}, 1, false, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data = ExactCopy(c.data.data(), c.data.size());
    const auto length = static_cast<uint32_t>(data.size());
    EXPECT_EQ(parser.GetFrameType(data.data(), length), c.type) << c.what;
    EXPECT_EQ(parser.IsFrameStart(data.data(), length), c.start) << c.what;
    EXPECT_EQ(parser.IsFrameBoundary(data.data(), length), c.boundary) << c.what;
  }
  EXPECT_FALSE(parser.IsFrameStart(nullptr, 10));
  EXPECT_FALSE(parser.IsFrameBoundary(nullptr, 10));
}

// The raw stream's readers.
struct Sps {
  uint32_t widthMbs = 44;
  uint32_t heightMbs = 36;
  uint32_t frameCoding = 1;
  bool timing = true;
  uint32_t a = 1;
  uint32_t b = 30;
};

std::vector<uint8_t> SpsUnit(const Sps& s) {
  CBitWriter b;
  b.Bits(0x20, 8).Bits(0x40, 8).UE(0).Bits(1, 2).UE(0).UE(0).UE(s.widthMbs - 1).UE(s.heightMbs - 1);
  // Unlike Sequence11, this layout has a frame-coding bit after the sizes and leaves A and B out
  // when the timing flag is clear.
  b.Bits(s.frameCoding, 1).Bits(0, 2).Bits(s.timing ? 1 : 0, 1);
  if (s.timing) b.Bits(1, 1).Bits(s.a, 32).Bits(s.b, 32).Bits(0, 1);
  return MakeNalUnit({Header(7, 0)}, b.Bits(1, 1).Data(), true);
}

// The return value is 0 even when the timing is missing or unusable, so the rows are judged by
// info, where the rate falls back to 25.
TEST(CSvacESParser, ParseSPS) {
  struct Case {
    const char* what;
    Sps sps;
    uint32_t width, height, rate;
  };
  Sps plain;
  Sps noTiming;
  noTiming.timing = false;
  Sps zeroA;
  zeroA.a = 0;
  Sps trap;
  trap.a = 0xFFFFFFFF;
  trap.b = 0x80000000;
  const Case cases[] = {
      {"30 fps", plain, 704, 576, 30},
      {"no timing", noTiming, 704, 576, 25},
      {"A = 0", zeroA, 704, 576, 25},
      {"INT_MIN / -1", trap, 704, 576, 25},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> unit = SpsUnit(c.sps);
    CSvacESParser parser;
    CSvacESParser::SequenceInfo info{};
    EXPECT_EQ(parser.ParseSPS(unit.data(), static_cast<int32_t>(unit.size()), &info), 0);
    EXPECT_EQ(info.width, c.width) << c.what;
    EXPECT_EQ(info.height, c.height) << c.what;
    EXPECT_EQ(info.rate, c.rate) << c.what;
  }
  const std::vector<uint8_t> whole = SpsUnit(plain);
  // A cut header may leave a field at 0 or the rate at its fallback of 25, but no other wrong
  // number is accepted.
  for (size_t length = 0; length <= whole.size(); ++length) {
    std::vector<uint8_t> unit = ExactCopy(whole.data(), length);
    CSvacESParser parser;
    CSvacESParser::SequenceInfo info{};
    parser.ParseSPS(unit.data(), static_cast<int32_t>(length), &info);
    EXPECT_TRUE(info.width == 0 || info.width == 704) << length;
    EXPECT_TRUE(info.rate == 0 || info.rate == 25 || info.rate == 30) << length;
  }
}

// fieldFlags: the sequence is field-coded, so the slice carries a field flag.
std::vector<uint8_t> SliceUnit(uint32_t nalType, uint32_t frameNum, bool fieldFlags, bool field, bool bottom,
                               uint32_t address, uint32_t sliceType) {
  CBitWriter b;
  b.Bytes({0x00, 0x00, 0x01}).Bits(0, 2).Bits(nalType, 4).Bits(0, 2).UE(3).Bits(frameNum, 8);
  // Only the IDR types carry this value. A parser that did not skip it would misread the address
  // and slice type.
  if (nalType == 2 || nalType == 4) b.UE(5);
  if (fieldFlags) b.Bits(field ? 1 : 0, 1);
  // A frame in a field-coded sequence has one flag bit and a field has two, so what follows shifts
  // by a bit between them.
  if (fieldFlags && field) b.Bits(bottom ? 1 : 0, 1);
  return b.UE(address).UE(sliceType).Bits(0xFF, 8).Data();
}

TEST(CSvacESParser, ParseSliceHeader) {
  struct Case {
    const char* what;
    uint32_t frameCoding;
    std::vector<uint8_t> unit;
    uint32_t subtype, address, sliceType, frameNum, structure;
  };
  // Structure 1 is a top field, 2 a bottom field and 3 a whole frame. In the non-IDR rows slice
  // type 0 gives subtype 1 and 4 gives 2, while 6 gives none though the other fields are still
  // filled.
  const Case cases[] = {
      {"frame-coded IDR", 1, SliceUnit(2, 7, false, false, false, 0, 2), 0, 0, 2, 7, 3},
      {"top field P", 0, SliceUnit(1, 8, true, true, false, 0, 0), 1, 0, 0, 8, 1},
      {"bottom field B", 0, SliceUnit(3, 9, true, true, true, 0, 4), 2, 0, 4, 9, 2},
      {"frame in field coding", 0, SliceUnit(4, 1, true, false, false, 12, 5), 0, 12, 5, 1, 3},
      {"slice type 6", 1, SliceUnit(1, 2, false, false, false, 0, 6), kNoSubType, 0, 6, 2, 3},
  };
  for (const Case& c : cases) {
    CSvacESParser parser;
    Sps sps;
    sps.frameCoding = c.frameCoding;
    std::vector<uint8_t> spsUnit = SpsUnit(sps);
    CSvacESParser::SequenceInfo info{};
    // Must run first on the same parser, as it stores the frame-coding bit. Without that,
    // ParseSliceHeader cannot know whether field flags follow the frame number.
    parser.ParseSPS(spsUnit.data(), static_cast<int32_t>(spsUnit.size()), &info);
    std::vector<uint8_t> unit = c.unit;
    CSvacESParser::SliceHeaderInfo slice{};
    EXPECT_EQ(parser.ParseSliceHeader(unit.data(), static_cast<int32_t>(unit.size()), &slice), 0);
    EXPECT_EQ(slice.subtype, c.subtype) << c.what;
    EXPECT_EQ(slice.sliceaddress, c.address) << c.what;
    EXPECT_EQ(slice.slicetype, c.sliceType) << c.what;
    EXPECT_EQ(slice.framenum, c.frameNum) << c.what;
    EXPECT_EQ(slice.picturestructure, c.structure) << c.what;
  }
  CSvacESParser parser;
  CSvacESParser::SliceHeaderInfo slice{};
  // Null data also returns 0. The structure left at 0, a value no row above expects, shows that
  // nothing was read.
  EXPECT_EQ(parser.ParseSliceHeader(nullptr, 10, &slice), 0);
  EXPECT_EQ(slice.picturestructure, 0u);
}

}  // namespace
