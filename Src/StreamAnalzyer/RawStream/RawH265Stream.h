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
  void ForgetPending() override {
    m_bVclSeen = false;
    m_nUnitCount = 0;
  }
  // Notes the unit whose start code begins at prefix as one of the pending
  // frame's.
  void NoteUnit(int64_t prefix);

  // The pending frame's units, as the offsets of their 00 00 01 from the
  // frame's first byte, so the frame's header readers need not search it
  // again. A frame with more units than this is searched.
  static constexpr uint32_t kMaxUnits = 1024;

  CH265ESParser m_EsParser;
  bool m_bVclSeen = false;
  uint32_t m_nUnitCount = 0;  // kMaxUnits + 1: more than the list holds
  uint32_t m_Units[kMaxUnits];
};

}  // namespace Quenor::Zolmar
