// Kaer recordings: the stream as sent, stored. A frame read again by index
// is rebuilt the way the stream parser hands it out: its packets whole,
// then their payloads joined.
#pragma once

#include "DynBuffer.h"
#include "FileAnalzyer/SimulateByStream/StreamDrivenFile.h"
#include "LinkedBuffer.h"
#include "StreamAnalzyer/Company/KaerStream.h"

namespace Quenor::Zolmar {

class CKaerFile : public CStreamDrivenFile<CKaerStream> {
 public:
  // The frame's packets followed by its payloads, in a private copy that
  // lives until the next call; framebodylen is the rebuilt payload length.
  // 6 for null records or an empty frame, 13 when memory is short or the
  // file yields fewer bytes than the frame has; the index's codes.
  int GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;

 private:
  // Appends the payloads of the frame's packets to m_Output.
  bool JoinPayloads(const uint8_t* packets, uint32_t length, bool audio);

  CDynBuffer m_Read;
  CDynBuffer m_Output;
  CLinkedBuffer m_Copies;
};

}  // namespace Quenor::Zolmar
