// The depacketiser behind one medium of an RTP stream: checks each packet's
// RTP header, strips the codec's payload format and gathers the elementary
// bytes of one frame until the stream parser asks for the frame.
#pragma once

#include <cstdint>

#include "DynBuffer.h"
#include "FrameInfo.h"
#include "ParserInterface.h"

namespace Quenor::Zolmar {

constexpr uint32_t RTP_KIND_VIDEO = 1;
constexpr uint32_t RTP_KIND_AUDIO = 2;

class CRTPMediaContainer {
 public:
  CRTPMediaContainer() = default;
  virtual ~CRTPMediaContainer() = default;
  CRTPMediaContainer(const CRTPMediaContainer&) = delete;
  CRTPMediaContainer& operator=(const CRTPMediaContainer&) = delete;

  // One whole RTP packet of the medium (kind RTP_KIND_VIDEO or _AUDIO).
  // false when the packet was refused; the frame being gathered is then
  // dropped.
  virtual bool InputData(const uint8_t* packet, uint32_t length, uint32_t kind) = 0;
  virtual bool BuildAudioFrame(uint32_t sampleRate, uint32_t channels) = 0;
  virtual bool BuildVideoFrame() = 0;
  virtual void SetChannels(uint32_t /*channels*/) {}
  virtual uint32_t GetChannels() { return 0; }

  void SetSink(IFrameCallBack* sink) { m_pSink = sink; }
  void SetSampleRate(uint32_t rate) { m_nSampleRate = rate; }
  void SetChannelCount(uint32_t count) { m_nChannelCount = count; }
  void SetChannelId(uint32_t id) { m_nChannelId = id; }
  void SetDiscardFlag(bool discard) { m_bDiscard = discard; }
  void SetScanMode(uint32_t value) { m_nScanMode = value; }
  void SetFallbackRate(uint32_t rate) { m_nFallbackRate = rate; }
  uint32_t GetChannelCount() const { return m_nChannelCount; }
  uint32_t GetChannelId() const { return m_nChannelId; }
  bool GetDiscardFlag() const { return m_bDiscard; }
  uint32_t GetScanMode() const { return m_nScanMode; }
  uint32_t GetFallbackRate() const { return m_nFallbackRate; }

  // A frame larger than this is never going to end well: a stream whose
  // marker never comes is cut here instead of growing without bound.
  static constexpr uint32_t kMaxFrameBytes = 16u << 20;

 protected:
  // Header check, sequence bookkeeping and the start of a new frame buffer;
  // false when the packet is refused (the frame buffer is then dropped).
  bool BeginPacket(const uint8_t* packet, uint32_t length);
  // Appends to the frame being gathered; gives the frame up when it would
  // outgrow kMaxFrameBytes or memory runs out.
  void Append(const uint8_t* data, uint32_t length);
  void AppendStartCode();
  void DropFrame();
  bool HasFrame() const { return m_bHasFrame; }
  uint8_t* FrameData() const { return m_Frame.GetData(); }
  uint32_t FrameLength() const { return m_Frame.GetUsed(); }
  // Ends a reported or discarded frame: the next packet starts a new one.
  void NextFrame() { m_bNewFrame = true; }
  // Consumes the loss flag when discarding is on: true when the frame
  // must be dropped.
  bool TakeLoss();
  const uint8_t* Payload() const { return m_pPayload; }
  uint32_t PayloadLength() const { return m_nPayloadLength; }

  IFrameCallBack* m_pSink = nullptr;
  uint32_t m_nSampleRate = 0;
  uint32_t m_nChannelCount = 0;
  uint32_t m_nChannelId = 0;
  uint32_t m_nScanMode = 0;
  uint32_t m_nFallbackRate = 0;
  bool m_bDiscard = false;

  uint32_t m_nFramesReported = 0;
  uint32_t m_nFrameCounter = 0;
  // RTP time stamp of the packet just taken, and of the last frame reported.
  uint32_t m_nRtpTimestamp = 0;
  uint32_t m_nLastReportedRtp = 0;
  uint32_t m_nLastFrameNumber = 0;
  uint32_t m_nTime = 0;  // ms

 private:
  CDynBuffer m_Frame;
  bool m_bHasFrame = false;
  bool m_bNewFrame = true;
  bool m_bLoss = false;
  uint32_t m_nLastSequence = 0;
  const uint8_t* m_pPayload = nullptr;
  uint32_t m_nPayloadLength = 0;
};

}  // namespace Quenor::Zolmar
