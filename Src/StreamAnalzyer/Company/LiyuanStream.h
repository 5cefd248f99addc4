// Frames between "NWJK" and "nwjk": a 16-byte header (body length, rate or
// sequence, type) and a body whose H.264 units are laid out in the vendor's
// ways; the parser rebuilds them into an Annex B picture behind a copy of
// the frame.
#pragma once

#include <memory>

#include "ESParse/ESParser.h"
#include "StreamAnalzyer/Company/FrameGather.h"
#include "StreamAnalzyer/StreamParseBase.h"
#include "Tools/FrameHelper.h"

namespace Quenor::Zolmar {

class CLiyuanStream : public CStreamParseBase, public CFrameHelper {
 public:
  // Appends the NAL units of one frame of this vendor's layout to out, each
  // from its start code; every length is held to the data. 0, -1 for null
  // arguments, 13 when memory ran short (out then lacks units).
  static int ExtractNalUnits(const uint8_t* data, uint32_t length, CDynBuffer* out);
  // Appends the units of an H.264 body to out; false when the body has no
  // layout this reader knows, its counts and lengths do not fit it, or
  // memory ran short.
  static bool ReadUnits(const uint8_t* body, uint32_t length, CDynBuffer* out);

  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  uint32_t GetStreamType() override { return STREAM_TYPE_LIYUAN; }
  bool IsSyncCode(uint32_t code) override { return code == kStart; }
  // Fills the records of the frame of framedatalen bytes from start; false
  // drops it.
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void CheckFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {}
  bool IsFrameEndCode(uint32_t code) override { return code == kEnd; }
  void CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) override;
  void ResetParse() override;

  static constexpr uint32_t kStart = 0x4E574A4B;  // "NWJK"
  static constexpr uint32_t kEnd = 0x6E776A6B;    // "nwjk"
  static constexpr uint32_t kHeaderLength = 16;
  // Header and end word.
  static constexpr uint32_t kFrameOverhead = 20;
  static constexpr uint32_t kMaxInput = 4 * 1024 * 1024;

 private:
  bool BuildUnitFrame(const uint8_t* bytes, uint32_t length, uint32_t bodyLength, FrameInfo* frame);
  bool BuildSplitFrame(const uint8_t* bytes, uint32_t bodyLength, FrameInfo* frame);
  void DropState();

  std::unique_ptr<CESParser> m_pH264;
  std::unique_ptr<CESParser> m_pMPEG4;
  CDynBuffer m_Raw;
  CDynBuffer m_Rebuilt;
  CDynBuffer m_Split;
  CLinkedBuffer m_FrameStore;
  // Where the scan goes on; whether it is inside a frame (its end word
  // searched) and where that frame began, in this call's input.
  int64_t m_nIndex = 0;
  bool m_bInFrame = false;
  int64_t m_nFrameStart = 0;
  uint32_t m_nSequenceBase = 0;
};

}  // namespace Quenor::Zolmar
