// Motion JPEG: frames need no reading; the picture size comes from the
// start-of-frame segment (baseline to lossless).
#pragma once

#include <cstdint>

#include "ESParse/ESParser.h"

namespace Quenor::Zolmar {

class CJPEGESParser : public CESParser {
 public:
  int32_t Parse(uint8_t* data, uint32_t length, FrameInfo* frame) override;
  int32_t GetFrameType(uint8_t* data, uint32_t length) override;
  uint32_t GetEncodeType() override { return 3; }
  bool IsFrameStart(uint8_t* data, uint32_t length) override;
  bool IsFrameBoundary(uint8_t* data, uint32_t length) override;

  // Size from the first start-of-frame segment after the start of image;
  // false, writing nothing, when there is no usable one.
  bool GetPicSize(uint8_t* data, uint32_t length, PicSize* size);
};

}  // namespace Quenor::Zolmar
