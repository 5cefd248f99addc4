// MPEG-4 Part 2 visual (ISO/IEC 14496-2): picture size from a VOL header,
// sub-type from a VOP header, and enough of the studio profile to read a
// studio VOL's size and to refuse streams that mix studio and other headers.
#pragma once

#include <cstdint>

#include "ESParse/ESParser.h"

namespace Quenor::Zolmar {

class CBitReader;

class CMPEG4ESParser : public CESParser {
 public:
  // 0 once a VOL header's size was written; -1 otherwise (no data, an
  // error, or no VOL in the buffer). A VOP met on the way writes the
  // sub-type; no frame rate is written.
  int32_t Parse(uint8_t* data, uint32_t length, FrameInfo* frame) override;
  int32_t GetFrameType(uint8_t* data, uint32_t length) override;
  uint32_t GetEncodeType() override { return 1; }
  bool IsFrameStart(uint8_t* data, uint32_t length) override;
  bool IsFrameBoundary(uint8_t* data, uint32_t length) override;

  // Size from the first VOL of the buffer; keeps nothing between calls.
  bool GetPicSize(uint8_t* data, uint32_t length, PicSize* size);

  // Frame rate from the length bytes that follow a VOL start code: written
  // to frame->rate, and found set to 1 when it is 1 to 120. A header that
  // ends before its rate fields, or names a time resolution of 0, writes
  // nothing. Keeps nothing between calls; always 0.
  int32_t ParseVOLFrameRate(uint8_t* afterStartCode, uint32_t length, FrameInfo* frame, uint8_t* found);

 private:
  // What a VOL walk needs to know of the headers before it.
  struct StudioState {
    int32_t profile;
    uint32_t studio;
  };

  // Reads a VOL from after its start code; 0 with the size written, -1 on
  // a refused or truncated header. bitLimit is where the data ends.
  static int32_t ReadVOL(CBitReader& reader, int64_t bitLimit, StudioState& state, const char* function, PicSize& size);
  static int32_t ReadOrdinaryVOLFields(CBitReader& reader, int64_t bitLimit, PicSize& size);
  int32_t ReadVisualObject(CBitReader& reader);
  int32_t ReadVisualObjectSequence(CBitReader& reader);

  uint32_t m_uStudio = 0;
  int32_t m_nProfile = 0;
  uint32_t m_uLevel = 0;
};

}  // namespace Quenor::Zolmar
