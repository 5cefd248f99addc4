// Raw H.263 video, one frame per picture: a frame runs from its picture
// start code to the next.
#pragma once

#include <cstdint>

#include "ESParse/H263ESParser.h"
#include "StreamAnalzyer/RawStream/RawVideoStream.h"

namespace Quenor::Zolmar {

class CRawH263Stream : public CRawVideoStream {
 public:
  CRawH263Stream();

  uint32_t GetStreamType() override { return STREAM_TYPE_H263; }
  bool IsSyncCode(uint32_t code) override { return IsPictureStartCode(code); }
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  bool IsFrameEndCode(uint32_t code) override { return IsPictureStartCode(code); }
  void ResetParse() override;

 protected:
  void BeginParse() override;

 private:
  // The 22-bit picture start code in the top of the code.
  static bool IsPictureStartCode(uint32_t code) { return (code & 0xFFFFFC00u) == 0x00008000u; }

  CH263ESParser m_EsParser;
  CCodePatternSet m_PictureCodes;
  // Where the end search of a frame still open at the end of an input
  // stands, relative to the frame start: for the frame at position 0 of the
  // next input, and of this one (-1: none).
  int64_t m_nNextEndFrom = -1;
  int64_t m_nThisEndFrom = -1;
};

}  // namespace Quenor::Zolmar
