#include "ESParse/H263ESParser.h"

#include "FrameInfo.h"
#include "Tools/BitReader.h"

namespace Quenor::Zolmar {

namespace {

struct PictureSize {
  uint32_t width;
  uint32_t height;
};
// By source format 0 to 5; 6 is reserved and 7 announces an extended PTYPE.
constexpr PictureSize kSourceFormats[6] = {{0, 0}, {128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};

// Byte offset of the first picture start code that begins on a byte
// boundary (0000 0000 0000 0000 1000 00), or length when there is none.
uint32_t FindPictureStartCode(const uint8_t* data, uint32_t length) {
  for (uint32_t p = 0; p + 2 < length; ++p) {
    if (data[p] == 0 && data[p + 1] == 0 && (data[p + 2] & 0xFC) == 0x80) {
      return p;
    }
  }
  return length;
}

}  // namespace

bool StartsWithPictureStartCode(const uint8_t* data, uint32_t length) {
  return data != nullptr && length >= 3 && data[0] == 0 && data[1] == 0 && (data[2] & 0x80) != 0;
}

int32_t CH263ESParser::Parse(uint8_t* data, uint32_t length, FrameInfo* frame) {
  if (data == nullptr || frame == nullptr) {
    return -1;
  }
  const uint32_t start = FindPictureStartCode(data, length);
  if (start == length) {
    return -1;
  }
  CBitReader reader;
  reader.Init(data + start, static_cast<int32_t>(length - start));
  reader.SkipBits(22 + 8 + 2 + 3);  // start code, temporal reference, PTYPE 1-2, split/camera/freeze
  const uint32_t sourceFormat = reader.ReadBits(3);
  const uint32_t codingType = reader.ReadBit();
  // A header cut short before its coding type would read 1 bits as fields.
  if (sourceFormat > 5 || reader.GetBitPos() > int64_t{length - start} * 8) {
    return -1;
  }
  frame->width = kSourceFormats[sourceFormat].width;
  frame->height = kSourceFormats[sourceFormat].height;
  frame->framesubtype = codingType;  // 0 INTRA (I), 1 INTER (P)
  m_nLastPictureType = static_cast<int32_t>(codingType);
  return -1;
}

int32_t CH263ESParser::GetFrameType(uint8_t* /*data*/, uint32_t /*length*/) { return m_nLastPictureType; }

bool CH263ESParser::IsFrameStart(uint8_t* data, uint32_t length) { return StartsWithPictureStartCode(data, length); }

bool CH263ESParser::IsFrameBoundary(uint8_t* /*data*/, uint32_t /*length*/) { return true; }

}  // namespace Quenor::Zolmar
