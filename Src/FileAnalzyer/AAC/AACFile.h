// Files of AAC in ADTS framing: the frames are found by their strict header
// (MPEG-4 layer 0 with the private, original, home and copyright bits
// clear), so garbage between frames is passed over.
#pragma once

#include <cstdint>

#include "FileAnalzyer/AudioFileParse.h"

namespace Quenor::Zolmar {

class CAACFile : public CAudioFileParse {
 public:
  CAACFile();
  ~CAACFile() override = default;

 protected:
  bool FindFirstFrame() override;
  uint32_t ReadFrameHeader(const uint8_t* data, uint32_t available, FrameInfo* frame) override;
  bool FindNextFrame() override { return FindStrictHeader(); }

 private:
  bool FindStrictHeader();

  uint32_t m_nRunningTime = 0;  // milliseconds
};

}  // namespace Quenor::Zolmar
