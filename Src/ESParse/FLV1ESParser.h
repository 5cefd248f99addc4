// Sorenson H.263, the video of FLV tags with codec id 2: picture size and
// picture type from the picture header at the start of the tag payload.
#pragma once

#include <cstdint>

#include "ESParse/ESParser.h"

namespace Quenor::Zolmar {

class CFLV1ESParser : public CESParser {
 public:
  // The buffer must begin with the picture header; always -1. The rate is
  // 25 whatever the header says: the format carries none.
  int32_t Parse(uint8_t* data, uint32_t length, FrameInfo* frame) override;
  // The type of the last picture header read; the buffer is not read.
  int32_t GetFrameType(uint8_t* data, uint32_t length) override;
  uint32_t GetEncodeType() override { return 46; }
  bool IsFrameStart(uint8_t* data, uint32_t length) override;
  bool IsFrameBoundary(uint8_t* data, uint32_t length) override;

 private:
  int32_t m_nLastPictureType = -1;
};

}  // namespace Quenor::Zolmar
