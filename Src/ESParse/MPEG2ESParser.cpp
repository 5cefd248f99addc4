#include "ESParse/MPEG2ESParser.h"

#include "FrameInfo.h"
#include "Tools/BitReader.h"

namespace Quenor::Zolmar {

namespace {

constexpr uint32_t kPictureStartCode = 0x100;
constexpr uint32_t kFirstSliceCode = 0x101;
constexpr uint32_t kLastSliceCode = 0x1AF;
constexpr uint32_t kUserDataCode = 0x1B2;
constexpr uint32_t kSequenceHeaderCode = 0x1B3;
constexpr uint32_t kExtensionCode = 0x1B5;
constexpr uint32_t kNoSubType = 0xFFFFFFFFu;  // -1 in the u32 sub-type field

struct FrameRate {
  uint32_t num;
  uint32_t den;
};
// By frame_rate_code; 0 is forbidden, 13 to 15 reserved.
constexpr FrameRate kFrameRates[13] = {{0, 1},        {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1},
                                       {60000, 1001}, {60, 1},       {15, 1}, {5, 1},  {10, 1},       {12, 1}};

// Whole frames per second of a code scaled by (n + 1) / (d + 1), rounded:
// 30000/1001 reads as 30.
uint32_t WholeFrameRate(uint32_t code, uint32_t n, uint32_t d) {
  const uint64_t num = uint64_t{kFrameRates[code].num} * (n + 1);
  const uint64_t den = uint64_t{kFrameRates[code].den} * (d + 1);
  return static_cast<uint32_t>((num + den / 2) / den);
}

uint32_t SubTypeOfCodingType(uint32_t codingType) {
  switch (codingType) {
    case 1:
      return FRAME_SUBTYPE_I;
    case 2:
      return FRAME_SUBTYPE_P;
    case 3:
      return FRAME_SUBTYPE_B;
    default:
      return kNoSubType;
  }
}

// Start code at a byte position: 0x1xx, or 0 when the bytes there are not
// 00 00 01 (bytes past the end read as FF, as the bit reader sees them).
uint32_t StartCodeAt(const uint8_t* data, uint32_t length, uint32_t pos) {
  if (pos + 3 > length || data[pos] != 0 || data[pos + 1] != 0 || data[pos + 2] != 1) {
    return 0;
  }
  return 0x100 | (pos + 3 < length ? data[pos + 3] : 0xFFu);
}

// Byte position just past what the reader consumed, the reader having been
// started at base; rounded up as the walk aligns before each start code.
uint32_t PositionAfter(const CBitReader& reader, uint32_t base, uint32_t length) {
  const int64_t pos = base + (reader.GetBitPos() + 7) / 8;
  return pos < length ? static_cast<uint32_t>(pos) : length;
}

}  // namespace

int32_t CMPEG2ESParser::Parse(uint8_t* data, uint32_t length, FrameInfo* frame) {
  if (data == nullptr || length == 0 || frame == nullptr) {
    return -1;
  }
  uint32_t previous = 0;
  uint32_t pos = FindStartCode(data, 0, length);
  while (pos < length) {
    const uint32_t code = StartCodeAt(data, length, pos);
    if (code >= kFirstSliceCode && code <= kLastSliceCode) {
      return 0;
    }
    if (code != kSequenceHeaderCode && code != kExtensionCode && code != kPictureStartCode && code != kUserDataCode) {
      pos = FindStartCode(data, pos + 1, length);
      continue;
    }
    CBitReader reader;
    reader.Init(data + pos, static_cast<int32_t>(length - pos));
    reader.SkipBits(32);
    if (code == kSequenceHeaderCode) {
      const int32_t result = ParseSequenceHeader(reader);
      if (result != 0) {
        return result;
      }
    } else if (code == kExtensionCode) {
      const int32_t result = ParseExtension(reader, previous, frame);
      if (result != 0) {
        return result;
      }
    } else {
      if (code == kPictureStartCode) {
        reader.SkipBits(10);  // temporal_reference
        frame->framesubtype = SubTypeOfCodingType(reader.ReadBits(3));
      }
      frame->width = m_uWidth;
      frame->height = m_uHeight;
      frame->rate = m_uFrameRate;
    }
    previous = code;
    pos = FindStartCode(data, PositionAfter(reader, pos, length), length);
  }
  return -1;
}

int32_t CMPEG2ESParser::ParseSequenceHeader(CBitReader& reader) {
  const uint32_t width = reader.ReadBits(12);
  const uint32_t height = reader.ReadBits(12);
  if (width == 0 || height == 0) {
    return -1;
  }
  if (reader.ReadBits(4) == 0) {  // aspect_ratio_information
    return -2;
  }
  const uint32_t rateCode = reader.ReadBits(4);
  if (rateCode == 0 || rateCode > 12) {
    return -3;
  }
  m_uWidth = width;
  m_uHeight = height;
  m_uFrameRateCode = rateCode;
  m_uFrameRate = WholeFrameRate(rateCode, 0, 0);
  return 0;
}

int32_t CMPEG2ESParser::ParseExtension(CBitReader& reader, uint32_t previousStartCode, FrameInfo* frame) {
  switch (reader.ReadBits(4)) {
    case 1:
      if (previousStartCode != kSequenceHeaderCode) {
        return -4;
      }
      ParseSequenceExtension(reader);
      return 0;
    case 2:
      ParseSequenceDisplayExtension(reader);
      return 0;
    case 3:
    case 7:
      reader.SkipBits(4);
      return 0;
    case 8:
      if (previousStartCode != kPictureStartCode) {
        return -4;
      }
      ParsePictureCodingExtension(reader, frame);
      return 0;
    default:
      return 0;
  }
}

void CMPEG2ESParser::ParseSequenceExtension(CBitReader& reader) {
  reader.SkipBits(11);  // profile_and_level_indication, progressive_sequence, chroma_format
  const uint32_t horizontalExtension = reader.ReadBits(2);
  const uint32_t verticalExtension = reader.ReadBits(2);
  m_uWidth = (horizontalExtension << 12) | (m_uWidth & 0xFFF);
  m_uHeight = (verticalExtension << 12) | (m_uHeight & 0xFFF);
  reader.SkipBits(22);  // bit_rate_extension, marker, vbv_buffer_size_extension, low_delay
  const uint32_t rateN = reader.ReadBits(2);
  const uint32_t rateD = reader.ReadBits(5);
  // Rates beside the table's (15 fps as 30 x 1/2, say) exist only through
  // this scale; dropping it reports the table rate.
  m_uFrameRate = WholeFrameRate(m_uFrameRateCode, rateN, rateD);
}

void CMPEG2ESParser::ParseSequenceDisplayExtension(CBitReader& reader) {
  reader.SkipBits(3);  // video_format
  if (reader.ReadBit() != 0) {
    reader.SkipBits(24);  // colour primaries, transfer characteristics, matrix coefficients
  }
  reader.SkipBits(14 + 1 + 14);  // display sizes around a marker
}

void CMPEG2ESParser::ParsePictureCodingExtension(CBitReader& reader, FrameInfo* frame) {
  const uint32_t forwardH = reader.ReadBits(4);
  const uint32_t forwardV = reader.ReadBits(4);
  const uint32_t backwardH = reader.ReadBits(4);
  const uint32_t backwardV = reader.ReadBits(4);
  if (frame->framesubtype == kNoSubType) {
    if (backwardH != 15 || backwardV != backwardH) {
      frame->framesubtype = FRAME_SUBTYPE_B;
    } else if (forwardH != 15 || forwardV != 15) {
      frame->framesubtype = FRAME_SUBTYPE_P;
    } else {
      frame->framesubtype = FRAME_SUBTYPE_I;
    }
  }
  reader.SkipBits(2);  // intra_dc_precision
  frame->picturestructure = reader.ReadBits(2);
}

int32_t CMPEG2ESParser::GetFrameType(uint8_t* data, uint32_t length) {
  if (data == nullptr) {
    return -1;
  }
  for (uint32_t pos = FindStartCode(data, 0, length); pos < length; pos = FindStartCode(data, pos + 1, length)) {
    const uint32_t code = StartCodeAt(data, length, pos);
    if (code == kPictureStartCode) {
      CBitReader reader;
      reader.Init(data + pos, static_cast<int32_t>(length - pos));
      reader.SkipBits(32 + 10);
      return static_cast<int32_t>(SubTypeOfCodingType(reader.ReadBits(3)));
    }
    if (code >= kFirstSliceCode && code <= kLastSliceCode) {
      return -1;
    }
  }
  return -1;
}

bool CMPEG2ESParser::IsFrameStart(uint8_t* data, uint32_t length) {
  if (data == nullptr || length < 4) {
    return false;
  }
  const uint32_t end = length - 1;  // the code byte must be in the buffer
  for (uint32_t pos = FindStartCode(data, 0, end); pos < end; pos = FindStartCode(data, pos + 1, end)) {
    const uint8_t code = data[pos + 3];
    if (code == 0x00 || code == 0x01 || code == 0xB3 || code == 0xB7 || code == 0xB8) {
      return true;
    }
  }
  return false;
}

}  // namespace Quenor::Zolmar
