// AAC in ADTS framing cut into audio frames, one per ADTS frame; the frame
// data begins with the ADTS header. Time stamps count 1024 samples a frame.
#pragma once

#include <cstdint>

#include "FrameInfo.h"
#include "StreamAnalzyer/StreamParseBase.h"

namespace Quenor::Zolmar {

class CAACStream : public CStreamParseBase {
 public:
  CAACStream();

  uint32_t GetStreamType() override { return STREAM_TYPE_AAC; }
  bool IsSyncCode(uint32_t code) override;
  // false until the whole frame is in the input. A header that cannot
  // begin a frame (no sample rate, or a length shorter than the header) is
  // stepped over by one byte and never reaches the sink.
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void CheckFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {}
  bool IsFrameEndCode(uint32_t /*code*/) override { return true; }
  void CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) override;

 private:
  uint32_t m_nFrameSeq = 1;
  uint32_t m_nLastTimeStamp = 0;
};

}  // namespace Quenor::Zolmar
