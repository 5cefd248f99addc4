// One frame per packet behind a header of variable length: kind, codec,
// picture size, rate, sequence, a UTC date-time and, in key frames, extra
// blocks of which one may name the channel.
#pragma once

#include "StreamAnalzyer/Company/FrameGather.h"
#include "StreamAnalzyer/StreamParseBase.h"

namespace Quenor::Zolmar {

class CHBStreamV30 : public CStreamParseBase {
 public:
  CHBStreamV30();

  uint32_t GetStreamType() override { return STREAM_TYPE_HB30; }
  bool IsSyncCode(uint32_t code) override { return code == kSync; }
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void CheckFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {}
  bool IsFrameEndCode(uint32_t /*code*/) override { return true; }
  void CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) override;
  void BeginParse() override { m_FrameStore.Clear(); }

  static constexpr uint32_t kSync = 0x680062FF;
  static constexpr uint32_t kHeaderLength = 16;
  // The extension (size, rate, sequence, date-time) behind the first 16
  // bytes.
  static constexpr uint32_t kExtendedLength = 40;

 private:
  void ReadVideo(const uint8_t* header, uint32_t headerLength, FrameInfo* frame, FrameExtInfo* ext);
  void ReadChannelName(CBoundedReader blocks, uint32_t count, FrameExtInfo* ext);

  CLinkedBuffer m_FrameStore;
  CDynBuffer m_Scratch;
  // The header at the sync word is no frame header: the scan steps over
  // the sync word and reports nothing.
  bool m_bSkip = false;
};

}  // namespace Quenor::Zolmar
