#include "ESParse/JPEGESParser.h"

#include "BoundedReader.h"

namespace Quenor::Zolmar {

int32_t CJPEGESParser::Parse(uint8_t* /*data*/, uint32_t /*length*/, FrameInfo* /*frame*/) { return -1; }

int32_t CJPEGESParser::GetFrameType(uint8_t* /*data*/, uint32_t /*length*/) { return 0; }

bool CJPEGESParser::IsFrameStart(uint8_t* /*data*/, uint32_t /*length*/) { return true; }

bool CJPEGESParser::IsFrameBoundary(uint8_t* /*data*/, uint32_t /*length*/) { return true; }

bool CJPEGESParser::GetPicSize(uint8_t* data, uint32_t length, PicSize* size) {
  if (data == nullptr || length < 4 || size == nullptr) {
    return false;
  }
  // Offsets in 64 bits: segment lengths from the data are added unchecked.
  uint64_t o = 0;
  bool startOfImage = false;
  while (o + 3 < length) {
    const uint8_t marker = data[o + 1];
    if (data[o] != 0xFF) {
      ++o;
    } else if (marker == 0xD8) {
      startOfImage = true;
      o += 2;
      // The segment after the start of image is passed over by its length,
      // which must itself lie in the buffer.
      if (o + 3 >= length) {
        return false;
      }
      o += LoadBE16(data + o + 2) + 2;
    } else if (!startOfImage) {
      ++o;
    } else if (marker >= 0xC0 && marker <= 0xC3) {
      break;
    } else if (marker == 0xD9) {
      o += 2;
    } else if (marker >= 0xC4 && marker <= 0xFE) {
      o += 2 + LoadBE16(data + o + 2);
    } else {
      ++o;
    }
  }
  if (o + 3 >= length) {
    return false;
  }
  const uint32_t segmentLength = LoadBE16(data + o + 2);
  const uint32_t precision = o + 4 < length ? data[o + 4] : 0;
  // The size bytes end at o + 9: a short segment at the end of the buffer
  // leaves them outside it, and gives no size.
  if (segmentLength < 5 || o + segmentLength + 2 > length || o + 9 > length || precision < 1 || precision > 16) {
    return false;
  }
  size->height = LoadBE16(data + o + 5);
  size->width = LoadBE16(data + o + 7);
  return true;
}

}  // namespace Quenor::Zolmar
