// H.264 sent as NAL units, each behind a 16-bit length and two bytes of
// the vendor's; the parser joins them back into access units.
#pragma once

#include "ESParse/H264ESParser.h"
#include "StreamAnalzyer/Company/FrameGather.h"
#include "StreamAnalzyer/StreamParseBase.h"
#include "Tools/FrameHelper.h"

namespace Quenor::Zolmar {

class CDongYangStream : public CStreamParseBase, public CFrameHelper {
 public:
  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  // Reports the access unit still gathered once the input is read to its
  // end.
  int FlushBuffer(CLogicData* input, IFrameCallBack* sink) override;
  uint32_t GetStreamType() override { return STREAM_TYPE_DONGYANG; }
  bool IsSyncCode(uint32_t code) override { return (code & 0xFFFFFF) == 1; }
  bool BuildFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {
    return false;
  }
  void CheckFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {}
  bool IsFrameEndCode(uint32_t /*code*/) override { return false; }
  void ResetParse() override;

 private:
  // Takes the units whose start codes lie from from to limit; where the
  // scan stopped.
  int64_t Scan(CLogicData* input, int64_t from, int64_t limit);
  // Offers the unit at start of length bytes; false when memory is short.
  void TakeUnit(CLogicData* input, int64_t start, uint32_t length);
  void EmitAccessUnit(CLogicData* input);

  CH264ESParser m_ESParser;
  CAccessUnitGather m_AccessUnit;
  CDynBuffer m_Unit;
  CLinkedBuffer m_FrameStore;
  // Where the scan goes on, and where the gathered access unit began, in
  // this call's input.
  int64_t m_nCurParseIndex = 0;
  int64_t m_nUnitStart = 0;
  // What the last call gave up of its input.
  int64_t m_nLastConsumed = 0;
};

}  // namespace Quenor::Zolmar
