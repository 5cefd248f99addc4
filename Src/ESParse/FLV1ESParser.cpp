#include "ESParse/FLV1ESParser.h"

#include "ESParse/H263ESParser.h"
#include "FrameInfo.h"
#include "Tools/BitReader.h"

namespace Quenor::Zolmar {

namespace {

struct PictureSize {
  uint32_t width;
  uint32_t height;
};
// By picture size code 2 to 7; 0 and 1 give the size in the header.
constexpr PictureSize kPictureSizes[8] = {{0, 0},    {0, 0},     {352, 288}, {176, 144},
                                          {128, 96}, {320, 240}, {160, 120}, {0, 0}};

}  // namespace

int32_t CFLV1ESParser::Parse(uint8_t* data, uint32_t length, FrameInfo* frame) {
  if (frame == nullptr) {
    return -1;
  }
  frame->rate = 25;
  if (data == nullptr || length == 0) {
    return -1;
  }
  CBitReader reader;
  reader.Init(data, static_cast<int32_t>(length));
  const int64_t bitLimit = int64_t{length} * 8;
  reader.SkipBits(17 + 5 + 8);  // picture start code, version, temporal reference
  PictureSize size = kPictureSizes[0];
  const uint32_t sizeCode = reader.ReadBits(3);
  if (sizeCode == 0) {
    size.width = reader.ReadBits(8);
    size.height = reader.ReadBits(8);
  } else if (sizeCode == 1) {
    size.width = reader.ReadBits(16);
    size.height = reader.ReadBits(16);
  } else {
    size = kPictureSizes[sizeCode];
  }
  // 0 intra, 1 inter, 2 disposable inter, which reads as a B sub-type.
  const uint32_t pictureType = reader.ReadBits(2);
  // Past the end the reader gives 1 bits, which would read as a size.
  if (reader.GetBitPos() > bitLimit) {
    return -1;
  }
  frame->width = size.width;
  frame->height = size.height;
  frame->framesubtype = pictureType;
  m_nLastPictureType = static_cast<int32_t>(pictureType);
  reader.SkipBits(1 + 5);  // deblocking flag, quantizer
  // The reader gives 1 bits past the end, so the flag alone would never end
  // the loop on a cut or all-ones header.
  while (reader.GetBitPos() < bitLimit && reader.ReadBit() == 1) {
    reader.SkipBits(8);
  }
  return -1;
}

int32_t CFLV1ESParser::GetFrameType(uint8_t* /*data*/, uint32_t /*length*/) { return m_nLastPictureType; }

bool CFLV1ESParser::IsFrameStart(uint8_t* data, uint32_t length) { return StartsWithPictureStartCode(data, length); }

bool CFLV1ESParser::IsFrameBoundary(uint8_t* /*data*/, uint32_t /*length*/) { return true; }

}  // namespace Quenor::Zolmar
