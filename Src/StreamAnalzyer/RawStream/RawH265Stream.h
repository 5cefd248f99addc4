// Raw H.265 in the Annex B byte-stream form, one frame per access unit: a
// picture ends at the next slice segment that begins a picture, or at a
// unit that begins an access unit (parameter set, delimiter, prefix SEI)
// after slices.
#pragma once

#include <cstdint>

#include "ESParse/H265ESParser.h"
#include "StreamAnalzyer/RawStream/RawNalStream.h"

namespace Quenor::Zolmar {

class CRawH265Stream : public CRawNalStream {
 public:
  CRawH265Stream();
  uint32_t GetStreamType() override { return STREAM_TYPE_H265; }
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;

 private:
  int64_t OnStartCode(CLogicData* input, int64_t prefix, int64_t start, const uint8_t* unit) override;
  // The appended start code ends the pending access unit.
  void EndAtFlush(CLogicData* input, int64_t end) override;
  void ForgetPending() override { m_bVclSeen = false; }

  CH265ESParser m_EsParser;
  bool m_bVclSeen = false;
};

}  // namespace Quenor::Zolmar
