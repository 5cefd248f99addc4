/*
 * Routes each RTP packet to the video or audio container by its payload type; that container
 * gathers the bytes and reports the frames. SetParam stores the host's settings, and setting an
 * encode type is what creates a container, which Configure then fills with the values set so far.
 * ParseData frees the containers replaced since the last call, checks the header and hands over to
 * ParseVideo or ParseAudio, which pass on the sink before feeding the packet.
 */
#include "StreamAnalzyer/RTP/RTPStream.h"

#include <cstring>
#include <new>
#include <utility>

#include "ErrorCode.h"
#include "LogicData.h"

namespace Quenor::Zolmar {

namespace {

constexpr uint32_t kRtpHeader = 12;

bool Is(const char* key, const char* name) { return std::strcmp(key, name) == 0; }

}  // namespace

// Retired containers are left out: they only keep old frame bytes alive and take no more settings.
template <class Fn>
void CRTPStream::ForEachContainer(Fn fn) {
  if (m_pVideo != nullptr) fn(*m_pVideo);
  if (m_pAudio != nullptr) fn(*m_pAudio);
}

// Both containers are handed the same shared values, so either can answer; the result is null
// while neither exists.
CRTPMediaContainer* CRTPStream::SharedKeyContainer() const {
  if (m_pVideo != nullptr) return m_pVideo.get();
  return m_pAudio.get();
}

// Takes the base type, so an audio container is also given the scan mode and fallback rate, which
// SetParam later updates on video alone.
void CRTPStream::Configure(CRTPMediaContainer& container) const {
  container.SetChannelCount(m_nChannelCount);
  container.SetChannelId(m_nChannelId);
  container.SetDiscardFlag(m_bDiscard);
  container.SetScanMode(m_nScanMode);
  container.SetFallbackRate(m_nFallbackRate);
}

template <class Container>
void CRTPStream::ChangeEncodeType(std::unique_ptr<Container>& current, std::unique_ptr<Container>& retired,
                                  uint32_t& encodeType, uint32_t value) {
  // The same type again keeps the container and what it gathered; one
  // that could not be made is tried again.
  const bool changed = value != encodeType || (current == nullptr && Container::IsSupported(value));
  // Stored even when no container supports it: GetParam then returns the new number, the old
  // container is still retired, and packets of that medium are refused until a supported type is
  // set.
  encodeType = value;
  if (!changed) return;
  // One made since the last packet has never been given one, so nothing
  // points into it.
  if (retired == nullptr) {
    // Only the first change since the last packet gets here with a container that may have
    // reported frames. With types A, B, C set in a row, A is retired, B is destroyed unused and C
    // becomes current.
    retired = std::move(current);
  } else {
    current.reset();
  }
  if (Container::IsSupported(value)) current.reset(new (std::nothrow) Container(value));
  if (current != nullptr) Configure(*current);
}

int CRTPStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  // The frames the host was given before this packet are gone now.
  m_pRetiredVideo.reset();
  m_pRetiredAudio.reset();
  // Comes after the two resets, so a call with null or short input also ends the life of frames
  // reported earlier.
  if (input == nullptr || input->GetSize() < kRtpHeader) return ZM_ERR_NULL_PARAMETER;
  m_pCallBack = sink;
  const uint32_t size = input->GetSize();
  const uint8_t* packet = input->GetData(0, static_cast<int32_t>(size));
  // The top two bits of the first byte are the RTP version: 0x80 >> 6 gives 2, the one version
  // accepted.
  if (packet == nullptr || (packet[0] >> 6) != 2) return ZM_ERR_NULL_PARAMETER;
  // The top bit of this byte is the marker, not part of the type: 0xE0 is type 96 with the marker
  // set.
  const uint32_t payloadType = packet[1] & 0x7F;
  if (payloadType != m_nPayloadType && payloadType != m_nAudioPayloadType) return ZM_ERR_NULL_PARAMETER;
  // Payload type 0 is G.711 mu-law by the static assignment, so it is audio
  // whatever the video payload type says.
  if (payloadType != 0 && payloadType == m_nPayloadType) return ParseVideo(packet, size, sink);
  return ParseAudio(packet, size, sink);
}

int CRTPStream::ParseVideo(const uint8_t* packet, uint32_t size, IFrameCallBack* sink) {
  if (m_pVideo == nullptr || !m_pVideo->FollowSource(packet)) return ZM_ERR_NULL_PARAMETER;
  m_pVideo->SetSink(sink);
  if (!m_pVideo->InputData(packet, size, RTP_KIND_VIDEO)) return ZM_ERR_NULL_PARAMETER;
  // The marker bit closes a picture. The result of the build is not passed on, since the packet
  // itself was accepted even if no frame comes of it.
  if ((packet[1] & 0x80) != 0) m_pVideo->BuildVideoFrame();
  return ZM_OK;
}

int CRTPStream::ParseAudio(const uint8_t* packet, uint32_t size, IFrameCallBack* sink) {
  if (m_pAudio == nullptr || !m_pAudio->FollowSource(packet)) return ZM_ERR_NULL_PARAMETER;
  m_pAudio->SetSink(sink);
  // Rate and channels are handed over with every packet, so SetParam only has to store them and
  // Configure leaves them out.
  m_pAudio->SetSampleRate(m_nAudioSample);
  m_pAudio->SetChannels(m_nAudioChannels);
  if (!m_pAudio->InputData(packet, size, RTP_KIND_AUDIO)) return ZM_ERR_NULL_PARAMETER;
  m_pAudio->BuildAudioFrame(m_nAudioSample, m_nAudioChannels);
  return ZM_OK;
}

// Answers true for unknown and null keys too, so the result does not tell the host whether a key
// was understood.
bool CRTPStream::SetParam(const char* key, int64_t value) {
  if (key == nullptr) return true;
  const auto v = static_cast<uint32_t>(value);
  if (Is(key, "rtp_encode_type")) {
    ChangeEncodeType(m_pVideo, m_pRetiredVideo, m_nEncodeType, v);
  } else if (Is(key, "rtp_audio_encode_type")) {
    ChangeEncodeType(m_pAudio, m_pRetiredAudio, m_nAudioEncodeType, v);
  } else if (Is(key, "rtp_payload_type")) {
    m_nPayloadType = v;
  } else if (Is(key, "rtp_audio_payload_type")) {
    m_nAudioPayloadType = v;
  } else if (Is(key, "rtp_audio_sample")) {
    m_nAudioSample = v;
  } else if (Is(key, "rtp_audio_channels")) {
    m_nAudioChannels = v;
  } else if (Is(key, "rtp_channel_count")) {
    m_nChannelCount = v;
    ForEachContainer([v](CRTPMediaContainer& c) { c.SetChannelCount(v); });
  } else if (Is(key, "rtp_channel_id")) {
    m_nChannelId = v;
    ForEachContainer([v](CRTPMediaContainer& c) { c.SetChannelId(v); });
  } else if (Is(key, "rtp_discard_flag")) {
    // Tests the full 64-bit value, not the truncated v: 0x100000000 sets the flag although v would
    // be 0.
    m_bDiscard = value != 0;
    ForEachContainer([value](CRTPMediaContainer& c) { c.SetDiscardFlag(value != 0); });
  } else if (Is(key, "rtp_deinter_lace")) {
    m_nScanMode = v;
    if (m_pVideo != nullptr) m_pVideo->SetScanMode(v);
  } else if (Is(key, "rtp_frame_rate")) {
    m_nFallbackRate = v;
    if (m_pVideo != nullptr) m_pVideo->SetFallbackRate(v);
  }
  return true;
}

// Container keys are read from the live container, not from the stored copies. Without one, *value
// stays as the caller left it, even if the host has set that key, so callers should preset it.
bool CRTPStream::GetParam(const char* key, int64_t* value) {
  if (key == nullptr || value == nullptr) return true;
  const CRTPMediaContainer* shared = SharedKeyContainer();
  if (Is(key, "rtp_encode_type")) {
    *value = m_nEncodeType;
  } else if (Is(key, "rtp_audio_encode_type")) {
    *value = m_nAudioEncodeType;
  } else if (Is(key, "rtp_payload_type")) {
    *value = m_nPayloadType;
  } else if (Is(key, "rtp_audio_payload_type")) {
    *value = m_nAudioPayloadType;
  } else if (Is(key, "rtp_audio_sample")) {
    *value = m_nAudioSample;
  } else if (Is(key, "rtp_audio_channels")) {
    *value = m_nAudioChannels;
  } else if (Is(key, "rtp_channel_count")) {
    if (shared != nullptr) *value = shared->GetChannelCount();
  } else if (Is(key, "rtp_channel_id")) {
    if (shared != nullptr) *value = shared->GetChannelId();
  } else if (Is(key, "rtp_discard_flag")) {
    if (shared != nullptr) *value = shared->GetDiscardFlag() ? 1 : 0;
  } else if (Is(key, "rtp_deinter_lace")) {
    if (m_pVideo != nullptr) *value = m_pVideo->GetScanMode();
  } else if (Is(key, "rtp_frame_rate")) {
    if (m_pVideo != nullptr) *value = m_pVideo->GetFallbackRate();
  }
  return true;
}

}  // namespace Quenor::Zolmar
