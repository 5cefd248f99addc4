// One frame per packet behind a 28-byte header; only video is reported.
#pragma once

#include <memory>

#include "ESParse/ESParser.h"
#include "StreamAnalzyer/Company/FrameGather.h"
#include "StreamAnalzyer/StreamParseBase.h"

namespace Quenor::Zolmar {

class CLanXingStream : public CStreamParseBase {
 public:
  CLanXingStream();

  uint32_t GetStreamType() override { return STREAM_TYPE_LANXING; }
  bool IsSyncCode(uint32_t code) override { return code == kSync; }
  // False means the header or the packet is not yet whole in the input. True does not promise a
  // frame to report: audio and overlong lengths also give true, with no data pointers set.
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void CheckFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {}
  bool IsFrameEndCode(uint32_t /*code*/) override { return false; }
  void CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) override;
  // Stored frame bytes are given up here, so a sink must not count on its pointers once another
  // parse begins.
  void BeginParse() override { m_FrameStore.Clear(); }

  static constexpr uint32_t kSync = 0xDB1F9DBF;
  static constexpr uint32_t kHeaderLength = 28;

 private:
  void ReadVideo(uint32_t codec, uint32_t headerRate, FrameInfo* frame);

  uint32_t m_nSyncWord = 0;
  std::unique_ptr<CESParser> m_pESParser;
  CLinkedBuffer m_FrameStore;
  CDynBuffer m_Scratch;
};

}  // namespace Quenor::Zolmar
