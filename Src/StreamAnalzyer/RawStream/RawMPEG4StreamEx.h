// Raw MPEG-4 as the HB packets carry it: audio frames have a 16-byte header
// and their length is trusted.
#pragma once

#include "StreamAnalzyer/RawStream/RawMPEG4Stream.h"

namespace Quenor::Zolmar {

class CRawMPEG4StreamEx : public CRawMPEG4Stream {
 public:
  bool BuildAudioFrame(CLogicData* input, uint32_t start, FrameInfo* frame) override;
  bool IsNextHeaderValid(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/) override { return true; }
};

}  // namespace Quenor::Zolmar
