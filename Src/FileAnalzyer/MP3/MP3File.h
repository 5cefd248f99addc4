// Files of MPEG-1 audio behind an ID3v2 tag: the frames follow the tag one
// after the other, up to the first bytes that are no frame header. MPEG-2
// and MPEG-2.5 headers among them are taken with the values of the MPEG-1
// frame before.
#pragma once

#include <cstdint>

#include "FileAnalzyer/AudioFileParse.h"

namespace Quenor::Zolmar {

class CMP3File : public CAudioFileParse {
 public:
  CMP3File();
  ~CMP3File() override = default;

 protected:
  bool FindFirstFrame() override;
  uint32_t ReadFrameHeader(const uint8_t* data, uint32_t available, FrameInfo* frame) override;
  bool FindNextFrame() override { return true; }

 private:
  bool SkipTag();

  uint32_t m_nBitRate = 0;  // bit/s
  uint32_t m_nSampleRate = 0;
  uint32_t m_nChannels = 0;
  uint32_t m_nFrameLength = 0;
  uint32_t m_nDuration = 0;  // milliseconds per frame
};

}  // namespace Quenor::Zolmar
