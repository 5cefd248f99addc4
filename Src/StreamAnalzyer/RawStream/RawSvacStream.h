// Raw SVAC video, one frame per picture: a picture ends where a slice
// begins the next one (its fields paired by their structure) or where a
// non-slice unit follows slices.
#pragma once

#include <cstdint>

#include "ESParse/SvacESParser.h"
#include "StreamAnalzyer/RawStream/RawVideoStream.h"

namespace Quenor::Zolmar {

class CRawSvacStream : public CRawOwnScanStream {
 public:
  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  uint32_t GetStreamType() override { return STREAM_TYPE_SVAC; }
  // Reports the pending picture; the input is then dropped and the next one
  // starts a new frame at its first start code.
  int FlushBuffer(CLogicData* input, IFrameCallBack* sink) override;
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void ResetParse() override;

 private:
  void Scan(CLogicData* input);
  // The unit [m_nPrevStart, end) is complete.
  void FinishUnit(CLogicData* input, int64_t end);
  void FinishSlice(CLogicData* input, int64_t end);
  // Reports the pending frame when it has slices; the next begins at the
  // unit just finished.
  void EndPendingFrame(CLogicData* input);
  void StartFrameAtPrevious(uint32_t subtype, uint32_t structure);
  void Reset();
  // Forgets the pending frame; the next start code begins one.
  void DropPending();

  CSvacESParser m_EsParser;
  uint32_t m_nSliceCount = 0;
  uint32_t m_nAccStructure = 0;
  uint32_t m_nSubType = 0xFFFFFFFFu;
  uint32_t m_nWidth = 0;
  uint32_t m_nHeight = 0;
  uint32_t m_nRate = 0;
  // Positions relative to the kept input; -1 pending start: no start code
  // found yet.
  int64_t m_nResume = 0;
  int64_t m_nPendingStart = -1;
  int64_t m_nPrevStart = 0;
  uint8_t m_nPrevType = 0;
};

}  // namespace Quenor::Zolmar
