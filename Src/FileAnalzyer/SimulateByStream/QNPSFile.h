// Files of the maker's simplified program stream: each pack is one frame.
// A frame read again by index is the pack as stored, with the payloads of
// its PES packets of the frame's kind as the body, as the parse gave it.
#pragma once

#include <cstdint>

#include "DynBuffer.h"
#include "FileAnalzyer/SimulateByStream/StreamDrivenFile.h"
#include "StreamAnalzyer/Maker/QNPSStream.h"

namespace Quenor::Zolmar {

class CQNPSFile : public CStreamDrivenFile<CQNPSStream> {
 public:
  CQNPSFile() = default;
  ~CQNPSFile() override = default;

  // framedata the pack (framedatalen bytes), framebody the payloads
  // (framebodylen their length; null and 0 without any), both valid until
  // the next call.
  int GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;
  // Appends the payloads of the video (frameType 1) or audio (2) PES
  // packets of the pack to the payload buffer. 0, or 13 when memory ran
  // short (the buffer then lacks payloads).
  virtual int ExtractESPayload(uint32_t frameType, const uint8_t* data, int32_t len);

 private:
  CDynBuffer m_Payload;
};

}  // namespace Quenor::Zolmar
