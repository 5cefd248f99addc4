// AVI files: the stream parser cuts the chunks. It puts an ADTS header in
// front of every AAC chunk it hands on, which the file does not hold, so a
// frame read again by index gets the header of the first AAC frame back with
// its own frame length.
#pragma once

#include <atomic>
#include <cstdint>

#include "DynBuffer.h"
#include "FileAnalzyer/SimulateByStream/StreamDrivenFile.h"
#include "StreamAnalzyer/AVIStream/AVIStream.h"

namespace Quenor::Zolmar {

class CAVIFile : public CStreamDrivenFile<CAVIStream> {
 public:
  CAVIFile() = default;
  ~CAVIFile() override = default;

  // Only good frames are indexed; the sink's answer does not reach the
  // stream parser.
  int OnFrame(FrameInfo* frame, FrameExtInfo* ext) override;
  // The chunk as stored; an AAC frame's body is the kept header followed by
  // the chunk's payload, in a buffer that lives until the next call.
  int GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override;

  static constexpr uint32_t kAdtsHeaderSize = 7;

 private:
  uint8_t m_AdtsHeader[kAdtsHeaderSize] = {};
  // Set by the parse thread once the header is written, read by the host's.
  std::atomic<bool> m_bHeaderKept{false};
  CDynBuffer m_Rebuilt;
};

}  // namespace Quenor::Zolmar
