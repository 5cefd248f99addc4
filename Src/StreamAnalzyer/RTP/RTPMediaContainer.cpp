#include "StreamAnalzyer/RTP/RTPMediaContainer.h"

#include "BoundedReader.h"

namespace Quenor::Zolmar {

namespace {

constexpr uint32_t kFixedHeader = 12;
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

}  // namespace

bool CRTPMediaContainer::FollowSource(const uint8_t* packet) {
  const uint32_t ssrc = LoadBE32(packet + 8);
  if (!m_bFollowing || ssrc == m_nSsrc) {
    m_nOtherPackets = 0;  // the followed source is still there
    return true;
  }
  if (ssrc != m_nOtherSsrc) {
    m_nOtherSsrc = ssrc;
    m_nOtherPackets = 0;
    m_bOtherAtFrameEnd = false;
  }
  if (m_nOtherPackets >= kQuietPackets && (m_bPerPacket || m_bOtherAtFrameEnd)) {
    FollowNewSource(ssrc);
    return true;
  }
  if (m_nOtherPackets < kQuietPackets) ++m_nOtherPackets;
  m_bOtherAtFrameEnd = (packet[1] & 0x80) != 0;
  return false;
}

void CRTPMediaContainer::FollowNewSource(uint32_t ssrc) {
  // What the old source left unfinished never ends now, and its sequence
  // numbers say nothing about the new one's.
  DropFrame();
  m_nSsrc = ssrc;
  m_nOtherSsrc = 0;
  m_nOtherPackets = 0;
  m_nLastSequence = 0;
  m_bLoss = false;
  m_bNewSource = true;
}

// Each container serves one medium, so it keeps one set of sequence and
// time-stamp fields, not one per kind.
bool CRTPMediaContainer::BeginPacket(const uint8_t* packet, uint32_t length) {
  if (packet == nullptr || length < kFixedHeader || (packet[0] >> 6) != 2) {
    DropFrame();
    return false;
  }
  // The extension header follows the CSRC list, and every length the
  // header names must lie inside the packet.
  int64_t offset = kFixedHeader + 4 * int64_t{packet[0] & 0x0F};
  if ((packet[0] & 0x10) != 0) {
    if (offset + 4 > length) {
      DropFrame();
      return false;
    }
    offset += 4 * ((int64_t{packet[offset + 2]} << 8) | packet[offset + 3]) + 4;
  }
  const int64_t padding = (packet[0] & 0x20) != 0 ? packet[length - 1] : 0;
  const int64_t payloadLength = int64_t{length} - padding - offset;
  if (payloadLength < 1) {
    DropFrame();
    return false;
  }
  m_pPayload = packet + offset;
  m_nPayloadLength = static_cast<uint32_t>(payloadLength);
  if (!m_bFollowing) {
    m_bFollowing = true;
    m_nSsrc = LoadBE32(packet + 8);
  }

  const uint32_t previous = m_nLastSequence;
  m_nRtpTimestamp = LoadBE32(packet + 4);
  m_nLastSequence = (uint32_t{packet[2]} << 8) | packet[3];
  if (m_bDiscard && previous != 0 && m_nLastSequence != ((previous + 1) & 0xFFFF)) m_bLoss = true;

  if (m_bNewFrame) {
    m_Frame.Reset();
    m_bHasFrame = true;
    m_bNewFrame = false;
    m_bSlice = false;
  }
  return true;
}

void CRTPMediaContainer::Append(const uint8_t* data, uint32_t length) {
  if (!m_bHasFrame || length == 0) return;
  if (uint64_t{m_Frame.GetUsed()} + length <= kMaxFrameBytes && m_Frame.Append(data, length, false) == 0) return;
  // Its end would start a frame of its own out of the middle of a picture.
  DropFrame();
  m_bNewFrame = false;
}

void CRTPMediaContainer::AppendStartCode() { Append(kStartCode, sizeof kStartCode); }

void CRTPMediaContainer::DropFrame() {
  m_Frame.Reset();
  m_bHasFrame = false;
  m_bNewFrame = true;
  m_bSlice = false;
}

FrameInfo CRTPMediaContainer::GatheredFrame(uint32_t frametype) const {
  FrameInfo frame{};
  frame.frametype = frametype;
  frame.streamtype = STREAM_TYPE_RTP;
  frame.framebody = frame.framedata = FrameData();
  frame.framebodylen = frame.framedatalen = FrameLength();
  return frame;
}

void CRTPMediaContainer::ReportFrame(FrameInfo* frame) {
  if (m_pSink != nullptr) {
    m_pSink->OnFrame(frame, nullptr);
    ++m_nFramesReported;
    m_nLastReportedRtp = m_nRtpTimestamp;
    m_nLastFrameNumber = frame->frameseq;
  }
  NextFrame();
}

bool CRTPMediaContainer::TakeLoss() {
  if (!m_bDiscard || !m_bLoss) return false;
  m_bLoss = false;
  return true;
}

bool CRTPMediaContainer::TakeNewSource() {
  const bool fresh = m_bNewSource;
  m_bNewSource = false;
  return fresh;
}

uint32_t CRTPMediaContainer::AdvanceClock(int64_t delta, uint32_t rate) {
  // Tick counts wrap rather than overflow on a hostile run of jumps; the
  // reported time is 32 bits of milliseconds, so only its low bits count.
  m_nTicks += static_cast<uint64_t>(delta);
  if (rate != m_nClockRate) {
    m_nBaseMs = m_nMs;
    m_nBaseTicks = m_nTicks - static_cast<uint64_t>(delta);
    m_nClockRate = rate;
  }
  const auto elapsed = static_cast<int64_t>(m_nTicks - m_nBaseTicks);
  const int64_t seconds = elapsed / rate;
  const int64_t rest = elapsed % rate * 1000 / rate;
  m_nMs = m_nBaseMs + static_cast<uint32_t>(static_cast<uint64_t>(seconds) * 1000u + static_cast<uint64_t>(rest));
  return m_nMs;
}

void CRTPMediaContainer::ResetClock() {
  m_nTicks = m_nBaseTicks = 0;
  m_nBaseMs = m_nMs = 0;
  m_nClockRate = 0;
}

}  // namespace Quenor::Zolmar
