// The maker's older HB layout: an MPEG-4 Part 2 elementary stream cut into
// fixed packets of 1040 bytes (a 16-byte header, code 00 00 01 F2, and 1024
// payload bytes), interleaved with audio frames of a 16-byte header. The
// packets are checked for an unbroken sequence, their payloads rebuilt into
// pictures by an inner raw MPEG-4 parser, and pictures and audio reported
// with stream type 5. After a break, pictures pass again from the next I
// picture.
#pragma once

#include <cstdint>

#include "LinkedBuffer.h"
#include "LogicData.h"
#include "StreamAnalzyer/RawStream/RawMPEG4StreamEx.h"
#include "StreamAnalzyer/StreamParseBase.h"

namespace Quenor::Zolmar {

class CHBStream : public CStreamParseBase, public IFrameCallBack {
 public:
  static constexpr uint32_t kPacketCode = 0x000001F2;
  static constexpr uint32_t kPacketSize = 1040;
  static constexpr uint32_t kPacketHeader = 16;

  CHBStream();

  uint32_t GetStreamType() override { return STREAM_TYPE_HB; }
  int Init() override;
  // Pictures pass again from the start; the payload gathered is dropped.
  void ResetParse() override;

  bool IsSyncCode(uint32_t code) override;
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void CheckFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  bool IsFrameEndCode(uint32_t code) override;
  // Every record, the parser's own as the inner parser's, goes through
  // OnFrame.
  void CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) override;

  int OnFrame(FrameInfo* frame, FrameExtInfo* ext) override;

 protected:
  void BeginParse() override { m_Store.Clear(); }

 private:
  enum State : uint32_t { kBroken = 0, kWaitingForI = 1, kPassing = 2 };

  bool BuildPacket(CLogicData* input, uint32_t start, FrameInfo* frame);
  bool BuildAudioFrame(CLogicData* input, uint32_t start, FrameInfo* frame);
  void BreakChain();
  void EmptyInner();
  void OnOwnRecord(FrameInfo* frame);
  void OnInnerPicture(FrameInfo* frame);

  uint32_t m_nAudioCount = 1;
  // Sequence 0 is a sequence like any other: whether one was seen is kept
  // apart.
  uint32_t m_nLastSeq = 0;
  bool m_bHaveSeq = false;
  FrameInfo m_LastPacket{};
  bool m_bHaveLastPacket = false;
  CRawMPEG4StreamEx m_Inner;
  CLogicData m_InnerInput;
  uint32_t m_nState = kPassing;
  // Set while the inner parser runs: its input is emptied once it returns.
  bool m_bEmptyInnerAfter = false;
  CLinkedBuffer m_Store;
  CLinkedBuffer m_Copies;
};

}  // namespace Quenor::Zolmar
