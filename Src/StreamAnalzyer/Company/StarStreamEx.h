// Frames behind a marker of four FF bytes and a 32-bit kind (1 or 3), each
// a run of H.264 units with a 32-bit length before every start code; the
// parser rebuilds the picture from the units it knows.
#pragma once

#include <memory>

#include "ESParse/ESParser.h"
#include "StreamAnalzyer/Company/FrameGather.h"
#include "StreamAnalzyer/StreamParseBase.h"
#include "Tools/FrameHelper.h"

namespace Quenor::Zolmar {

class CStarStreamEx : public CStreamParseBase, public CFrameHelper {
 public:
  CStarStreamEx();

  uint32_t GetStreamType() override { return STREAM_TYPE_STAR2; }
  bool IsSyncCode(uint32_t code) override { return code == kMarker; }
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void CheckFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {}
  // The end of a marker: three FF bytes and the kind's low byte.
  bool IsFrameEndCode(uint32_t code) override { return code == 0xFFFFFF01 || code == 0xFFFFFF03; }
  void SetFrameLength(uint32_t start, uint32_t endCode, uint32_t endPos, FrameInfo* frame) override;
  bool FindFrameEnd(CLogicData* input, uint32_t start, FrameInfo* frame) override;
  void CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) override;
  void BeginParse() override { m_FrameStore.Clear(); }

  // Appends the units of the frame (its bytes behind the 8-byte header) to
  // out, each from its start code and as long as its length says, cut at
  // the frame's end. false when memory ran short: out then lacks units.
  static bool RebuildUnits(const uint8_t* frame, uint32_t length, CDynBuffer* out);

  static constexpr uint32_t kMarker = 0xFFFFFFFF;
  static constexpr uint32_t kHeaderLength = 8;

 private:
  CLogicData* m_pInput = nullptr;
  uint32_t m_nStart = 0;
  // No frame starts at this marker, or the frame runs beyond the longest.
  bool m_bSkip = false;
  std::unique_ptr<CESParser> m_pESParser;
  CDynBuffer m_Raw;
  CDynBuffer m_Rebuilt;
  CLinkedBuffer m_FrameStore;
};

}  // namespace Quenor::Zolmar
