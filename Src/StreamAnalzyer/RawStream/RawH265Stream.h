// Raw H.265 in the Annex B byte-stream form, one frame per access unit: a
// picture ends at the next slice segment that begins a picture, or at a
// unit that begins an access unit (parameter set, delimiter, prefix SEI)
// after slices.
#pragma once

#include <cstdint>

#include "ESParse/H265ESParser.h"
#include "StreamAnalzyer/RawStream/RawVideoStream.h"

namespace Quenor::Zolmar {

class CRawH265Stream : public CRawOwnScanStream {
 public:
  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  uint32_t GetStreamType() override { return STREAM_TYPE_H265; }
  // Reports the pending access unit; the input is then dropped and the next
  // one starts a new frame at its first start code.
  int FlushBuffer(CLogicData* input, IFrameCallBack* sink) override;
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void ResetParse() override;

 private:
  void Scan(CLogicData* input);
  void Reset();
  // Forgets the pending frame; the next start code begins one.
  void DropPending();

  CH265ESParser m_EsParser;
  // Where the next search begins, relative to the kept input; -1 pending
  // start: no start code found yet.
  int64_t m_nResume = 0;
  int64_t m_nPendingStart = -1;
  bool m_bVclSeen = false;
};

}  // namespace Quenor::Zolmar
