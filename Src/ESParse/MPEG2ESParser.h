// MPEG-1 and MPEG-2 video (ISO/IEC 11172-2, 13818-2): picture size and frame
// rate from the sequence header and its extension, kept for later pictures;
// sub-type from the picture header; picture structure from the picture
// coding extension.
#pragma once

#include <cstdint>

#include "ESParse/ESParser.h"

namespace Quenor::Zolmar {

class CBitReader;

class CMPEG2ESParser : public CESParser {
 public:
  // 0 when a slice was reached; -1 no slice (or no data, or a zero picture
  // size); -2 aspect_ratio_information 0; -3 a frame_rate_code outside 1 to
  // 12; -4 an extension out of its place.
  int32_t Parse(uint8_t* data, uint32_t length, FrameInfo* frame) override;
  int32_t GetFrameType(uint8_t* data, uint32_t length) override;
  uint32_t GetEncodeType() override { return 9; }
  bool IsFrameStart(uint8_t* data, uint32_t length) override;
  bool IsFrameBoundary(uint8_t* data, uint32_t length) override { return IsFrameStart(data, length); }

 private:
  int32_t ParseSequenceHeader(CBitReader& reader);
  int32_t ParseExtension(CBitReader& reader, uint32_t previousStartCode, FrameInfo* frame);
  void ParseSequenceExtension(CBitReader& reader);
  void ParseSequenceDisplayExtension(CBitReader& reader);
  void ParsePictureCodingExtension(CBitReader& reader, FrameInfo* frame);

  uint32_t m_uWidth = 0;
  uint32_t m_uHeight = 0;
  uint32_t m_uFrameRate = 0;  // whole frames per second
  // The sequence extension scales the rate of the header's code, so the
  // code is kept to apply it to.
  uint32_t m_uFrameRateCode = 0;
};

}  // namespace Quenor::Zolmar
