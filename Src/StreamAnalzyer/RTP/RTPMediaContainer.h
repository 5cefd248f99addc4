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
// Ticks per second of the RTP clock of video (and of audio some senders
// stamp with it).
constexpr uint32_t RTP_VIDEO_CLOCK = 90000;

class CRTPMediaContainer {
 public:
  // perPacket: every packet is a frame of its own (audio).
  explicit CRTPMediaContainer(bool perPacket) : m_bPerPacket(perPacket) {}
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

  // Whether the packet (at least the fixed header) comes from the source
  // the container follows. Two senders on one payload type would otherwise
  // be joined into corrupt frames, so another source is refused until the
  // followed one has gone quiet for kQuietPackets packets of the other;
  // then the other is followed from its next frame start, and this packet
  // is that start when true comes back for a new source.
  bool FollowSource(const uint8_t* packet);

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
  static constexpr uint32_t kQuietPackets = 100;

 protected:
  // Header check, sequence bookkeeping and the start of a new frame buffer;
  // false when the packet is refused (the frame buffer is then dropped).
  bool BeginPacket(const uint8_t* packet, uint32_t length);
  // Appends to the frame being gathered. A frame that would outgrow
  // kMaxFrameBytes, or for which memory runs out, is given up up to its
  // end: the rest of its packets go nowhere.
  void Append(const uint8_t* data, uint32_t length);
  void AppendStartCode();
  void DropFrame();
  bool HasFrame() const { return m_bHasFrame; }
  uint8_t* FrameData() const { return m_Frame.GetData(); }
  uint32_t FrameLength() const { return m_Frame.GetUsed(); }
  // The record of the frame gathered so far, of the given frame type: its
  // bytes are both the frame and its body.
  FrameInfo GatheredFrame(uint32_t frametype) const;
  // Hands the frame to the sink and notes it as the last one reported;
  // the next packet starts a new frame.
  void ReportFrame(FrameInfo* frame);
  // Ends a reported, discarded or given-up frame: the next packet starts a
  // new one.
  void NextFrame() { m_bNewFrame = true; }
  // Consumes the loss flag when discarding is on: true when the frame
  // must be dropped.
  bool TakeLoss();
  const uint8_t* Payload() const { return m_pPayload; }
  uint32_t PayloadLength() const { return m_nPayloadLength; }
  // The frame being gathered holds a picture slice; it holds none again
  // once it is dropped or a new one begins.
  void MarkSlice() { m_bSlice = true; }
  bool HasSlice() const { return m_bSlice; }

  // Milliseconds since the first reported frame after a step of delta
  // ticks of a clock of rate ticks per second. The ticks are summed in 64
  // bits and converted once, so no rounding piles up along the stream; a
  // change of rate starts counting from the last time reported.
  uint32_t AdvanceClock(int64_t delta, uint32_t rate);
  void ResetClock();
  // True once for the first frame of a newly followed source: its RTP clock
  // has nothing in common with the one before, so that frame carries on
  // from the last time reported.
  bool TakeNewSource();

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

 private:
  void FollowNewSource(uint32_t ssrc);

  const bool m_bPerPacket;
  CDynBuffer m_Frame;
  bool m_bHasFrame = false;
  bool m_bNewFrame = true;
  bool m_bSlice = false;
  bool m_bLoss = false;
  uint32_t m_nLastSequence = 0;
  const uint8_t* m_pPayload = nullptr;
  uint32_t m_nPayloadLength = 0;

  // The source followed, and the other one that may take over from it.
  bool m_bFollowing = false;
  bool m_bNewSource = false;
  uint32_t m_nSsrc = 0;
  uint32_t m_nOtherSsrc = 0;
  uint32_t m_nOtherPackets = 0;
  bool m_bOtherAtFrameEnd = false;

  // The stream clock: ticks since the first reported frame, and the time
  // and tick count from which the current rate counts.
  uint64_t m_nTicks = 0;
  uint64_t m_nBaseTicks = 0;
  uint32_t m_nBaseMs = 0;
  uint32_t m_nMs = 0;
  uint32_t m_nClockRate = 0;
};

}  // namespace Quenor::Zolmar
