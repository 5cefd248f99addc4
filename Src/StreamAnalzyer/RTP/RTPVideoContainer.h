// Video over RTP: H.264 (single NAL units, STAP-A and FU-A), H.265 (single NAL
// units and fragmentation units) and MPEG-2 video, gathered as an Annex B
// byte stream up to the packet with the marker bit.
#pragma once

#include <cstdint>
#include <memory>

#include "ESParse/ESParser.h"
#include "StreamAnalzyer/RTP/RTPMediaContainer.h"
#include "Tools/FrameRateEstimator.h"

namespace Quenor::Zolmar {

class CRTPVideoContainer : public CRTPMediaContainer {
 public:
  explicit CRTPVideoContainer(uint32_t encodeType) : CRTPMediaContainer(false), m_nEncodeType(encodeType) {}

  // Encode types a video container is made for.
  static bool IsSupported(uint32_t encodeType);

  bool InputData(const uint8_t* packet, uint32_t length, uint32_t kind) override;
  bool BuildAudioFrame(uint32_t /*sampleRate*/, uint32_t /*channels*/) override { return true; }
  bool BuildVideoFrame() override;

 private:
  bool IsH264() const;
  void AppendH264(const uint8_t* payload, uint32_t length);
  void AppendH264Nal(const uint8_t* nal, uint32_t length);
  // Single-time aggregation packet: every NAL unit in it, in order.
  void AppendStapA(const uint8_t* payload, uint32_t length);
  void AppendH265(const uint8_t* payload, uint32_t length);
  void AppendMPEG2(const uint8_t* payload, uint32_t length);
  bool MakeParser();
  uint32_t NextTime();

  std::unique_ptr<CESParser> m_pParser;
  uint32_t m_nEncodeType;
  CFrameRateEstimator m_RateEstimator;
};

}  // namespace Quenor::Zolmar
