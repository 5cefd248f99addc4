#include "StreamAnalzyer/RTP/RTPMediaContainer.h"

namespace Quenor::Zolmar {

namespace {

constexpr uint32_t kFixedHeader = 12;
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

}  // namespace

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

  const uint32_t previous = m_nLastSequence;
  m_nRtpTimestamp = (uint32_t{packet[4]} << 24) | (uint32_t{packet[5]} << 16) | (uint32_t{packet[6]} << 8) | packet[7];
  m_nLastSequence = (uint32_t{packet[2]} << 8) | packet[3];
  if (m_bDiscard && previous != 0 && m_nLastSequence != ((previous + 1) & 0xFFFF)) m_bLoss = true;

  if (m_bNewFrame) {
    m_Frame.Reset();
    m_bHasFrame = true;
    m_bNewFrame = false;
  }
  return true;
}

void CRTPMediaContainer::Append(const uint8_t* data, uint32_t length) {
  if (!m_bHasFrame || length == 0) return;
  if (uint64_t{m_Frame.GetUsed()} + length > kMaxFrameBytes || m_Frame.Append(data, length, false) != 0) DropFrame();
}

void CRTPMediaContainer::AppendStartCode() { Append(kStartCode, sizeof kStartCode); }

void CRTPMediaContainer::DropFrame() {
  m_Frame.Reset();
  m_bHasFrame = false;
  m_bNewFrame = true;
}

bool CRTPMediaContainer::TakeLoss() {
  if (!m_bDiscard || !m_bLoss) return false;
  m_bLoss = false;
  return true;
}

}  // namespace Quenor::Zolmar
