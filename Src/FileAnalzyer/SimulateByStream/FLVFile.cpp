#include "FileAnalzyer/SimulateByStream/FLVFile.h"

#include "BoundedReader.h"
#include "ESParse/AudioFrameReader.h"
#include "ErrorCode.h"

namespace Quenor::Zolmar {

namespace {

// Offsets from the first byte of the tag header.
constexpr uint32_t kTagHeaderSize = 11;  // the tag data follows it
constexpr uint32_t kRawVideoAt = 12;     // Sorenson, MPEG-4: after the codec byte
constexpr uint32_t kNalUnitsAt = 16;     // after codec byte, packet type, composition time
constexpr uint32_t kAacPacketTypeAt = 12;
constexpr uint32_t kAacRawAt = 13;

constexpr uint32_t kAvcHeaderSize = 5;
constexpr uint32_t kAacHeaderSize = 2;
// The read takes this much beyond the indexed frame length, enough for the
// tag around any frame the stream parser built from it.
constexpr uint32_t kReadMargin = 256;
constexpr uint32_t kParameterSetScan = 256;
// aac_frame_length has 13 bits and counts the header.
constexpr uint32_t kAdtsHeaderSize = 7;
constexpr uint32_t kMaxAdtsPayload = 0x1FFF - kAdtsHeaderSize;

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};


void BuildAdts(const FlvAacConfig& config, uint32_t payloadLength, uint8_t* out) {
  const uint8_t specific[2] = {
      static_cast<uint8_t>((config.audioObjectType << 3) | (config.samplingFrequencyIndex >> 1)),
      static_cast<uint8_t>(((config.samplingFrequencyIndex & 1) << 7) | (config.channelConfiguration << 3) |
                           (config.frameLengthFlag << 2) | (config.dependsOnCoreCoder << 1) |
                           config.extensionFlag),
  };
  BuildADTSHeader(specific, sizeof specific, payloadLength, out);
}

}  // namespace

int CFLVFile::GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  CZMAutoMutexLock lock(ReReadLock());
  m_Output.Truncate(0);
  int rc = LookUpFrame(index, frame, nullptr);
  if (rc != 0) return rc;
  if (GetStream() == nullptr) return ZM_ERR_OUT_OF_MEMORY;
  uint64_t got = 0;
  rc = ReadTag(*index, *frame, &got);
  if (rc != 0) return rc;
  uint8_t* tag = m_ReadBuffer.GetData();
  const bool video = frame->frametype == FRAME_TYPE_VIDEO;
  const bool audio = frame->frametype == FRAME_TYPE_AUDIO;
  if (video && frame->encodetype != ENCODE_TYPE_H264) return PublishFromTag(frame, tag, got, kRawVideoAt, 0);
  // G.711 leaves the stream parser as the samples after the format byte;
  // other audio as the tag data: the format byte, then the body.
  if (audio && (frame->encodetype == ENCODE_TYPE_G711A || frame->encodetype == ENCODE_TYPE_G711U)) {
    return PublishFromTag(frame, tag, got, kTagHeaderSize + 1, 0);
  }
  if (audio && frame->encodetype != ENCODE_TYPE_AAC) return PublishFromTag(frame, tag, got, kTagHeaderSize, 1);
  if (video) {
    rc = RebuildPicture(tag, got, frame->framesubtype == FRAME_SUBTYPE_I);
  } else if (audio) {
    rc = RebuildAac(tag, got);
  }
  if (rc != 0 || m_Output.GetUsed() == 0) return rc;
  Publish(frame, m_Output.GetData(), m_Output.GetUsed(), 0);
  return ZM_OK;
}

int CFLVFile::PublishFromTag(FrameInfo* frame, uint8_t* tag, uint64_t got, uint32_t at, uint32_t bodyOffset) {
  const uint64_t tagEnd = kTagHeaderSize + uint64_t{LoadBE24(tag + 1)};
  if (tagEnd > got || at + uint64_t{frame->framedatalen} > tagEnd) return ZM_ERR_NULL_PARAMETER;
  Publish(frame, tag + at, frame->framedatalen, bodyOffset);
  return ZM_OK;
}

int CFLVFile::ReadTag(const IndexInfo& index, const FrameInfo& frame, uint64_t* got) {
  if (static_cast<int32_t>(frame.framedatalen) < 1) return ZM_ERR_NULL_PARAMETER;
  const uint32_t want = frame.framedatalen + kReadMargin;
  if (m_ReadBuffer.GetCapacity() < want && m_ReadBuffer.Reserve(want) != 0) return ZM_ERR_OUT_OF_MEMORY;
  // Near the end of the file the margin reaches past it: what was read
  // bounds every look at the tag.
  *got = static_cast<uint64_t>(ReadAgainAt(index.fileoffset, m_ReadBuffer.GetData(), want));
  return *got < kTagHeaderSize ? ZM_ERR_NULL_PARAMETER : ZM_OK;
}

int CFLVFile::RebuildPicture(const uint8_t* tag, uint64_t got, bool key) {
  const uint32_t dataSize = LoadBE24(tag + 1);
  if (dataSize <= kAvcHeaderSize || kTagHeaderSize + uint64_t{dataSize} > got) return ZM_ERR_NULL_PARAMETER;
  return AppendUnits(tag + kNalUnitsAt, dataSize - kAvcHeaderSize, key);
}

// The same rules as the stream parser's, so that a picture comes back as
// the parse handed it on.
int CFLVFile::AppendUnits(const uint8_t* units, uint32_t length, bool key) {
  bool carriesParameterSets = false;
  if (length >= 4 && LoadBE32(units) == 1) m_nStartCodeForm = 1;
  if (key && m_nStartCodeForm == 0) {
    const uint64_t scanEnd = length < kParameterSetScan ? length : kParameterSetScan;
    for (uint64_t offset = 0; offset + 4 < scanEnd;) {
      const uint32_t unitLength = LoadBE32(units + offset);
      if (unitLength == 1) {
        m_nStartCodeForm = 1;
        break;
      }
      const uint32_t unitType = units[offset + 4] & 0x1F;
      if (unitType == 7 || unitType == 8) {
        carriesParameterSets = true;
        break;
      }
      offset += uint64_t{unitLength} + 4;
    }
  }
  if (m_nStartCodeForm != 0) return m_Output.Append(units, length, false) != 0 ? ZM_ERR_OUT_OF_MEMORY : ZM_OK;
  if (key && !carriesParameterSets && GetStream()->CopyDecoderConfig(&m_Output) != 0) return ZM_ERR_OUT_OF_MEMORY;
  const uint64_t minUnit = key ? 5 : 1;
  for (uint64_t offset = 0; offset + minUnit <= length;) {
    if (offset + 4 > length) return ZM_ERR_NULL_PARAMETER;
    const uint64_t unitLength = LoadBE32(units + offset);
    if ((key && unitLength == 0) || offset + 4 + unitLength > length) return ZM_ERR_NULL_PARAMETER;
    if (m_Output.Append(kStartCode, sizeof kStartCode, false) != 0 ||
        m_Output.Append(units + offset + 4, static_cast<int64_t>(unitLength), false) != 0) {
      return ZM_ERR_OUT_OF_MEMORY;
    }
    offset += unitLength + 4;
  }
  return ZM_OK;
}

int CFLVFile::RebuildAac(const uint8_t* tag, uint64_t got) {
  const uint32_t dataSize = LoadBE24(tag + 1);
  if (kTagHeaderSize + uint64_t{dataSize} > got) return ZM_ERR_NULL_PARAMETER;
  if (m_bAacConfigPending != 0) {
    m_AacConfig = GetStream()->GetAacConfig();
    m_bAacConfigPending = 0;
  }
  // A configuration tag or one without payload carries no frame.
  if (dataSize <= kAacHeaderSize || tag[kAacPacketTypeAt] == 0) return ZM_OK;
  const uint32_t payloadLength = dataSize - kAacHeaderSize;
  if (payloadLength > kMaxAdtsPayload) return ZM_ERR_NULL_PARAMETER;
  uint8_t header[kAdtsHeaderSize];
  BuildAdts(m_AacConfig, payloadLength, header);
  if (m_Output.Append(header, sizeof header, false) != 0 ||
      m_Output.Append(tag + kAacRawAt, payloadLength, false) != 0) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
  return ZM_OK;
}

// The lengths follow the bytes rebuilt: parameter sets that changed since
// the parse must not leave the host reading past them.
void CFLVFile::Publish(FrameInfo* frame, uint8_t* data, uint32_t length, uint32_t bodyOffset) {
  frame->framedata = data;
  frame->framebody = data + bodyOffset;
  frame->framedatalen = length;
  frame->framebodylen = length - bodyOffset;
}

}  // namespace Quenor::Zolmar
