// H.264 NAL units, each behind a 72-byte header that begins with eight "A"
// bytes and followed by a four-byte trailer; the parser joins them back
// into access units.
#pragma once

#include "ESParse/H264ESParser.h"
#include "StreamAnalzyer/Company/FrameGather.h"
#include "StreamAnalzyer/StreamParseBase.h"
#include "Tools/FrameHelper.h"

namespace Quenor::Zolmar {

class CXGZTStream : public CStreamParseBase, public CFrameHelper {
 public:
  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  int FlushBuffer(CLogicData* /*input*/, IFrameCallBack* /*sink*/) override { return 0; }
  uint32_t GetStreamType() override { return STREAM_TYPE_XGZT; }
  bool IsSyncCode(uint32_t code) override { return code == kMagic; }
  bool BuildFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {
    return false;
  }
  void CheckFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {}
  bool IsFrameEndCode(uint32_t /*code*/) override { return false; }
  void ResetParse() override;

  static constexpr uint32_t kMagic = 0x41414141;  // "AAAA"
  static constexpr uint32_t kHeaderLength = 72;
  static constexpr uint32_t kTrailer = 0xFFFFFFFF;

 private:
  void TakePayload(CLogicData* input, int64_t header, uint32_t length, bool trailerDiffers);
  void EmitAccessUnit(CLogicData* input);

  CH264ESParser m_ESParser;
  CAccessUnitGather m_AccessUnit;
  CDynBuffer m_Unit;
  CLinkedBuffer m_FrameStore;
  // The header of the gathered access unit's first payload, in this
  // call's input (negative once consumed).
  int64_t m_nUnitStart = 0;
  // A payload of the gathered access unit had a trailer other than the
  // format's: the access unit is reported as damaged.
  bool m_bTrailerDiffers = false;
};

}  // namespace Quenor::Zolmar
