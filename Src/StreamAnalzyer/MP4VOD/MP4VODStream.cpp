#include "StreamAnalzyer/MP4VOD/MP4VODStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "BoundedReader.h"
#include "ESParse/AudioFrameReader.h"
#include "ErrorCode.h"
#include "FileAnalzyer/MP4/MP4Box.h"
#include "LogicData.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kSource = "Src\\StreamAnalzyer\\MP4VOD\\MP4VODStream";
constexpr uint32_t kAdtsHeaderSize = 7;

bool IsH26x(uint32_t encodeType) { return encodeType == ENCODE_TYPE_H264 || encodeType == ENCODE_TYPE_H265; }

bool IsKey(const VODSampleEntry& entry) {
  return entry.kind == FRAME_TYPE_VIDEO && IsKeyFrameSubType(entry.subtype);
}

// True when the sample's own units carry both parameter sets, so that it
// needs none in front.
bool CarriesParameterSets(uint32_t encodeType, const NalTypesSeen& seen) {
  if (encodeType == ENCODE_TYPE_H264) return (seen.h264 >> 7 & 1) != 0 && (seen.h264 >> 8 & 1) != 0;
  return (seen.h265 >> 33 & 1) != 0 && (seen.h265 >> 34 & 1) != 0;
}

}  // namespace

int CMP4VODStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  m_pCallBack = sink;
  DropHandedOut();
  const uint32_t size = input->GetSize();
  int rc = ZM_ERR_NULL_PARAMETER;
  if (size >= kChunkHeaderSize) {
    // The header's own length field is not trusted: the chunk is what came.
    CSeamReader seam(input);
    uint8_t scratch[kChunkHeaderSize];
    CBoundedReader header = seam.Window(0, kChunkHeaderSize, scratch);
    const uint8_t kind = header.PeekU8(kKindOffset);
    const auto offset = static_cast<int32_t>(header.PeekLE32(kFileOffsetOffset));
    const uint32_t length = size - kChunkHeaderSize;
    if (kind == kMoovChunk) {
      rc = m_bMoovParsed ? static_cast<int>(ZM_OK) : ParseMoovChunk(input, kChunkHeaderSize, length);
    } else if (m_bMoovParsed) {
      rc = FrameParser(input, offset, kChunkHeaderSize, length);
    } else {
      ZM_LOG(3, kSource, "Quenor::Zolmar::CMP4VODStream::ParseData", "moov box failed\n");
    }
  }
  HandOut();
  const int consumed = KeepTail(input, size);
  return rc != ZM_OK ? rc : consumed;
}

void CMP4VODStream::ResetParse() {
  DropSample();
  m_nLastEnd = -1;
}

int CMP4VODStream::ParseMoovChunk(CLogicData* input, uint32_t payload, uint32_t length) {
  if (m_moovBytes.GetUsed() == 0) {
    CSeamReader seam(input);
    uint8_t scratch[kBoxHeaderSize];
    CBoundedReader box = seam.Window(payload, kBoxHeaderSize, scratch);
    // A 64-bit box size (1) or one running to the end of the file (0) names
    // no size to gather up to.
    if (!box.Ok() || box.PeekBE32(4) != MakeFourCC("moov") || box.PeekBE32() < kBoxHeaderSize) {
      ZM_LOG(3, kSource, "Quenor::Zolmar::CMP4VODStream::ParseMoovChunk", "first chunk holds no moov box\n");
      return ZM_ERR_NULL_PARAMETER;
    }
    m_nMoovSize = box.PeekBE32();
  }
  // Bytes past the box's end are not the movie's.
  const uint32_t wanted = std::min(length, m_nMoovSize - m_moovBytes.GetUsed());
  uint32_t done = 0;
  while (done < wanted) {
    uint32_t run = 0;
    const uint8_t* bytes = input->GetSpan(static_cast<int32_t>(payload + done), &run);
    if (bytes == nullptr || run == 0) return ZM_ERR_NULL_PARAMETER;
    run = std::min(run, wanted - done);
    if (m_moovBytes.Append(bytes, run, false) != 0) return ZM_ERR_OUT_OF_MEMORY;
    done += run;
  }
  if (m_moovBytes.GetUsed() < m_nMoovSize) return ZM_OK;
  m_bMoovParsed = true;
  const int rc = BuildTables();
  m_moovBytes.Reset();
  return rc;
}

int CMP4VODStream::BuildTables() {
  // A moov the movie box cannot read leaves the table empty: every media
  // chunk then finds no key frame.
  if (m_moov.Init(m_moovBytes.GetData(), m_nMoovSize) != 0 || m_moov.GetFileInfo(&m_fileInfo) != 0) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CMP4VODStream::ParseMoovChunk", "moov box failed\n");
    return ZM_ERR_NULL_PARAMETER;
  }
  const uint8_t* config = nullptr;
  if (m_moov.GetCodecInfo(0, &config, &m_nVideoConfigLength) == 0) {
    m_pVideoConfig = config;
  } else {
    m_nVideoConfigLength = 0;
  }
  const uint32_t count = m_moov.GetTotalFrameCount();
  const bool hasVideo = m_fileInfo.videocount != 0;
  try {
    m_samples.reserve(count);
    // A file without a sync-sample table has every frame as a key frame,
    // and one without video can start anywhere: the table is sized by what
    // the walk finds, not by the summary's key-frame count.
    m_keyFrames.reserve(hasVideo ? m_fileInfo.keyframecount : count);
    bool firstVideo = true, firstAudio = true;
    for (uint32_t i = 0; i < count; ++i) {
      IndexEntry rec{};
      if (m_moov.GetNextFrameByOffset(&rec) != 0) break;
      const FrameInfo& fi = rec.frame;
      VODSampleEntry entry{};
      entry.offset = rec.index.fileoffset;
      entry.size = fi.framedatalen;
      entry.timestamp = fi.timestamp;
      entry.sequence = fi.frameseq;
      entry.kind = static_cast<uint8_t>(fi.frametype);
      entry.subtype = static_cast<uint8_t>(fi.framesubtype);
      entry.audioTrack = fi.macurchannel;
      entry.rate = static_cast<uint8_t>(fi.rate);
      if (fi.frametype == FRAME_TYPE_VIDEO && firstVideo) {
        firstVideo = false;
        m_nVideoEncodeType = fi.encodetype;
        m_nVideoWidth = fi.width;
        m_nVideoHeight = fi.height;
      } else if (fi.frametype == FRAME_TYPE_AUDIO && firstAudio) {
        firstAudio = false;
        m_nAudioEncodeType = fi.encodetype;
        m_nAudioSampleRate = fi.samplespersec;
        m_nAudioBitsPerSample = fi.bitspersample;
      }
      if (!hasVideo || IsKey(entry)) {
        m_keyFrames.push_back({entry.offset, static_cast<uint32_t>(m_samples.size())});
      }
      m_nMediaEnd = std::max(m_nMediaEnd, entry.offset + int64_t{entry.size});
      m_samples.push_back(entry);
    }
  } catch (...) {
    m_samples.clear();
    m_keyFrames.clear();
    return ZM_ERR_OUT_OF_MEMORY;
  }
  return ZM_OK;
}

int CMP4VODStream::FrameParser(CLogicData* input, int64_t offset, uint32_t payload, uint32_t length) {
  // Offsets come from the host: media outside the file's samples is none
  // of the movie's.
  if (offset < 0 || offset >= m_nMediaEnd) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CMP4VODStream::FrameParser", "chunk offset %lld outside the media\n",
           static_cast<long long>(offset));
    return ZM_ERR_NULL_PARAMETER;
  }
  const int64_t end = offset + length;
  if (offset != m_nLastEnd || offset == 0) {
    // A start or a seek: what was buffered belongs to other bytes.
    DropSample();
    const int64_t key = FindKeyFrame(offset);
    if (key < 0) return ZM_ERR_NULL_PARAMETER;
    m_nCurrent = static_cast<uint32_t>(key);
    if (m_samples[m_nCurrent].offset >= end) {
      ZM_LOG(3, kSource, "Quenor::Zolmar::CMP4VODStream::FrameParser", "first frame must be I frame\n");
      m_nLastEnd = end;
      return ZM_OK;
    }
  } else {
    if (m_nCurrent >= m_samples.size()) return ZM_ERR_NULL_PARAMETER;
    if (!m_bInSample && m_samples[m_nCurrent].offset >= end) {
      m_nLastEnd = end;
      return ZM_OK;
    }
  }
  const int rc = CutFrames(input, offset, payload, length);
  m_nLastEnd = end;
  return rc;
}

int64_t CMP4VODStream::FindKeyFrame(int64_t offset) const {
  // Media from before the first key frame starts at the first key frame.
  const auto found = std::lower_bound(m_keyFrames.begin(), m_keyFrames.end(), offset,
                                      [](const VODKeyFrameRef& key, int64_t at) { return key.offset < at; });
  return found == m_keyFrames.end() ? -1 : int64_t{found->entry};
}

int CMP4VODStream::CutFrames(CLogicData* input, int64_t offset, uint32_t payload, uint32_t length) {
  uint32_t p = 0;
  int rc = ZM_OK;
  while (p < length) {
    if (m_nCurrent >= m_samples.size()) return ZM_ERR_NULL_PARAMETER;
    const VODSampleEntry& entry = m_samples[m_nCurrent];
    if (!m_bInSample) {
      const int64_t here = offset + p;
      if (entry.offset < here) {
        // Overlaps the sample before it: its bytes went by.
        ++m_nCurrent;
        continue;
      }
      if (entry.offset - offset >= length) break;
      p = static_cast<uint32_t>(entry.offset - offset);
      if (entry.size >= kLargestFrame) {
        ZM_LOG(3, kSource, "Quenor::Zolmar::CMP4VODStream::CutFrames", "frame of %u bytes refused\n", entry.size);
        rc = ZM_ERR_NULL_PARAMETER;
        ++m_nCurrent;
        continue;
      }
      if (!BeginSample(entry)) return ZM_ERR_OUT_OF_MEMORY;
    }
    const uint32_t take = std::min(entry.size - m_nReceived, length - p);
    if (!TakeBytes(input, payload + p, take)) return ZM_ERR_OUT_OF_MEMORY;
    m_nReceived += take;
    p += take;
    if (m_nReceived == entry.size) FinishSample();
  }
  return rc;
}

bool CMP4VODStream::BeginSample(const VODSampleEntry& entry) {
  const uint8_t* header = nullptr;
  uint32_t length = 0;
  if (entry.kind == FRAME_TYPE_VIDEO && IsKey(entry) && IsH26x(m_nVideoEncodeType)) {
    header = m_pVideoConfig;
    length = m_nVideoConfigLength;
  } else if (entry.kind == FRAME_TYPE_AUDIO && m_nAudioEncodeType == ENCODE_TYPE_AAC) {
    const uint8_t* config = nullptr;
    uint32_t configLength = 0;
    m_moov.GetCodecInfo(1, &config, &configLength, entry.audioTrack);
    if (configLength >= 2 &&
        BuildADTSHeader(config, static_cast<int32_t>(configLength), entry.size, m_adtsHeader) == 0) {
      header = m_adtsHeader;
      length = kAdtsHeaderSize;
    }
  }
  m_nSampleAt = m_store.GetUsed();
  if (length != 0 && m_store.Append(header, length, false) != 0) return false;
  m_nHeaderLength = length;
  m_nReceived = 0;
  m_bInSample = true;
  return true;
}

bool CMP4VODStream::TakeBytes(CLogicData* input, uint32_t pos, uint32_t length) {
  // One run for a block, one per packet in packet mode.
  for (uint32_t done = 0; done < length;) {
    uint32_t run = 0;
    const uint8_t* bytes = input->GetSpan(static_cast<int32_t>(pos + done), &run);
    if (bytes == nullptr || run == 0) return false;
    run = std::min(run, length - done);
    if (m_store.Append(bytes, run, false) != 0) return false;
    done += run;
  }
  return true;
}

void CMP4VODStream::FinishSample() {
  const VODSampleEntry& entry = m_samples[m_nCurrent];
  uint32_t at = m_nSampleAt;
  uint32_t length = m_nHeaderLength + entry.size;
  uint8_t* body = m_store.GetData() + at + m_nHeaderLength;
  if (entry.kind == FRAME_TYPE_VIDEO && IsH26x(m_nVideoEncodeType)) {
    // The whole sample is converted here, in the parser's copy, whatever
    // pieces it came in.
    NalTypesSeen seen;
    const bool whole = LengthPrefixToStartCode(body, body + entry.size, &seen);
    if (m_nHeaderLength != 0 && whole && CarriesParameterSets(m_nVideoEncodeType, seen)) {
      at += m_nHeaderLength;
      length = entry.size;
    }
  }
  m_ready.push_back({m_nCurrent, at, length});
  m_bInSample = false;
  m_nReceived = 0;
  ++m_nCurrent;
}

void CMP4VODStream::DropSample() {
  if (m_bInSample) m_store.Truncate(m_nSampleAt);
  m_bInSample = false;
  m_nReceived = 0;
}

void CMP4VODStream::DropHandedOut() {
  if (!m_bHandedOut) return;
  m_bHandedOut = false;
  if (!m_bInSample) {
    m_store.Reset();
    return;
  }
  // The sample in progress moves to the front only when that frees at
  // least as much as it moves, so that a large sample fed in small chunks
  // is not moved again at every call.
  const uint32_t live = m_store.GetUsed() - m_nSampleAt;
  if (m_nSampleAt >= live) {
    m_store.DropFront(m_nSampleAt);
    m_nSampleAt = 0;
  }
}

void CMP4VODStream::HandOut() {
  for (const Ready& ready : m_ready) {
    m_pBuilding = &ready;
    FrameInfo frame{};
    BuildFrame(nullptr, 0, &frame, nullptr);
    CallBackFrame(&frame, nullptr);
  }
  m_pBuilding = nullptr;
  if (!m_ready.empty()) m_bHandedOut = true;
  m_ready.clear();
}

bool CMP4VODStream::BuildFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (m_pBuilding == nullptr || frame == nullptr) return true;
  const VODSampleEntry& entry = m_samples[m_pBuilding->entry];
  FillRecord(entry, frame);
  uint8_t* data = m_store.GetData() + m_pBuilding->at;
  frame->framedata = data;
  frame->framebody = data;
  frame->framedatalen = m_pBuilding->length;
  frame->framebodylen = m_pBuilding->length;
  if (frame->encodetype == ENCODE_TYPE_MPEG1_AUDIO_UNSETTLED) {
    // The layer field of the frame's own header settles MPEG-1 audio.
    const uint32_t layer = m_pBuilding->length >= 2 ? (data[1] >> 1) & 3 : 0;
    frame->encodetype = layer == 1 ? ENCODE_TYPE_MP3 : layer == 2 ? ENCODE_TYPE_MPEG_AUDIO : 0;
  }
  return true;
}

void CMP4VODStream::FillRecord(const VODSampleEntry& entry, FrameInfo* frame) {
  frame->frametype = entry.kind;
  frame->streamtype = STREAM_TYPE_MP4CHUNK;
  if (entry.kind == FRAME_TYPE_VIDEO) {
    frame->framesubtype = entry.subtype;
    frame->encodetype = m_nVideoEncodeType;
    frame->width = m_nVideoWidth;
    frame->height = m_nVideoHeight;
  } else {
    frame->encodetype = m_nAudioEncodeType;
    frame->samplespersec = m_nAudioSampleRate;
    frame->bitspersample = m_nAudioBitsPerSample;
  }
  frame->rate = entry.rate;
  frame->timestamp = entry.timestamp;
  frame->frameseq = entry.sequence;
  const uint64_t second = entry.timestamp / 1000;
  if (second != m_nDateSecond) {
    m_date = Mp4TimeToTimeInfo(static_cast<uint32_t>(second + m_moov.GetCreationTime()));
    m_nDateSecond = second;
  }
  SetFrameDateTime(frame, m_date);
}

}  // namespace Quenor::Zolmar
