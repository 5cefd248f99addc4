// Audio over RTP: one frame per packet. AAC access units get an ADTS header,
// MPEG audio loses its 4-byte payload header, 16-bit PCM is turned into
// little-endian samples; any other codec is passed on as carried.
#pragma once

#include <cstdint>

#include "StreamAnalzyer/RTP/RTPMediaContainer.h"

namespace Quenor::Zolmar {

class CRTPAudioContainer : public CRTPMediaContainer {
 public:
  explicit CRTPAudioContainer(uint32_t encodeType) : CRTPMediaContainer(true), m_nEncodeType(encodeType) {}

  // Encode types an audio container is made for.
  static bool IsSupported(uint32_t encodeType);

  bool InputData(const uint8_t* packet, uint32_t length, uint32_t kind) override;
  bool BuildAudioFrame(uint32_t sampleRate, uint32_t channels) override;
  bool BuildVideoFrame() override { return true; }
  void SetChannels(uint32_t channels) override { m_nChannels = channels; }
  uint32_t GetChannels() override { return m_nChannels; }

 private:
  void AppendAAC(const uint8_t* payload, uint32_t length);
  uint32_t NextTime(const FrameInfo& frame, uint32_t sampleRate);

  uint32_t m_nEncodeType;
  uint32_t m_nChannels = 0;
  bool m_bAudioClock = false;
};

}  // namespace Quenor::Zolmar
