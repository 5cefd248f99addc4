/*
 * Finds the NAL units in SVAC data, tells the two stream variants apart and fills a frame record
 * with sub-type, size, rate and extension records. Parse looks for slices and sequence headers in
 * an unescaped copy of at most 1024 bytes, but searches the raw data for extension units. Size and
 * rate are remembered in the parser, so frames without a sequence header inherit them. ParseSPS
 * stores the frame coding flag that ParseSliceHeader depends on, so it has to run before the
 * slices are read.
 */
#include "ESParse/SvacESParser.h"

#include <algorithm>
#include <cstring>

#include "FrameInfo.h"
#include "Tools/BitReader.h"

namespace Quenor::Zolmar {

namespace {

constexpr uint32_t kFrameWorkBytes = 1024;
constexpr uint32_t kUnitWorkBytes = 256;
constexpr uint32_t kNoSubType = 0xFFFFFFFFu;
constexpr uint32_t kDefaultRate = 25;
constexpr uint8_t kExtensionType = 18;

constexpr uint32_t kSliceNone = 0;
constexpr uint32_t kSliceIdr = 1;
constexpr uint32_t kSliceNonIdr = 2;

// The mask drops the top bit, so both variants give the same type: 0x1C and 0x9C are both 7, a
// sequence header.
uint32_t NalType(uint8_t header) { return (header >> 2) & 0x0F; }
bool IsIdrSlice(uint32_t type) { return type == 2 || type == 4; }
bool IsSlice(uint32_t type) { return type >= 1 && type <= 4; }

// Start codes at offsets below length - 4, as the frame walks take them.
uint32_t FirstStartCode(const uint8_t* data, uint32_t from, uint32_t length) {
  // Has to come before the subtraction below, which would wrap for lengths under 2. The callers'
  // loops take length as nothing found.
  if (length <= 4) {
    return length;
  }
  const uint32_t p = FindStartCode(data, from, length - 2);
  return p < length - 2 ? p : length;
}

// 1 IDR, 2 non-IDR, 0 no slice; sequenceHeader gets the offset of the
// header byte of the last sequence header before the first slice.
uint32_t FindFirstSlice(const uint8_t* data, uint32_t length, uint32_t* sequenceHeader) {
  for (uint32_t p = FirstStartCode(data, 0, length); p < length; p = FirstStartCode(data, p + 1, length)) {
    const uint32_t type = NalType(data[p + 3]);
    // A later sequence header overwrites an earlier one. Without one the caller's value stays,
    // which is why Parse presets it to the end of the data.
    if (type == 7 && sequenceHeader != nullptr) {
      *sequenceHeader = p + 3;
    } else if (IsIdrSlice(type)) {
      return kSliceIdr;
    } else if (IsSlice(type)) {
      return kSliceNonIdr;
    }
  }
  return kSliceNone;
}

// A single header byte with its top bit set decides for the whole buffer, so the search does not
// stop at the first slice.
uint32_t DetectEncodeType(const uint8_t* data, uint32_t length) {
  for (uint32_t p = FirstStartCode(data, 0, length); p < length; p = FirstStartCode(data, p + 1, length)) {
    if ((data[p + 3] & 0x80) != 0) {
      return ENCODE_TYPE_SVAC_13;
    }
  }
  return ENCODE_TYPE_SVAC;
}

// B / A of the sequence timing fields. Only a positive A names a rate (0
// would divide by zero and INT_MIN / -1 traps), and a negative quotient is
// no rate either.
uint32_t TimingRate(uint32_t a, uint32_t b) {
  // Both fields are taken as signed, so 0x80000000 and above count as negative. The division drops
  // the fraction: a = 1001 and b = 30000 give 29.
  const auto divisor = static_cast<int32_t>(a);
  const auto dividend = static_cast<int32_t>(b);
  if (divisor <= 0 || dividend < 0) {
    return 0;
  }
  return static_cast<uint32_t>(dividend / divisor);
}

// The variant-11 sequence header's reader: reads that would pass the end
// fail instead of delivering 1 bits.
class CBoundedBits {
 public:
  CBoundedBits(const uint8_t* data, uint32_t length) : m_pData(data), m_nBits(int64_t{length} * 8) {}

  bool Read(uint32_t n, uint32_t* value) {
    // Checked before a bit is taken, so a failed read changes neither position nor value. n = 0
    // succeeds with 0, which ReadUE needs for the one-bit code.
    if (m_nPos + n > m_nBits) {
      return false;
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i, ++m_nPos) {
      v = (v << 1) | ((m_pData[m_nPos / 8] >> (7 - m_nPos % 8)) & 1u);
    }
    *value = v;
    return true;
  }

  // Exp-Golomb code: n zeros, a 1, then n more bits, worth 2^n - 1 plus those bits. 00101 has two
  // zeros and the rest 01, so it gives 3 + 1 = 4.
  bool ReadUE(uint32_t* value) {
    uint32_t zeros = 0;
    uint32_t bit = 0;
    while (true) {
      if (!Read(1, &bit)) {
        return false;
      }
      if (bit != 0) {
        break;
      }
      // With 31 zeros the largest value is 2^32 - 2, which still fits in 32 bits; a longer run is
      // refused.
      if (++zeros > 31) {
        return false;
      }
    }
    uint32_t rest = 0;
    if (!Read(zeros, &rest)) {
      return false;
    }
    *value = static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + rest);
    return true;
  }

 private:
  const uint8_t* m_pData;
  int64_t m_nBits;
  int64_t m_nPos = 0;
};

// Variant 11, from the NAL header byte to the end of the data.
void ParseSequenceHeader(const uint8_t* header, uint32_t length, FrameInfo* frame) {
  const uint32_t skip = (header[0] & 1) != 0 ? 2 : 1;
  if (length <= skip) {
    return;
  }
  CBoundedBits bits(header + skip, length - skip);
  uint32_t v = 0;
  if (!bits.Read(8, &v) || !bits.Read(8, &v) || !bits.ReadUE(&v) || !bits.Read(2, &v) || !bits.ReadUE(&v) ||
      !bits.ReadUE(&v)) {
    return;
  }
  uint32_t widthMbs = 0;
  uint32_t heightMbs = 0;
  if (!bits.ReadUE(&widthMbs) || !bits.ReadUE(&heightMbs)) {
    return;
  }
  // The fields hold the macroblock counts less one: 119 and 67 give 1920 and 1088.
  uint32_t width = (widthMbs + 1) * 16;
  uint32_t height = (heightMbs + 1) * 16;
  // Coded heights of whole macroblocks stand for the usual display sizes.
  if (width == 1920 && height == 1088) {
    height = 1080;
  } else if (width == 1280 && height == 736) {
    height = 720;
  }
  // Stored before the remaining reads, so a header that ends after this point still gives its
  // size.
  frame->width = width;
  frame->height = height;
  uint32_t doubled = 0;
  if (!bits.Read(2, &v) || !bits.Read(1, &doubled)) {
    return;
  }
  // Doubling comes after the height correction, so 1920 x 1088 ends as 3840 x 2160 and not 3840 x
  // 2176.
  if (doubled != 0) {
    frame->width = width * 2;
    frame->height = height * 2;
  }
  uint32_t timing = 0;
  if (!bits.Read(2, &timing) || timing != 3) {
    return;
  }
  uint32_t a = 0;
  uint32_t b = 0;
  if (!bits.Read(32, &a) || !bits.Read(32, &b)) {
    return;
  }
  frame->rate = TimingRate(a, b);
}

// Variant 13, from the NAL header byte to the end of the data.
void ParseSequenceHeader2(const uint8_t* header, uint32_t length, FrameInfo* frame) {
  CBitReader reader;
  reader.Init(header, static_cast<int32_t>(length));
  reader.SkipBits(8 + 8 + 8 + 1);
  const uint32_t width = reader.ReadBits(16) + 1;
  const uint32_t height = reader.ReadBits(16) + 1;
  reader.SkipBits(2 + 2 + 3);
  const uint32_t rateCode = reader.ReadBits(3);
  // Past the end the reader gives 1 bits, which would read as a size.
  if (reader.GetBitPos() > int64_t{length} * 8) {
    return;
  }
  static constexpr uint32_t kRates[4] = {25, 30, 50, 60};
  frame->width = width;
  frame->height = height;
  // Codes 4 to 7 give 0, which Parse replaces with the last known rate or 25.
  frame->rate = rateCode < 4 ? kRates[rateCode] : 0;
}

// The payload of the unit that begins at the first start code of the first
// 256 bytes: after the start code, and after the NAL header byte too when
// skipHeader is set; emulation prevention removed. 0 when there is none.
uint32_t UnitPayload(const uint8_t* nal, int32_t length, bool skipHeader, uint8_t* work) {
  if (nal == nullptr || length <= 4) {
    return 0;
  }
  const uint32_t window = std::min<uint32_t>(static_cast<uint32_t>(length), kUnitWorkBytes);
  const uint32_t start = FindStartCode(nal, 0, window);
  const uint32_t from = start + 3 + (skipHeader ? 1 : 0);
  // The second test catches a start code so near the end that no payload byte is left; without it
  // window - from could wrap.
  if (start >= window || from >= window) {
    return 0;
  }
  return CSvacESParser::EBSPToRBSP(nal + from, window - from, work, kUnitWorkBytes);
}

}  // namespace

uint32_t CSvacESParser::EBSPToRBSP(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                                   uint32_t capacity) {
  uint32_t written = 0;
  uint32_t zeros = 0;
  for (uint32_t i = 0; i < sourceLength && written < capacity; ++i) {
    const uint8_t byte = source[i];
    // The count restarts after a dropped 03, so 00 00 03 00 00 03 becomes four zero bytes. The
    // byte after the 03 is not checked.
    if (zeros >= 2 && byte == 0x03) {
      zeros = 0;
      continue;
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    destination[written++] = byte;
  }
  return written;
}

int32_t CSvacESParser::Parse(uint8_t* data, uint32_t length, FrameInfo* frame) {
  if (frame == nullptr) {
    return 0;
  }
  uint8_t work[kFrameWorkBytes] = {};
  const uint32_t workLength = data == nullptr ? 0 : EBSPToRBSP(data, length, work, kFrameWorkBytes);
  uint32_t sequenceHeader = workLength;
  const uint32_t slice = FindFirstSlice(work, workLength, &sequenceHeader);
  m_uEncodeType = DetectEncodeType(work, workLength);
  // The raw data is passed because extension units may lie beyond the working copy; their bytes
  // are therefore copied without unescaping.
  if (m_uEncodeType == ENCODE_TYPE_SVAC_13 && data != nullptr) {
    ParseExtensionUnits(frame, data, length);
  }
  if (sequenceHeader < workLength) {
    frame->encodetype = m_uEncodeType;
    if (m_uEncodeType == ENCODE_TYPE_SVAC_13) {
      ParseSequenceHeader2(work + sequenceHeader, workLength - sequenceHeader, frame);
    } else {
      ParseSequenceHeader(work + sequenceHeader, workLength - sequenceHeader, frame);
    }
  }
  frame->framesubtype = slice == kSliceIdr ? FRAME_SUBTYPE_I : (slice == kSliceNonIdr ? FRAME_SUBTYPE_P : kNoSubType);
  // A rate the caller left in the record counts like one from a header: it is kept and remembered
  // for later frames.
  if (frame->rate == 0) {
    frame->rate = m_uFrameRate != 0 ? m_uFrameRate : kDefaultRate;
  } else {
    m_uFrameRate = frame->rate;
  }
  // The size is remembered only as a pair. If either part is zero, both come from the last full
  // pair, so sizes are not mixed.
  if (frame->width != 0 && frame->height != 0) {
    m_uWidth = frame->width;
    m_uHeight = frame->height;
  } else if (m_uWidth != 0 && m_uHeight != 0) {
    frame->width = m_uWidth;
    frame->height = m_uHeight;
  }
  return 0;
}

void CSvacESParser::ParseExtensionUnits(FrameInfo* frame, const uint8_t* data, uint32_t length) {
  for (uint32_t p = FirstStartCode(data, 0, length); p < length; p = FirstStartCode(data, p + 1, length)) {
    if (NalType(data[p + 3]) == 5) {
      ParseExtensionUnit(frame, data + p + 4, length - (p + 4));
    }
  }
}

int32_t CSvacESParser::ParseExtensionUnit(FrameInfo* frame, const uint8_t* unit, uint32_t length) {
  // A zero count in the frame record marks a new frame. The caller has to clear svacextcount
  // between frames, or new units are added behind the old ones until all seven records are used.
  if (frame->svacextcount == 0) {
    m_uExtCount = 0;
  }
  // Room for seven: units beyond them in one frame are dropped rather than
  // written past the records.
  if (m_uExtCount >= kMaxExtRecords || length == 0 || unit[0] != kExtensionType) {
    return -1;
  }
  SvacExtRecord& record = m_ExtRecords[m_uExtCount];
  record = SvacExtRecord{};
  record.type = unit[0];
  // Fields the unit does not reach stay zero.
  uint32_t pos = 1;
  const uint32_t infoBytes = std::min<uint32_t>(sizeof(record.info), length - pos);
  std::memcpy(record.info, unit + pos, infoBytes);
  pos += infoBytes;
  if (pos < length) {
    record.length = unit[pos];
    // Type, 10 info bytes, the length byte and 3 skipped bytes put the data at offset 15. A length
    // of 0 or above 243 is kept in the record, but no data is copied.
    pos = std::min<uint32_t>(pos + 1 + 3, length);
    if (record.length >= 1 && record.length <= sizeof(record.data)) {
      std::memcpy(record.data, unit + pos, std::min<uint32_t>(record.length, length - pos));
    }
  }
  // The frame only borrows the parser's array: the records are overwritten once a later frame
  // restarts the count, and they end with the parser.
  frame->svacext = reinterpret_cast<uint8_t*>(m_ExtRecords);
  frame->svacextcount = ++m_uExtCount;
  return 0;
}

int32_t CSvacESParser::GetFrameType(uint8_t* data, uint32_t length) {
  if (data == nullptr) {
    return FRAME_SUBTYPE_P;
  }
  return FindFirstSlice(data, length, nullptr) == kSliceIdr ? FRAME_SUBTYPE_I : FRAME_SUBTYPE_P;
}

uint32_t CSvacESParser::GetEncodeType() { return m_uEncodeType != 0 ? m_uEncodeType : ENCODE_TYPE_SVAC; }

bool CSvacESParser::IsFrameStart(uint8_t* data, uint32_t length) {
  if (data == nullptr) {
    return false;
  }
  uint8_t work[kFrameWorkBytes];
  const uint32_t workLength = EBSPToRBSP(data, length, work, kFrameWorkBytes);
  // The header byte must be there.
  return AnyStartCode(work, workLength, 1, [&](uint32_t p) { return IsSlice(NalType(work[p + 3])); });
}

// Wider than IsFrameStart: types 1 to 9 count, not just slices, and the raw data is searched
// without the 1024-byte limit.
bool CSvacESParser::IsFrameBoundary(uint8_t* data, uint32_t length) {
  return AnyStartCode(data, length, 1, [&](uint32_t p) {
    const uint32_t type = NalType(data[p + 3]);
    return type >= 1 && type <= 9;
  });
}

int32_t CSvacESParser::ParseSPS(uint8_t* nal, int32_t length, SequenceInfo* result) {
  if (result == nullptr) {
    return 0;
  }
  uint8_t work[kUnitWorkBytes] = {};
  const uint32_t payload = UnitPayload(nal, length, true, work);
  if (payload == 0) {
    return 0;
  }
  CBitReader reader;
  reader.Init(work, static_cast<int32_t>(payload));
  const int64_t bitLimit = int64_t{payload} * 8;
  // The field order is that of ParseSequenceHeader, but the height is not corrected here: 1088
  // stays 1088.
  reader.SkipBits(8 + 8);
  reader.ReadUE();
  reader.SkipBits(2);
  reader.ReadUE();
  reader.ReadUE();
  const uint32_t width = (reader.ReadUE() + 1) * 16;
  const uint32_t height = (reader.ReadUE() + 1) * 16;
  const uint32_t frameCoding = reader.ReadBit();
  // Past the end the reader gives 1 bits, which would read as fields.
  if (reader.GetBitPos() > bitLimit) {
    return 0;
  }
  result->width = width;
  result->height = height;
  // Kept for ParseSliceHeader. A unit that ends before this field leaves the earlier value in
  // place.
  m_uFrameCoding = frameCoding;
  reader.SkipBits(2);
  uint32_t rate = 0;
  if (reader.ReadBit() != 0 && reader.ReadBit() != 0) {
    const uint32_t a = reader.ReadBits(32);
    const uint32_t b = reader.ReadBits(32);
    reader.SkipBits(1);
    // Timing cut off by the end of the unit is dropped: the rate becomes 25, while the size stored
    // above stays.
    if (reader.GetBitPos() <= bitLimit) {
      rate = TimingRate(a, b);
    }
  }
  result->rate = rate != 0 ? rate : kDefaultRate;
  return 0;
}

int32_t CSvacESParser::ParseSliceHeader(uint8_t* nal, int32_t length, SliceHeaderInfo* result) {
  if (result == nullptr) {
    return 0;
  }
  uint8_t work[kUnitWorkBytes] = {};
  // The header byte stays in the payload because its type bits decide below whether the extra IDR
  // field is read.
  const uint32_t payload = UnitPayload(nal, length, false, work);
  if (payload == 0) {
    return 0;
  }
  CBitReader reader;
  reader.Init(work, static_cast<int32_t>(payload));
  reader.SkipBits(2);
  const uint32_t nalType = reader.ReadBits(4);
  reader.SkipBits(2);
  reader.ReadUE();
  result->framenum = reader.ReadBits(8);
  if (IsIdrSlice(nalType)) {
    reader.ReadUE();
  }
  result->picturestructure = PICTURE_STRUCTURE_FRAME;
  // With a non-zero frame coding no bit may be taken here, or the address and type would be read
  // from the wrong place. Bits 1 and 0 mean top field, 1 and 1 bottom field.
  if (m_uFrameCoding == 0 && reader.ReadBit() != 0) {
    result->picturestructure = reader.ReadBit() != 0 ? PICTURE_STRUCTURE_BOTTOM_FIELD : PICTURE_STRUCTURE_TOP_FIELD;
  }
  result->sliceaddress = reader.ReadUE();
  result->slicetype = reader.ReadUE();
  switch (result->slicetype) {
    case 0:
    case 3:
      result->subtype = FRAME_SUBTYPE_P;
      break;
    case 1:
    case 4:
      result->subtype = FRAME_SUBTYPE_B;
      break;
    case 2:
    case 5:
      result->subtype = FRAME_SUBTYPE_I;
      break;
    default:
      result->subtype = kNoSubType;
      break;
  }
  return 0;
}

}  // namespace Quenor::Zolmar
