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

uint32_t SamplingIndex(uint32_t rate) {
  switch (rate) {
    case 48000: return 3;
    case 44100: return 4;
    case 32000: return 5;
    case 22050: return 7;
    case 16000: return 8;
    case 11025: return 10;
    default: return 11;
  }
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
  if (sampleRate == 0) {
    m_nTime = 0;
    return 0;
  }
  if (m_nFramesReported == 0) {
    m_nTime = 0;
    return 0;
  }
  uint32_t delta = m_nRtpTimestamp - m_nLastReportedRtp;
  if (m_nRtpTimestamp < m_nLastReportedRtp) --delta;
  // In 64 bits: a gap of a minute of 48 kHz ticks overflows 32.
  const auto byVideoClock = static_cast<uint32_t>(uint64_t{delta} * 1000 / 90000);
  const auto bySampleRate = static_cast<uint32_t>(uint64_t{delta} * 1000 / sampleRate);
  const uint32_t step = m_nFrameCounter - m_nLastFrameNumber;
  if (step == 1 || step == 2) {
    if (bySampleRate > GetAudioFrameDuration(&frame)) {
      m_bAudioClock = true;
      m_nTime += byVideoClock;
    } else {
      m_nTime += bySampleRate;
    }
  } else {
    m_nTime += m_bAudioClock ? byVideoClock : bySampleRate;
  }
  return m_nTime;
}

bool CRTPAudioContainer::BuildAudioFrame(uint32_t sampleRate, uint32_t channels) {
  // Also a packet that carried no audio (an empty AU section, say) makes
  // no frame.
  if (!HasFrame() || FrameLength() == 0) return false;
  ++m_nFrameCounter;
  if (TakeLoss()) {
    NextFrame();
    return true;
  }
  FrameInfo frame{};
  frame.frametype = FRAME_TYPE_AUDIO;
  frame.streamtype = STREAM_TYPE_RTP;
  frame.framebody = frame.framedata = FrameData();
  frame.framebodylen = frame.framedatalen = FrameLength();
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
  if (m_pSink != nullptr) {
    m_pSink->OnFrame(&frame, nullptr);
    ++m_nFramesReported;
    m_nLastReportedRtp = m_nRtpTimestamp;
    m_nLastFrameNumber = frame.frameseq;
  }
  NextFrame();
  return true;
}

}  // namespace Quenor::Zolmar
