// The ASF header object: the file properties, and the video and audio
// stream properties the ASF file parser turns into frame records. Every
// multi-byte field of ASF is little-endian; objects are told apart by the
// 16 stored bytes of their GUID.
#pragma once

#include <cstdint>
#include <vector>

namespace Quenor::Zolmar {

class CFileReader;
struct FrameInfo;

using ASFGuid = uint8_t[16];

extern const ASFGuid kASFHeaderObject;
extern const ASFGuid kASFDataObject;
extern const ASFGuid kASFFilePropertiesObject;
extern const ASFGuid kASFStreamPropertiesObject;
extern const ASFGuid kASFVideoMedia;
extern const ASFGuid kASFAudioMedia;

// Every object begins with its GUID and its 64-bit size; the size counts
// these 24 bytes.
constexpr uint32_t kASFObjectHeaderSize = 24;
constexpr uint32_t kASFHeaderObjectHeaderSize = 30;
constexpr uint32_t kASFFilePropertiesSize = 104;
constexpr uint32_t kASFVideoInfoSize = 51;

// The encode type of a video stream's BITMAPINFOHEADER compression FourCC
// (its letters compared in upper case); 0 for one without.
uint32_t FourCCToEncodeType(uint32_t fourcc);

struct ASFHeaderInfo {
  // 0; -1 when the header cannot be read or is malformed; 13 without a
  // reader or memory. Afterwards the reader stands behind the header.
  int32_t ReadHeaderObject(CFileReader* reader, int64_t fileSize);
  // The header object's size on success; -1 when it is malformed.
  int64_t ParseHeaderObject(const uint8_t* bytes, uint64_t count);

  // The minimum data packet size: the size of every data packet.
  uint32_t PacketSize() const;
  void FillVideoFrameInfo(FrameInfo* frame) const;
  void FillAudioFrameInfo(FrameInfo* frame) const;

  uint8_t fileProperties[kASFFilePropertiesSize] = {};
  // Encoded width and height, reserved flags, format data size, then the
  // BITMAPINFOHEADER.
  uint8_t videoInfo[kASFVideoInfoSize] = {};
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;
  uint32_t videoEncodeType = 0;
  uint32_t videoStreamNumber = 0;
  uint32_t audioStreamNumber = 0;
  // The bytes behind the BITMAPINFOHEADER (sequence headers).
  std::vector<uint8_t> videoCodecData;
  // The WAVEFORMATEX extra bytes (for AAC the AudioSpecificConfig).
  std::vector<uint8_t> audioConfig;

 private:
  bool ParseStreamProperties(const uint8_t* object, uint64_t size);
  bool KeepVideoStream(const uint8_t* data, uint32_t length, uint32_t streamNumber);
  bool KeepAudioStream(const uint8_t* data, uint32_t length, uint32_t streamNumber);

  bool m_bVideoKept = false;
};

}  // namespace Quenor::Zolmar
