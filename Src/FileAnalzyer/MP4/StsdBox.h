// The first sample description of a track: codec (as an encode type),
// picture size or audio parameters, and the codec configuration in the
// form it is put in front of key frames (parameter sets with start codes,
// or the decoder-specific info of an esds box).
#pragma once

#include <cstdint>
#include <vector>

#include "BoundedReader.h"

namespace Quenor::Zolmar {

// What GetESDSInfo found.
struct ESDSInfo {
  uint32_t length;      // of the decoder-specific info
  const uint8_t* info;  // into the codec configuration
  uint8_t objectType;
};

class CStsdBox {
 public:
  CStsdBox();
  ~CStsdBox() = default;
  CStsdBox(const CStsdBox&) = delete;
  CStsdBox& operator=(const CStsdBox&) = delete;

  // trackKind: 0 video, 1 audio; any other kind reads nothing.
  uint32_t Parse(const uint8_t* box, uint32_t available, int32_t trackKind);

  // The esds box at box, read no further than limit bytes; 0 with the
  // decoder-specific info appended to the codec configuration, -1 when the
  // descriptors are not those of a decoder configuration.
  int32_t GetESDSInfo(const uint8_t* box, ESDSInfo* out, uint32_t limit);
  // The parameter sets of an avcC or hvcC box of len bytes, in start-code
  // form, as the codec configuration; -1 for a box too short to hold one.
  int32_t GetAVCCInfo(const uint8_t* box, uint32_t len);
  int32_t GetHVCCInfo(const uint8_t* box, uint32_t len);

  uint32_t GetEncodeType() const { return m_nEncodeType; }
  int32_t GetTrackKind() const { return m_nTrackKind; }
  uint32_t GetWidth() const { return m_nWidth; }
  uint32_t GetHeight() const { return m_nHeight; }
  uint32_t GetSampleRate() const { return m_nSampleRate; }
  uint32_t GetBitsPerSample() const { return m_nBitsPerSample; }
  uint32_t GetChannels() const { return m_nChannels; }
  const uint8_t* GetCodecData() const { return m_codec.empty() ? nullptr : m_codec.data(); }
  uint32_t GetCodecLen() const { return static_cast<uint32_t>(m_codec.size()); }

 private:
  void GetHideInfo(const uint8_t* codecBoxes, uint32_t len);
  // count NAL units, each behind its 16-bit length, in start-code form;
  // false (logged) when one runs past the box.
  bool AppendNals(CBoundedReader* reader, uint32_t count, const char* lost);

  uint32_t m_nEncodeType = 0;
  int32_t m_nTrackKind = -1;
  uint32_t m_nWidth = 0;
  uint32_t m_nHeight = 0;
  uint32_t m_nSampleRate = 0;
  uint32_t m_nBitsPerSample = 0;
  uint32_t m_nChannels = 0;
  std::vector<uint8_t> m_codec;
};

}  // namespace Quenor::Zolmar
