#include "StreamAnalzyer/RTP/RTPAudioContainer.h"

#include <utility>

#include "ESParse/AudioFrameReader.h"

namespace Quenor::Zolmar {

namespace {

// One AU-header section (its 16-bit length and one 16-bit AU header) in
// front of the AAC access unit; the MPEG audio payload header is as long.
constexpr uint32_t kAudioPayloadHeader = 4;
constexpr uint32_t kAdtsHeaderBytes = 7;
constexpr uint32_t kAacLowComplexity = 2;

// A rate the ADTS table does not hold is written as 8000 Hz.
uint32_t SamplingIndex(uint32_t rate) {
  const int32_t index = GetAdtsSamplingIndex(rate);
  return index >= 0 ? static_cast<uint32_t>(index) : 11;
}

}  // namespace

bool CRTPAudioContainer::IsSupported(uint32_t encodeType) {
  return (encodeType >= 7 && encodeType <= 16) || encodeType == 22 || (encodeType >= 25 && encodeType <= 33) ||
         encodeType == 48;
}

bool CRTPAudioContainer::InputData(const uint8_t* packet, uint32_t length, uint32_t /*kind*/) {
  if (!BeginPacket(packet, length)) return false;
  const uint8_t* payload = Payload();
  const uint32_t payloadLength = PayloadLength();
  if (m_nEncodeType == ENCODE_TYPE_AAC) {
    AppendAAC(payload, payloadLength);
  } else if (m_nEncodeType == ENCODE_TYPE_MPEG_AUDIO) {
    if (payloadLength > kAudioPayloadHeader) Append(payload + kAudioPayloadHeader, payloadLength - kAudioPayloadHeader);
  } else {
    Append(payload, payloadLength);
  }
  return true;
}

void CRTPAudioContainer::AppendAAC(const uint8_t* payload, uint32_t length) {
  // A packet with no access unit behind its AU headers makes no frame.
  if (length <= kAudioPayloadHeader) return;
  const uint32_t auLength = length - kAudioPayloadHeader;
  const uint32_t config = (kAacLowComplexity << 11) | (SamplingIndex(m_nSampleRate) << 7) | ((GetChannels() & 15) << 3);
  const uint8_t configBytes[2] = {static_cast<uint8_t>(config >> 8), static_cast<uint8_t>(config)};
  uint8_t adts[kAdtsHeaderBytes];
  BuildADTSHeader(configBytes, 2, auLength, adts);
  Append(adts, kAdtsHeaderBytes);
  Append(payload + kAudioPayloadHeader, auLength);
}

uint32_t CRTPAudioContainer::NextTime(const FrameInfo& frame, uint32_t sampleRate) {
  const bool newSource = TakeNewSource();
  if (sampleRate == 0 || m_nFramesReported == 0) {
    ResetClock();
    return 0;
  }
  uint32_t clockRate = m_bAudioClock ? RTP_VIDEO_CLOCK : sampleRate;
  if (newSource) return AdvanceClock(0, clockRate);
  uint32_t delta = m_nRtpTimestamp - m_nLastReportedRtp;
  if (m_nRtpTimestamp < m_nLastReportedRtp) --delta;
  const uint32_t step = m_nFrameCounter - m_nLastFrameNumber;
  if (step == 1 || step == 2) {
    // A step longer than the frame plays: the sender stamps its audio with
    // the 90 kHz video clock.
    if (static_cast<double>(uint64_t{delta} * 1000 / sampleRate) > GetAudioFrameDuration(&frame)) {
      m_bAudioClock = true;
      clockRate = RTP_VIDEO_CLOCK;
    } else {
      clockRate = sampleRate;
    }
  }
  return AdvanceClock(delta, clockRate);
}

bool CRTPAudioContainer::BuildAudioFrame(uint32_t sampleRate, uint32_t channels) {
  // A packet whose bytes found no room makes no frame, and the next one
  // starts a new frame.
  if (!HasFrame()) {
    NextFrame();
    return false;
  }
  // Also a packet that carried no audio (an empty AU section, say) makes
  // no frame.
  if (FrameLength() == 0) return false;
  ++m_nFrameCounter;
  if (TakeLoss()) {
    NextFrame();
    return true;
  }
  FrameInfo frame = GatheredFrame(FRAME_TYPE_AUDIO);
  frame.encodetype = m_nEncodeType;
  frame.channels = channels;
  frame.samplespersec = sampleRate;
  frame.matotalchannels = static_cast<uint8_t>(m_nChannelCount);
  frame.macurchannel = static_cast<uint8_t>(m_nChannelId);
  frame.frameseq = m_nFrameCounter;
  if (m_nEncodeType == ENCODE_TYPE_PCM16) {
    // Half a sample: the rest comes with the next packet.
    if ((FrameLength() & 1) != 0) return false;
    uint8_t* samples = FrameData();
    for (uint32_t i = 0; i + 1 < FrameLength(); i += 2) std::swap(samples[i], samples[i + 1]);
  }
  frame.timestamp = NextTime(frame, sampleRate);
  ReportFrame(&frame);
  return true;
}

}  // namespace Quenor::Zolmar
