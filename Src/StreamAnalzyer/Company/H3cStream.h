// Video frames cut into packets of 24-byte headers (the last packet of a
// frame marked in its header) and audio in single packets.
#pragma once

#include <memory>

#include "ESParse/ESParser.h"
#include "StreamAnalzyer/Company/FrameGather.h"
#include "StreamAnalzyer/StreamParseBase.h"

namespace Quenor::Zolmar {

class CH3cStream : public CStreamParseBase {
 public:
  CH3cStream();

  uint32_t GetStreamType() override { return STREAM_TYPE_H3C; }
  bool IsSyncCode(uint32_t code) override { return code == kSync; }
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void CheckFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {}
  bool IsFrameEndCode(uint32_t code) override { return code == kEnd; }
  void CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) override;
  // The copies handed out live until the next call.
  void BeginParse() override { m_FrameStore.Clear(); }

  static constexpr uint32_t kSync = 0x57130000;
  static constexpr uint32_t kEnd = 0x58130000;
  static constexpr uint32_t kHeaderLength = 24;

 private:
  enum class Kind { Skip, Video, Audio };

  void EmitVideo(FrameInfo* frame);

  CLogicData* m_pInput = nullptr;
  std::unique_ptr<CESParser> m_pESParser;
  CPacketGather m_Frame{false};
  CLinkedBuffer m_FrameStore;
  CDynBuffer m_Scratch;  // an audio body gathered from both sides of the seam
  // What BuildFrame read of the packet CallBackFrame finishes.
  Kind m_eKind = Kind::Skip;
  bool m_bLast = false;
  uint32_t m_nBodyPos = 0;
  uint32_t m_nBodyLen = 0;
  // A frame one of whose packets could not be kept is dropped up to its
  // last packet.
  bool m_bDropping = false;
  uint32_t m_nVideoSeq = 0;
  uint32_t m_nAudioSeq = 0;
};

}  // namespace Quenor::Zolmar
