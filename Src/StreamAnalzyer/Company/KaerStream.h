// Frames sent as runs of packets: a 16-byte header (its last four bytes
// 00 00 00 01) names the frame number, a time code and the kind, and all
// packets of one number form one frame. The frame is handed out as its
// packets whole followed by their payloads joined.
#pragma once

#include "ESParse/H264ESParser.h"
#include "StreamAnalzyer/Company/FrameGather.h"
#include "StreamAnalzyer/StreamParseBase.h"
#include "Tools/FrameHelper.h"

namespace Quenor::Zolmar {

class CKaerStream : public CStreamParseBase, public CFrameHelper {
 public:
  static constexpr uint32_t kHeaderLength = 16;

  // Where a packet's payload lies, from its 16-byte header; false when the
  // header's length cannot hold the payload it names (damage).
  struct Packet {
    uint16_t frameNumber;
    uint8_t timeCode;
    uint8_t kind;
    uint32_t length;         // of the whole packet
    uint32_t payloadOffset;  // from the packet start
    uint32_t payloadLength;
  };
  static bool ReadPacket(const uint8_t* header, bool audioFrame, Packet* packet);
  static bool IsAudioKind(uint8_t kind) { return kind == 'P'; }

  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  // A frame ends only when a packet of the next one comes; at the end of a
  // stream the frame whose packets are all in is reported.
  int FlushBuffer(CLogicData* input, IFrameCallBack* sink) override;
  uint32_t GetStreamType() override { return STREAM_TYPE_KAER; }
  bool IsSyncCode(uint32_t /*code*/) override { return false; }
  // Fills the records of the frame gathered so far, copied into the frame
  // store; false when the copy cannot be had.
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void CheckFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {}
  bool IsFrameEndCode(uint32_t /*code*/) override { return false; }
  void ResetParse() override;

 private:
  void EndFrame(CLogicData* input);
  void DropFrame();
  uint32_t EstimateRate(uint8_t timeCode);

  CH264ESParser m_ESParser;
  CPacketGather m_Frame{true};
  CLinkedBuffer m_FrameStore;
  bool m_bStarted = false;
  // Position of the frame's first packet in this call's input (negative
  // once earlier calls consumed it), its number, time code and kind.
  int64_t m_nFrameStart = 0;
  uint16_t m_nFrameNumber = 0;
  uint8_t m_nFirstTimeCode = 0;
  uint8_t m_nFirstKind = 0;
  // What the last call gave up of its input.
  int64_t m_nLastConsumed = 0;
  // Frame rate from the time codes of the frames' first packets.
  bool m_bHavePreviousCode = false;
  uint8_t m_nPreviousCode = 0;
  uint32_t m_nRateFrames = 0;
  uint32_t m_nRateSteps = 0;
  uint32_t m_nRate = 0;
};

}  // namespace Quenor::Zolmar
