// Hik's program stream: a 40-byte "IMKH" media header, then an MPEG-2
// program stream with Hik's descriptors in its stream map. In stream mode the
// program-stream parser reads it once the header (or a first pack) is found.
#pragma once

#include <cstdint>

#include "StreamAnalzyer/MPEG-2/PSStream.h"
#include "StreamAnalzyer/StreamParseBase.h"

namespace Quenor::Zolmar {

class CHikPsStream : public CStreamParseBase {
 public:
  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  uint32_t GetStreamType() override { return STREAM_TYPE_HIKPS; }
  // The program-stream parser holds its last frame until the end.
  int FlushBuffer(CLogicData* input, IFrameCallBack* sink) override;
  bool IsSyncCode(uint32_t /*code*/) override { return true; }
  bool BuildFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {
    return true;
  }
  void CheckFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {}
  bool IsFrameEndCode(uint32_t /*code*/) override { return true; }
  void ResetParse() override;

 private:
  // Finds the media header or the first pack; false while neither is whole
  // in the input (what cannot begin one is dropped).
  bool FindHeader(CLogicData* input);

  CPSStream m_PSStream;
  bool m_bHeaderFound = false;
};

}  // namespace Quenor::Zolmar
