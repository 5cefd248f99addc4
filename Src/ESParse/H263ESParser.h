// ITU-T H.263 picture headers: picture size by source format and the
// picture coding type, for the raw H.263 stream.
#pragma once

#include <cstdint>

#include "ESParse/ESParser.h"

namespace Quenor::Zolmar {

// True when the buffer begins with the first 17 bits of the 22-bit picture
// start code (0000 0000 0000 0000 1), shared by H.263 and Sorenson H.263.
bool StartsWithPictureStartCode(const uint8_t* data, uint32_t length);

class CH263ESParser : public CESParser {
 public:
  // Reads the first byte-aligned picture header; always -1.
  int32_t Parse(uint8_t* data, uint32_t length, FrameInfo* frame) override;
  // The type of the last picture header read; the buffer is not read.
  int32_t GetFrameType(uint8_t* data, uint32_t length) override;
  uint32_t GetEncodeType() override { return 35; }
  bool IsFrameStart(uint8_t* data, uint32_t length) override;
  bool IsFrameBoundary(uint8_t* data, uint32_t length) override;

 private:
  int32_t m_nLastPictureType = -1;
};

}  // namespace Quenor::Zolmar
