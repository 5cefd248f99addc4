/*
 * Reads the ASF header object and keeps what the walk needs from it: the packet size, one video
 * and one audio stream, and their codec data. ReadHeaderObject loads the whole object into memory
 * and hands it to ParseHeaderObject, which steps through the child objects and passes stream
 * properties on to the Keep methods. PacketSize and the two Fill methods only read those kept
 * values, so they are of use after a successful read.
 */
#include "FileAnalzyer/ASF/ASFHeaderInfo.h"

#include <cstring>
#include <memory>
#include <new>

#include "BoundedReader.h"
#include "ErrorCode.h"
#include "FrameInfo.h"
#include "Tools/FileReader.h"
#include "Tools/WaveFormatTag.h"

namespace Quenor::Zolmar {

// The GUIDs stand in the byte order of the file, so that IsGuid can compare them with raw bytes.
const ASFGuid kASFHeaderObject = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                  0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const ASFGuid kASFDataObject = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const ASFGuid kASFFilePropertiesObject = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                          0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const ASFGuid kASFStreamPropertiesObject = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                            0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const ASFGuid kASFVideoMedia = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                                0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
const ASFGuid kASFAudioMedia = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};

namespace {

// Stream properties: GUID, size, stream type, error correction type, time
// offset, then the lengths of the two data blocks and the flags.
constexpr uint32_t kStreamTypeAt = 24;
// The GUID takes 16 bytes, the size 8, two more GUIDs 32 and the time offset 8, which makes 64.
constexpr uint32_t kTypeSpecificLengthAt = 64;
constexpr uint32_t kErrorCorrectionLengthAt = 68;
constexpr uint32_t kStreamFlagsAt = 72;
// The flags at 72 take 2 bytes and a reserved field 4; the type-specific data begins behind them.
constexpr uint32_t kStreamPropertiesFixedSize = 78;
// Counted from the start of the file properties object, not of the stream properties.
constexpr uint32_t kMinPacketSizeAt = 92;
// Inside the video type-specific data: the BITMAPINFOHEADER.
constexpr uint32_t kBitmapInfoAt = 11;
// The offsets count from the start of the type-specific data: width lies 4 bytes into the
// BITMAPINFOHEADER at 11, height 8 and compression 16.
constexpr uint32_t kBiWidthAt = 15;
constexpr uint32_t kBiHeightAt = 19;
constexpr uint32_t kBiCompressionAt = 27;
constexpr uint32_t kBitmapInfoSize = 40;
// A WAVEFORMATEX including its final count of extra bytes.
constexpr uint32_t kWaveFormatSize = 18;

bool IsGuid(const uint8_t* at, const ASFGuid& guid) { return std::memcmp(at, guid, sizeof(ASFGuid)) == 0; }

// Writers differ in case, so "h264" has to find the row "H264". Only a to z change; digits and
// other bytes stay.
uint32_t UpperFourCC(uint32_t fourcc) {
  uint32_t upper = 0;
  for (int i = 0; i < 4; ++i) {
    auto c = static_cast<uint8_t>(fourcc >> (8 * i));
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    upper |= uint32_t{c} << (8 * i);
  }
  return upper;
}

// Puts the first character in the lowest byte, as LoadLE32 reads it from the file: "H264" becomes
// 0x34363248. The array size admits only literals of four characters.
constexpr uint32_t Tag(const char (&name)[5]) {
  return static_cast<uint8_t>(name[0]) | static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(name[3])) << 24;
}

struct FourCCRow {
  uint32_t fourcc;
  uint32_t encodeType;
};

// The rows must be in upper case, because the looked-up code is raised to it first.
constexpr FourCCRow kFourCCs[] = {
    {Tag("X264"), ENCODE_TYPE_H264},      {Tag("H264"), ENCODE_TYPE_H264},
    {Tag("MP4S"), ENCODE_TYPE_MPEG4},     {Tag("M4S2"), ENCODE_TYPE_MPEG4},
    {Tag("MCM4"), ENCODE_TYPE_MPEG4},     {Tag("MP43"), ENCODE_TYPE_MSMPEG4V3},
    {Tag("MP42"), ENCODE_TYPE_MSMPEG4V2}, {Tag("WMV1"), ENCODE_TYPE_WMV1},
    {Tag("WMV2"), ENCODE_TYPE_WMV2},      {Tag("HKH4"), ENCODE_TYPE_H264_HKH4},
    {Tag("N264"), ENCODE_TYPE_H264_N264}, {Tag("MJPG"), ENCODE_TYPE_MJPEG},
    {Tag("H265"), ENCODE_TYPE_H265},
};

}  // namespace

uint32_t FourCCToEncodeType(uint32_t fourcc) {
  const uint32_t upper = UpperFourCC(fourcc);
  for (const FourCCRow& row : kFourCCs) {
    if (row.fourcc == upper) return row.encodeType;
  }
  return ENCODE_TYPE_UNKNOWN;
}

// Returns -1 for a malformed or cut-off header and 13 when memory is short. On success the reader
// stands right behind the header object, where the data object is looked for.
int32_t ASFHeaderInfo::ReadHeaderObject(CFileReader* reader, int64_t fileSize) {
  if (reader == nullptr) return ZM_ERR_OUT_OF_MEMORY;
  const int64_t start = reader->GetPosition();
  uint8_t head[kASFHeaderObjectHeaderSize];
  if (reader->Read(head, sizeof head) != static_cast<int64_t>(sizeof head)) return -1;
  if (!IsGuid(head, kASFHeaderObject)) return -1;
  const uint64_t size = LoadLE64(head + 16);
  // A header shorter than its own fixed part, or longer than the file,
  // cannot be real; it is never allocated.
  if (size < kASFHeaderObjectHeaderSize || size > static_cast<uint64_t>(fileSize - start)) return -1;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
  if (bytes == nullptr) return ZM_ERR_OUT_OF_MEMORY;
  std::memcpy(bytes.get(), head, sizeof head);
  const int64_t rest = static_cast<int64_t>(size) - static_cast<int64_t>(sizeof head);
  if (reader->Read(bytes.get() + sizeof head, rest) != rest) return -1;
  try {
    // Keeping the codec data allocates in vectors, which may throw; the catch turns that into an
    // error code.
    return ParseHeaderObject(bytes.get(), size) > 0 ? 0 : -1;
  } catch (...) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
}

// Returns the header's size, or -1 as soon as one child is malformed. Unknown children are stepped
// over by their size. The size must fit in 32 bits because the bounded reader counts in them.
int64_t ASFHeaderInfo::ParseHeaderObject(const uint8_t* bytes, uint64_t count) {
  if (bytes == nullptr || count < kASFHeaderObjectHeaderSize || !IsGuid(bytes, kASFHeaderObject)) return -1;
  const uint64_t size = LoadLE64(bytes + 16);
  if (size < kASFHeaderObjectHeaderSize || size > count || size > UINT32_MAX) return -1;
  CBoundedReader header(bytes, static_cast<uint32_t>(size));
  header.Seek(kASFHeaderObjectHeaderSize);
  // A tail no longer than one object header cannot hold a child with content and is ignored.
  while (header.Remaining() > kASFObjectHeaderSize) {
    const uint8_t* object = header.Current();
    const uint64_t objectSize = header.PeekLE64(16);
    // Every child holds at least its own header and ends inside the parent;
    // a size of 0 would walk on the spot.
    if (objectSize < kASFObjectHeaderSize || objectSize > header.Remaining()) return -1;
    if (IsGuid(object, kASFFilePropertiesObject)) {
      if (objectSize < kASFFilePropertiesSize) return -1;
      std::memcpy(fileProperties, object, kASFFilePropertiesSize);
    } else if (IsGuid(object, kASFStreamPropertiesObject)) {
      if (!ParseStreamProperties(object, objectSize)) return -1;
    }
    header.Skip(objectSize);
  }
  return static_cast<int64_t>(size);
}

bool ASFHeaderInfo::ParseStreamProperties(const uint8_t* object, uint64_t size) {
  if (size < kStreamPropertiesFixedSize) return false;
  const uint32_t typeSpecific = LoadLE32(object + kTypeSpecificLengthAt);
  const uint32_t errorCorrection = LoadLE32(object + kErrorCorrectionLengthAt);
  // Added in 64 bits: in 32 bits a length of 0xFFFFFFFF plus 78 would wrap to 77 and pass.
  if (uint64_t{kStreamPropertiesFixedSize} + typeSpecific + errorCorrection > size) return false;
  // The low 7 bits are the stream number, so flags of 0x8001 give stream 1.
  const uint32_t streamNumber = LoadLE16(object + kStreamFlagsAt) & 0x7F;
  const uint8_t* data = object + kStreamPropertiesFixedSize;
  if (IsGuid(object + kStreamTypeAt, kASFVideoMedia)) return KeepVideoStream(data, typeSpecific, streamNumber);
  if (IsGuid(object + kStreamTypeAt, kASFAudioMedia)) return KeepAudioStream(data, typeSpecific, streamNumber);
  // Streams of other kinds are no error; their payloads match neither kept number.
  return true;
}

// The sizes are checked before the test for an earlier stream, so a malformed second video stream
// still fails the whole header.
bool ASFHeaderInfo::KeepVideoStream(const uint8_t* data, uint32_t length, uint32_t streamNumber) {
  if (length < kASFVideoInfoSize) return false;
  const uint32_t biSize = LoadLE32(data + kBitmapInfoAt);
  if (uint64_t{biSize} + kBitmapInfoAt > length) return false;
  // The first video stream is the one read; its values and its sequence
  // headers stay together.
  if (m_bVideoKept) return true;
  m_bVideoKept = true;
  std::memcpy(videoInfo, data, kASFVideoInfoSize);
  videoEncodeType = FourCCToEncodeType(LoadLE32(data + kBiCompressionAt));
  videoStreamNumber = streamNumber;
  if (biSize > kBitmapInfoSize) {
    const uint32_t extra = biSize - kBitmapInfoSize;
    // Codec data is what the bitmap header's size counts beyond 40, taken from the end of the
    // block. With biSize 80 and length 91 these are the last 40 bytes. The check above ensures
    // that they fit.
    videoCodecData.assign(data + length - extra, data + length);
  }
  return true;
}

// Unlike video, a later audio stream replaces an earlier one. The configuration is cleared first,
// so that a stream without extra bytes does not inherit the previous one's.
bool ASFHeaderInfo::KeepAudioStream(const uint8_t* data, uint32_t length, uint32_t streamNumber) {
  if (length < kWaveFormatSize) return false;
  audioConfig.clear();
  formatTag = LoadLE16(data);
  channels = LoadLE16(data + 2);
  samplesPerSec = LoadLE32(data + 4);
  avgBytesPerSec = LoadLE32(data + 8);
  blockAlign = LoadLE16(data + 12);
  bitsPerSample = LoadLE16(data + 14);
  extraSize = LoadLE16(data + 16);
  if (uint32_t{extraSize} + kWaveFormatSize > length) return false;
  audioStreamNumber = streamNumber;
  if (extraSize != 0) audioConfig.assign(data + length - extraSize, data + length);
  return true;
}

uint32_t ASFHeaderInfo::PacketSize() const { return LoadLE32(fileProperties + kMinPacketSizeAt); }

void ASFHeaderInfo::FillVideoFrameInfo(FrameInfo* frame) const {
  frame->width = LoadLE32(videoInfo + kBiWidthAt);
  frame->height = LoadLE32(videoInfo + kBiHeightAt);
  frame->encodetype = videoEncodeType;
}

void ASFHeaderInfo::FillAudioFrameInfo(FrameInfo* frame) const {
  frame->channels = channels;
  frame->samplespersec = samplesPerSec;
  // The header counts bytes per second: 16000 become 128000 bits.
  frame->bitspersec = avgBytesPerSec * 8;
  frame->encodetype = static_cast<uint32_t>(WaveFormatTagToEncodeType(formatTag));
  // Depends on the encode type set just above; the header's own bitsPerSample is not used here.
  frame->bitspersample = frame->encodetype == ENCODE_TYPE_PCM8 ? 8 : 16;
}

}  // namespace Quenor::Zolmar
