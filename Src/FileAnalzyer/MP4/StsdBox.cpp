/*
 * Turns the first sample entry of an stsd box into an encode type, picture or audio parameters,
 * and configuration bytes. Parse reads the fixed fields, takes a first encode type from the
 * four-character code and hands the bytes behind those fields to GetHideInfo. That method may
 * correct the type from an esds box, then picks the reader for the codec box that fits it. The
 * readers share m_codec, and each replaces what an earlier one stored there, so the last to
 * succeed decides the configuration.
 */
#include "FileAnalzyer/MP4/StsdBox.h"

#include <algorithm>

#include "FileAnalzyer/MP4/MP4Box.h"
#include "FrameInfo.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kSource = "Src\\FileAnalzyer\\MP4\\StsdBox";
constexpr uint32_t kHeader = 16;
constexpr uint32_t kAudioCodecBoxes = 52;
constexpr uint32_t kVideoCodecBoxes = 102;
constexpr uint32_t kReserved = 10240;
constexpr uint8_t kEsDescriptorTag = 3;
constexpr uint8_t kDecoderConfigTag = 4;
constexpr uint8_t kDecoderSpecificTag = 5;
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

}  // namespace

CStsdBox::CStsdBox() { m_codec.reserve(kReserved); }

// Returns how far the caller should step to reach the next box, not a success code: a box that
// claims more than is there returns available, which ends the walk, and a tiny size is raised to a
// box header so that the walk still moves.
uint32_t CStsdBox::Parse(const uint8_t* box, uint32_t available, int32_t trackKind) {
  if (box == nullptr || available < kHeader) return available;
  m_nTrackKind = trackKind;
  const uint32_t size = LoadBE32(box);
  if (size > available) return available;
  const uint32_t format = LoadBE32(box + 20);
  // The sample entry's fields and codec boxes must lie inside the box.
  if (trackKind == 1) {
    // Must come before the subtraction below: a size of 40 minus 52 would wrap to nearly 4 GiB and
    // be passed on as the length of the codec boxes.
    if (size < kAudioCodecBoxes) return std::max(size, kBoxHeaderSize);
    m_nChannels = LoadBE16(box + 40);
    m_nBitsPerSample = LoadBE16(box + 42);
    // The rate is 16.16 fixed point, so 0xAC440000 gives 44100 and the fraction is dropped.
    m_nSampleRate = LoadBE32(box + 48) >> 16;
    m_nEncodeType = AudioFourCCToEncodeType(format);
    // Codes that begin with "ms" or "TS" carry a wave format tag in their last two bytes: 'm' 's'
    // 0x00 0x11 yields tag 0x0011. They are tried only when the full code is unknown.
    if (m_nEncodeType == 0 && ((box[20] == 'm' && box[21] == 's') || (box[20] == 'T' && box[21] == 'S'))) {
      m_nEncodeType = WaveFormatTagToMP4EncodeType(LoadBE16(box + 22));
    }
    GetHideInfo(box + kAudioCodecBoxes, size - kAudioCodecBoxes);
  } else if (trackKind == 0) {
    if (size < kVideoCodecBoxes) return std::max(size, kBoxHeaderSize);
    m_nWidth = LoadBE16(box + 48);
    m_nHeight = LoadBE16(box + 50);
    m_nEncodeType = VideoFourCCToEncodeType(format);
    GetHideInfo(box + kVideoCodecBoxes, size - kVideoCodecBoxes);
  }
  return std::max(size, kBoxHeaderSize);
}

// Needs the track kind and encode type that Parse has just set, since both choose the branch.
void CStsdBox::GetHideInfo(const uint8_t* codecBoxes, uint32_t len) {
  ESDSInfo esds{};
  if (m_nTrackKind == 0) {
    // Whatever box stands first is read as an esds box: an mp4v entry
    // names its codec there, which may differ from what the entry says.
    GetESDSInfo(codecBoxes, &esds, len);
    const uint32_t type = VideoObjectTypeToEncodeType(esds.objectType);
    if (type != 0) {
      m_nEncodeType = type;
      ZM_LOG(6, kSource, "Quenor::Zolmar::CStsdBox::GetHideInfo", "EncodeType has change in ESDS box, EncodeType:%d \n",
             static_cast<int>(type));
    }
    // FindBox takes a signed length, so a longer range is capped rather than turning negative.
    const int32_t searchLen = static_cast<int32_t>(std::min<uint32_t>(len, INT32_MAX));
    // Tested after the esds step, so a type corrected there selects the box to look for. When that
    // box is absent, m_codec keeps whatever the esds step stored.
    if (m_nEncodeType == ENCODE_TYPE_H264) {
      const int32_t at = FindBox(MakeFourCC("avcC"), codecBoxes, searchLen);
      if (at >= 0) GetAVCCInfo(codecBoxes + at, len - static_cast<uint32_t>(at));
    } else if (m_nEncodeType == ENCODE_TYPE_H265) {
      const int32_t at = FindBox(MakeFourCC("hvcC"), codecBoxes, searchLen);
      if (at >= 0) GetHVCCInfo(codecBoxes + at, len - static_cast<uint32_t>(at));
    }
    return;
  }
  if (m_nEncodeType != ENCODE_TYPE_AAC) return;
  const int32_t at = FindBox(MakeFourCC("esds"), codecBoxes, static_cast<int32_t>(std::min<uint32_t>(len, INT32_MAX)));
  if (at < 0) return;
  // A result of 0 does not promise info, hence the null test below. For the bytes 0x12 0x10, the
  // second one shifted right by 3 and masked with 15 gives 2 channels.
  GetESDSInfo(codecBoxes + at, &esds, len - static_cast<uint32_t>(at));
  const uint32_t type = AudioObjectTypeToEncodeType(esds.objectType);
  if (type != 0) m_nEncodeType = type;
  // The channel configuration of the AudioSpecificConfig.
  if (esds.info != nullptr && esds.length >= 2) m_nChannels = (esds.info[1] >> 3) & 15;
}

int32_t CStsdBox::GetESDSInfo(const uint8_t* box, ESDSInfo* out, uint32_t limit) {
  if (box == nullptr || out == nullptr) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CStsdBox::GetESDSInfo", "GetAvccInfo Param Error %p \n",
           static_cast<const void*>(box));
    return -1;
  }
  *out = ESDSInfo{};
  if (limit < kBoxHeaderSize) return -1;
  // Each descriptor is read inside its parent: the box, then the ES
  // descriptor, then the decoder configuration.
  CBoundedReader esds(box, std::min(LoadBE32(box), limit));
  // Passes the 8-byte box header and the 4 bytes of version and flags.
  esds.Skip(12);
  CBoundedReader descriptor;
  if (esds.U8() == kEsDescriptorTag) {
    const uint32_t length = ReadDescriptorLength(&esds);
    if ((length & 0xFF) < 20) return -1;
    descriptor = esds.Sub(std::min(length, esds.Remaining()));
    descriptor.Skip(3);  // ES id and flags
  } else {
    // Without an ES descriptor the decoder configuration is expected behind the tag byte at 12 and
    // two more bytes.
    esds.Seek(15);
    descriptor = esds;
  }
  if (descriptor.U8() != kDecoderConfigTag || !descriptor.Ok()) return -1;
  const uint32_t configLength = ReadDescriptorLength(&descriptor);
  if (!descriptor.Has(1)) return -1;
  // Stored before the remaining checks, so a caller can use the object type even when this method
  // then returns -1.
  out->objectType = descriptor.PeekU8();
  if ((configLength & 0xFF) < 15) return -1;
  CBoundedReader config = descriptor.Sub(std::min(configLength, descriptor.Remaining()));
  // The configuration has 13 fixed bytes, which puts the nested tag at index 13; the skip of 14
  // then passes that tag too.
  if (!config.Has(14) || config.PeekU8(13) != kDecoderSpecificTag) return -1;
  config.Skip(14);
  const uint32_t length = ReadDescriptorLength(&config);
  out->length = length;
  const uint8_t* info = config.Take(length);
  // The length runs past the descriptor: the object type and length stay valid, info stays null
  // and m_codec is left as it was.
  if (info == nullptr) return 0;
  m_codec.assign(info, info + length);
  // Points into m_codec, so it holds only until the next reader changes that vector.
  out->info = m_codec.data();
  return 0;
}

// A unit of 25 bytes behind the length 0x0019 adds 29 bytes: the start code and the unit. After a
// failure the units already added stay in m_codec.
bool CStsdBox::AppendNals(CBoundedReader* reader, uint32_t count, const char* lost) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t length = reader->BE16();
    const uint8_t* nal = reader->Take(length);
    if (!reader->Ok() || nal == nullptr) {
      ZM_LOG(3, kSource, "Quenor::Zolmar::CStsdBox::GetHideInfo", "%s Lost Nal Data, nalLength = %d, actualLength = %d \n",
             lost, static_cast<int>(length), static_cast<int>(reader->Remaining()));
      return false;
    }
    m_codec.insert(m_codec.end(), kStartCode, kStartCode + sizeof kStartCode);
    m_codec.insert(m_codec.end(), nal, nal + length);
  }
  return true;
}

// Returns 0 even when a unit is cut off, and m_codec then holds the units read before it.
int32_t CStsdBox::GetAVCCInfo(const uint8_t* box, uint32_t len) {
  if (box == nullptr || len < 15) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CStsdBox::GetAVCCInfo", "GetAvccInfo Param Error %p, %d \n",
           static_cast<const void*>(box), static_cast<int>(len));
    return -1;
  }
  m_codec.clear();
  // Inside the box: its size, where it fits what is there.
  CBoundedReader reader(box, std::min(len, std::max(LoadBE32(box), 15u)));
  reader.Skip(13);
  // Offset 13 is the 8-byte header plus 5 configuration bytes. The count sits in the low five
  // bits, so 0xE1 means one parameter set.
  const uint32_t sps = reader.U8() & 0x1F;
  if (!AppendNals(&reader, sps, "Avcc")) return 0;
  const uint32_t pps = reader.U8();
  if (!reader.Ok() || !AppendNals(&reader, pps, "Avcc")) return 0;
  ZM_LOG(6, kSource, "Quenor::Zolmar::CStsdBox::GetAVCCInfo", "Avcc Parse Success! SPSNum = %d, PPSNum = %d, CodecLen = %d \n",
         static_cast<int>(sps), static_cast<int>(pps), static_cast<int>(m_codec.size()));
  return 0;
}

int32_t CStsdBox::GetHVCCInfo(const uint8_t* box, uint32_t len) {
  if (box == nullptr || len < 31) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CStsdBox::GetHVCCInfo", "GetHvccInfo Param Error %p, %d \n",
           static_cast<const void*>(box), static_cast<int>(len));
    return -1;
  }
  m_codec.clear();
  CBoundedReader reader(box, std::min(len, std::max(LoadBE32(box), 31u)));
  // The count of arrays follows the 8-byte header and 22 fixed configuration bytes, which is why
  // 31 bytes are the least accepted.
  reader.Skip(30);
  const uint32_t arrays = reader.U8();
  uint32_t nals = 0;
  for (uint32_t i = 0; i < arrays; ++i) {
    // The NAL type, the count of units, then each unit behind its length.
    reader.Skip(1);
    const uint32_t units = reader.BE16();
    if (!reader.Ok() || !AppendNals(&reader, units, "Hvcc")) return 0;
    nals += units;
  }
  ZM_LOG(6, kSource, "Quenor::Zolmar::CStsdBox::GetHVCCInfo", "Hvcc Parse Success! nalNum = %d, CodecLen = %d \n",
         static_cast<int>(nals), static_cast<int>(m_codec.size()));
  return 0;
}

}  // namespace Quenor::Zolmar
