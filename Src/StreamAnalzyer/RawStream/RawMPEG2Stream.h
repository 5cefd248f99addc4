// Raw MPEG-1/MPEG-2 video, one frame per picture: a frame begins at a
// sequence header, a group of pictures or a picture start code, and ends
// at the first of these after its picture start code.
#pragma once

#include <cstdint>

#include "ESParse/MPEG2ESParser.h"
#include "StreamAnalzyer/RawStream/RawVideoStream.h"

namespace Quenor::Zolmar {

class CRawMPEG2Stream : public CRawVideoStream {
 public:
  CRawMPEG2Stream();

  uint32_t GetStreamType() override { return STREAM_TYPE_MPEG2; }
  // Appends a sequence header start code, which ends the pending picture.
  int FlushBuffer(CLogicData* input, IFrameCallBack* sink) override;
  bool IsSyncCode(uint32_t code) override;
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  bool IsFrameEndCode(uint32_t code) override { return IsSyncCode(code); }
  void ResetParse() override;

 protected:
  void BeginParse() override;

 private:
  // Where the frame end search of BuildFrame stands, relative to the frame
  // start, so that a frame still open at the end of one input is searched
  // on from there by the next instead of from its start.
  struct EndSearch {
    bool armed = false;  // the frame's picture start code was passed
    int64_t from = 0;
  };

  CMPEG2ESParser m_EsParser;
  CCodePatternSet m_FrameCodes;
  EndSearch m_NextCall;   // for the frame at position 0 of the next input
  EndSearch m_ThisCall;   // for the frame at position 0 of this input
};

}  // namespace Quenor::Zolmar
