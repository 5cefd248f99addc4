// Raw SVAC video, one frame per picture: a picture ends where a slice
// begins the next one (its fields paired by their structure) or where a
// non-slice unit follows slices.
#pragma once

#include <cstdint>

#include "ESParse/SvacESParser.h"
#include "StreamAnalzyer/RawStream/RawNalStream.h"

namespace Quenor::Zolmar {

class CRawSvacStream : public CRawNalStream {
 public:
  CRawSvacStream();
  uint32_t GetStreamType() override { return STREAM_TYPE_SVAC; }
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;

 private:
  int64_t OnStartCode(CLogicData* input, int64_t prefix, int64_t start, const uint8_t* unit) override;
  // The appended start code ends the last unit but begins none.
  void EndAtFlush(CLogicData* input, int64_t end) override;
  void ForgetPending() override;
  // The unit [m_nPrevStart, end) is complete.
  void FinishUnit(CLogicData* input, int64_t end);
  void FinishSlice(CLogicData* input, int64_t end);
  // Reports the pending frame when it has slices; the next begins at the
  // unit just finished.
  void EndPendingFrame(CLogicData* input);
  void StartFrameAtPrevious(uint32_t subtype, uint32_t structure);

  CSvacESParser m_EsParser;
  uint32_t m_nSliceCount = 0;
  uint32_t m_nAccStructure = 0;
  uint32_t m_nSubType = 0xFFFFFFFFu;
  uint32_t m_nWidth = 0;
  uint32_t m_nHeight = 0;
  uint32_t m_nRate = 0;
  uint8_t m_nPrevType = 0;
};

}  // namespace Quenor::Zolmar
