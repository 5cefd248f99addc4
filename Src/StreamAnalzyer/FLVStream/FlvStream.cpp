/*
 * Cuts a buffered FLV byte stream into tags and turns each audio or video tag into a frame for the
 * callback. ParseData enters ParseTags, which looks for a plausible tag header, waits until the
 * whole tag is buffered, then runs BuildFrame, CheckFrame and the callback in that order.
 * Configuration tags yield no frame: they update the stored parameter sets, AAC settings or frame
 * rate that later tags draw on, so tags must be taken in stream order. Helpers signal "nothing to
 * deliver" by leaving the body length at zero. Raw video and non-AAC audio frames point into the
 * input, while H.264 and AAC frames point into copies held by the stream.
 */
#include "StreamAnalzyer/FLVStream/FlvStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "ESParse/AudioFrameReader.h"
#include "BoundedReader.h"
#include "ESParse/ESParserTable.h"
#include "ErrorCode.h"
#include "LogicData.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kSource = "Src\\StreamAnalzyer\\FLVStream\\FlvStream";

// Type (1 byte), data size (3), timestamp (3 low bytes, then 1 high byte) and stream id (3).
constexpr uint32_t kTagHeaderSize = 11;
constexpr uint32_t kPreviousTagSize = 4;
constexpr uint32_t kTagAudio = 8;
constexpr uint32_t kTagVideo = 9;
constexpr uint32_t kTagScript = 18;

constexpr uint32_t kCodecSorenson = 2;
constexpr uint32_t kCodecH264 = 7;
constexpr uint32_t kCodecMpeg4 = 9;

constexpr uint32_t kAvcHeaderSize = 5;  // codec byte, packet type, composition time
constexpr uint32_t kAacHeaderSize = 2;  // format byte, packet type
// In milliseconds, so 15 minutes; a larger offset is taken as damage and ignored.
constexpr int32_t kMaxCompositionTime = 900000;
// aac_frame_length has 13 bits and counts the 7 header bytes.
constexpr uint32_t kMaxAdtsPayload = 0x1FFF - 7;
// Key frames are searched for parameter sets only this far.
constexpr uint32_t kParameterSetScan = 256;

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
// The leading 0x00 0x09 is the length of the name, so the key matches only a property called
// exactly "framerate", not a longer name that ends the same way.
constexpr uint8_t kFrameRateKey[11] = {0x00, 0x09, 'f', 'r', 'a', 'm', 'e', 'r', 'a', 't', 'e'};


bool IsTagType(uint32_t type) { return type == kTagAudio || type == kTagVideo || type == kTagScript; }

// Tests four bytes at once: the type in the top byte and the data size in the other three.
// 0x09000123 passes, 0x09000000 fails for its empty body. Script tags do not count here, though
// the tag walk accepts them.
bool IsTagCode(uint32_t code) {
  const uint32_t top = code >> 24;
  return (top == kTagAudio || top == kTagVideo) && (code & 0xFFFFFF) != 0;
}

// First position in [from, end) whose byte can open a tag; end when none.
// Walks contiguous runs so that a resync costs no call per byte.
int64_t NextTagCandidate(CLogicData* input, int64_t from, int64_t end) {
  while (from < end) {
    uint32_t spanLen = 0;
    const uint8_t* span = input->GetSpan(static_cast<int32_t>(from), &spanLen);
    // An unreadable run ends the search as if no candidate were left, so the loop cannot spin
    // without advancing.
    if (span == nullptr || spanLen == 0) return end;
    const int64_t limit = std::min<int64_t>(spanLen, end - from);
    for (int64_t i = 0; i < limit; ++i) {
      if (IsTagType(span[i])) return from + i;
    }
    from += limit;
  }
  return end;
}

// Meant for differences only. Unsigned subtraction wraps, so the distance between two nearby
// pointers is right even when their low halves straddle a 4 GiB boundary: 0x00000001 - 0xFFFFFFFF
// gives 2.
uint32_t Low32(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

constexpr uint32_t kAacSampleRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                          24000, 22050, 16000, 12000, 11025, 8000};
constexpr uint32_t kSoundRates[4] = {5500, 11000, 22000, 44000};

}  // namespace

CFlvStream::CFlvStream() = default;

// The parser made by EnsureParser is owned here.
CFlvStream::~CFlvStream() { delete m_pESParser; }

// Unlike IsFrameEndCode, a match also leaves the tag type in m_nSyncCode.
bool CFlvStream::IsSyncCode(uint32_t code) {
  if (!IsTagCode(code)) return false;
  m_nSyncCode = code >> 24;
  return true;
}

bool CFlvStream::IsFrameEndCode(uint32_t code) { return IsTagCode(code); }

int CFlvStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  // Frames delivered by the previous call may point into these copies, so a sink must not use such
  // pointers after the next ParseData begins.
  m_FrameCopies.Clear();
  // A tag split over many network-sized inputs is looked at again only once
  // the input can hold it, not on every input.
  return ParseOrKeepWaiting(input, sink, [&] { return ParseTags(input, sink); });
}

int CFlvStream::ParseTags(CLogicData* input, IFrameCallBack* sink) {
  const int64_t n = input->GetSize();
  m_pCallBack = sink;
  BeginParse();

  FrameInfo frame;
  FrameExtInfo ext;
  int64_t pos = 0;
  // Strictly less: a tag needs its header and at least one more byte.
  while (pos + kTagHeaderSize < n) {
    pos = NextTagCandidate(input, pos, n - kTagHeaderSize);
    if (pos + kTagHeaderSize >= n) break;
    TagHeader header{};
    // The type values 8, 9 and 18 are common inside media data, so a candidate byte proves little.
    // When the rest of the header does not fit, the search resumes one byte on, not a whole tag
    // length on, because the length read there means nothing.
    if (!ReadTagHeader(input, pos, &header) || !IsTagStart(header)) {
      ++pos;
      continue;
    }
    // With 100 data bytes the tag takes 100 + 11 + 4 = 115 bytes.
    const int64_t tagLength = int64_t{header.dataSize} + kTagHeaderSize + kPreviousTagSize;
    if (pos + tagLength > n) {
      // The tag begins the next input.
      AwaitInputSize(tagLength);
      break;
    }
    // The zeroed body length is what later marks a tag as having no frame; without clearing, a
    // configuration tag would repeat the pointers and length of the tag before it.
    std::memset(&frame, 0, sizeof frame);
    std::memset(&ext, 0, sizeof ext);
    frame.streamtype = STREAM_TYPE_FLV;
    const uint32_t start = static_cast<uint32_t>(pos);
    if (!BuildFrame(input, start, &frame, &ext)) break;
    CheckFrame(input, start, &frame, &ext);
    // The difference is 1 for audio whose body skips the format byte, and 0 for the other frames.
    input->SetFramePos(static_cast<int32_t>(start + (Low32(frame.framebody) - Low32(frame.framedata))),
                       static_cast<int32_t>(start));
    const bool media = frame.frametype == FRAME_TYPE_VIDEO || frame.frametype == FRAME_TYPE_AUDIO;
    // Filters out script tags, AVC and AAC configuration tags, unknown video codecs and pictures
    // that could not be assembled; the latter two still count as video but have no body.
    if (media && static_cast<int32_t>(frame.framebodylen) > 0) CallBackFrame(&frame, nullptr);
    pos += tagLength;
  }
  EndParse();
  return KeepTail(input, std::min(pos, n));
}

bool CFlvStream::ReadTagHeader(CLogicData* input, int64_t pos, TagHeader* header) {
  const uint8_t* p = input->GetData(static_cast<int32_t>(pos), kTagHeaderSize);
  if (p == nullptr) return false;
  header->tagType = p[0];
  header->dataSize = LoadBE24(p + 1);
  // The fourth timestamp byte holds the top 8 bits: 00 00 10 followed by 01 reads as 0x01000010.
  header->timestamp = LoadBE24(p + 4) | (uint32_t{p[7]} << 24);
  header->streamId = LoadBE24(p + 8);
  return true;
}

bool CFlvStream::IsTagStart(const TagHeader& header) {
  return IsTagType(header.tagType) && header.dataSize != 0 && header.streamId == 0;
}

bool CFlvStream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  TagHeader header{};
  if (!ReadTagHeader(input, start, &header)) return false;
  const uint64_t tagEnd = uint64_t{start} + kTagHeaderSize + header.dataSize + kPreviousTagSize;
  if (input->GetSize() < tagEnd) return false;
  // Data and trailer are requested as one contiguous block, since the helpers index into the tag
  // directly.
  const uint8_t* data = input->GetData(static_cast<int32_t>(start + kTagHeaderSize),
                                       static_cast<int32_t>(header.dataSize + kPreviousTagSize));
  if (data == nullptr) return false;
  // Raw video, non-AAC audio and script frames store this pointer in the frame, which takes a
  // writable one.
  uint8_t* tag = const_cast<uint8_t*>(data);
  switch (header.tagType) {
    case kTagVideo:
      // No timestamp is set here, unlike in the other cases: ParseVideoTag derives it, for H.264
      // with the composition offset added.
      frame->frametype = FRAME_TYPE_VIDEO;
      frame->deinterlace = 2;
      ParseVideoTag(frame, tag, header);
      break;
    case kTagAudio:
      frame->frametype = FRAME_TYPE_AUDIO;
      frame->timestamp = header.timestamp;
      ParseAudioTag(frame, tag, header);
      break;
    default:
      frame->frametype = FRAME_TYPE_DATA;
      frame->timestamp = header.timestamp;
      ParseMetadata(frame, tag, header.dataSize);
      break;
  }
  return true;
}

void CFlvStream::CheckFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  TagHeader header{};
  if (!ReadTagHeader(input, start, &header)) return;
  const uint32_t dataSize = header.dataSize;
  const uint8_t* trailer = input->GetData(static_cast<int32_t>(start + kTagHeaderSize + dataSize), kPreviousTagSize);
  // The trailer repeats the tag length including its header: 100 data bytes give 111. A trailer
  // below 11 wraps to a huge number and so cannot equal a 24-bit size. A mismatch only marks the
  // frame; it is still delivered, and the walk still advances by the header's size.
  if (trailer == nullptr || LoadBE32(trailer) - kTagHeaderSize != dataSize) frame->valid = PARSE_STATUS_SEARCH_END;
}

// Creates the parser at the first video tag that needs one and keeps it until destruction. It
// stays null for other codecs, so callers test it before use.
void CFlvStream::EnsureParser(uint32_t codec) {
  if (m_pESParser != nullptr) return;
  switch (codec) {
    case kCodecSorenson:
      m_pESParser = CreateESParser(ENCODE_TYPE_SORENSON_H263);
      break;
    case kCodecH264:
      m_pESParser = CreateESParser(ENCODE_TYPE_H264);
      break;
    case kCodecMpeg4:
      m_pESParser = CreateESParser(ENCODE_TYPE_MPEG4);
      break;
    default:
      break;
  }
}

// Only a fallback: it must run after the elementary stream parser, so that a rate found in the
// video itself wins over the one from the script tag.
void CFlvStream::ApplyMetadataRate(FrameInfo* frame) const {
  if (frame->rate == 0 && m_nMetadataRate != 0) frame->rate = m_nMetadataRate;
}

void CFlvStream::ParseRawVideo(FrameInfo* frame, uint8_t* tag, const TagHeader& header, uint32_t encodeType) {
  EnsureParser(encodeType == ENCODE_TYPE_MPEG4 ? kCodecMpeg4 : kCodecSorenson);
  frame->framedata = tag + 1;
  frame->framebody = tag + 1;
  // ParseTags admits no empty tag, so this cannot wrap. A tag with the codec byte alone gives
  // length 0 and is not delivered.
  frame->framedatalen = header.dataSize - 1;
  frame->framebodylen = header.dataSize - 1;
  frame->timestamp = header.timestamp;
  if (m_pESParser != nullptr) m_pESParser->Parse(frame->framebody, frame->framebodylen, frame);
  ApplyMetadataRate(frame);
  m_Helper.FillVideoInfo(frame);
  // Set after the parser and the helper have run, so the tag's codec has the last word.
  frame->encodetype = encodeType;
  frame->frameseq = ++m_Helper.m_nVideoCount;
}

void CFlvStream::ParseVideoTag(FrameInfo* frame, uint8_t* tag, const TagHeader& header) {
  // The first byte holds the frame type in its high half and the codec in its low half: 0x17 is
  // type 1 with H.264, 0x27 is type 2 with H.264.
  const uint32_t codec = tag[0] & 0x0F;
  const uint32_t frameType = tag[0] >> 4;
  frame->encodetype = ENCODE_TYPE_UNKNOWN;
  if (codec == kCodecSorenson) {
    ParseRawVideo(frame, tag, header, ENCODE_TYPE_SORENSON_H263);
  } else if (codec == kCodecMpeg4) {
    ParseRawVideo(frame, tag, header, ENCODE_TYPE_MPEG4);
  } else if (codec == kCodecH264) {
    // Besides labelling the frame, this decides whether AssembleAVC applies its key-picture rules
    // and adds parameter sets.
    frame->framesubtype = frameType == 2 ? FRAME_SUBTYPE_P : FRAME_SUBTYPE_I;
    EnsureParser(codec);
    // A tag too short for its AVC header carries nothing; the bytes after
    // it are the trailer, not a composition time.
    if (header.dataSize <= kAvcHeaderSize) return;
    int32_t cts = static_cast<int32_t>(LoadBE24(tag + 2));
    // Extends the 24-bit sign: 0xFFFFD8 becomes -40. The unsigned addition below then wraps to the
    // right result, so a tag time of 1000 gives 960.
    if (cts & 0x800000) cts -= 0x1000000;
    frame->timestamp = header.timestamp + static_cast<uint32_t>(cts);
    if (cts < 0) {
      ZM_LOG(3, kSource, "Quenor::Zolmar::CFlvStream::ParseVideoTag",
             "Negative cts, previous timestamps might be wrong.\n");
    } else if (cts > kMaxCompositionTime) {
      ZM_LOG(3, kSource, "Quenor::Zolmar::CFlvStream::ParseVideoTag", "Invalid timestamp\n");
      frame->timestamp = header.timestamp;
    }
    const uint8_t* payload = tag + kAvcHeaderSize;
    const uint32_t length = header.dataSize - kAvcHeaderSize;
    // Packet type 0 carries the decoder configuration, not a picture; it is stored for later key
    // frames and takes no frame number.
    if (tag[1] == 0) {
      StoreAVCConfig(payload, length);
      frame->frametype = FRAME_TYPE_NONE;
      return;
    }
    frame->encodetype = ENCODE_TYPE_H264;
    // The result can be ignored because a failed assembly leaves the body length at zero, which
    // stops delivery. The number below is still used up, so a dropped picture shows as a gap in
    // the sequence.
    AssembleAVC(frame, payload, length);
    frame->frameseq = ++m_Helper.m_nVideoCount;
  }
}

int CFlvStream::CopyDecoderConfig(CDynBuffer* out) const {
  CZMAutoMutexLock lock(&m_configLock);
  // Having no configuration yet is not an error: out is left as it was.
  if (m_DecoderConfig.GetUsed() == 0) return 0;
  return out->Append(m_DecoderConfig.GetData(), m_DecoderConfig.GetUsed(), false) != 0 ? 13 : 0;
}

FlvAacConfig CFlvStream::GetAacConfig() const {
  CZMAutoMutexLock lock(&m_configLock);
  return m_AacConfig;
}

void CFlvStream::StoreAVCConfig(const uint8_t* record, uint32_t length) {
  // Only the first SPS and PPS are taken. A record whose lengths run past
  // the tag leaves the parameter sets of the last good one in place; a good
  // one replaces them, so a stream that changes them stays bounded.
  if (length < 8) return;
  const uint64_t spsLength = LoadBE16(record + 6);
  // With a 20-byte SPS, the PPS count sits at 28, its length at 29 and its bytes at 31; a 4-byte
  // PPS thus needs a record of 35 bytes. The 64-bit sums keep the bounds checks from wrapping.
  const uint64_t ppsAt = 8 + spsLength;
  if (ppsAt + 3 > length) return;
  const uint64_t ppsLength = LoadBE16(record + ppsAt + 1);
  if (ppsAt + 3 + ppsLength > length) return;
  CZMAutoMutexLock lock(&m_configLock);
  // Room for the whole of it first: a record memory cannot hold leaves the
  // last one in place too, never a part of the new one.
  const uint64_t configLength = 2 * sizeof kStartCode + spsLength + ppsLength;
  if (configLength > m_DecoderConfig.GetCapacity() && m_DecoderConfig.Grow(false, configLength) != 0) return;
  m_DecoderConfig.Truncate(0);
  m_DecoderConfig.Append(kStartCode, sizeof kStartCode, false);
  m_DecoderConfig.Append(record + 8, static_cast<int64_t>(spsLength), false);
  m_DecoderConfig.Append(kStartCode, sizeof kStartCode, false);
  m_DecoderConfig.Append(record + ppsAt + 3, static_cast<int64_t>(ppsLength), false);
  // Points at the last three bytes of the second start code, the form m_UnitStarts uses. A 20-byte
  // SPS puts the four-byte code at 24 and this at 25.
  m_nConfigSecondUnit = static_cast<uint32_t>(sizeof kStartCode + spsLength + 1);
}

// Produces a start-code picture from either payload form. Payloads already in start-code form are
// copied whole; length-prefixed ones are checked by WalkUnits, copied, and have their length
// fields overwritten. The frame's subtype must be set beforehand.
bool CFlvStream::AssembleAVC(FrameInfo* frame, const uint8_t* payload, uint32_t length) {
  const bool key = frame->framesubtype == FRAME_SUBTYPE_I;
  bool carriesParameterSets = false;
  // Read as a length, these bytes would mean a one-byte unit, so they are taken as a start code.
  // The finding is kept for all later pictures of the stream.
  if (length >= 4 && LoadBE32(payload) == 1) m_nStartCodeForm = 1;
  if (key && m_nStartCodeForm == 0) {
    const uint64_t scanEnd = std::min(length, kParameterSetScan);
    // Hops from unit to unit by their lengths until an SPS (7) or PPS (8) appears; either one is
    // enough to keep the stored sets out. A 2-byte unit at 0 puts the next length field at 6 and
    // its type byte at 10. The 64-bit offset lets a damaged, huge length end the loop instead of
    // wrapping back.
    for (uint64_t offset = 0; offset + 4 < scanEnd;) {
      const uint32_t unitLength = LoadBE32(payload + offset);
      if (unitLength == 1) {
        m_nStartCodeForm = 1;
        break;
      }
      const uint32_t unitType = payload[offset + 4] & 0x1F;
      if (unitType == 7 || unitType == 8) {
        carriesParameterSets = true;
        break;
      }
      offset += uint64_t{unitLength} + 4;
    }
  }
  if (m_nStartCodeForm != 0) {
    uint8_t* copy = PublishFrame(frame, length);
    if (copy == nullptr) return false;
    std::memcpy(copy, payload, length);
    if (m_pESParser != nullptr) m_pESParser->Parse(copy, length, frame);
  } else {
    // The lock is not needed for reading here: the sets are replaced only by StoreAVCConfig, which
    // runs within the same parse.
    const bool withConfig = key && !carriesParameterSets && m_DecoderConfig.GetUsed() > 0;
    const uint32_t configLength = withConfig ? static_cast<uint32_t>(m_DecoderConfig.GetUsed()) : 0;
    uint32_t unitsEnd = 0;
    if (!WalkUnits(payload, length, key, withConfig, &unitsEnd)) return false;
    uint8_t* copy = PublishFrame(frame, configLength + unitsEnd);
    if (copy == nullptr) return false;
    if (withConfig) std::memcpy(copy, m_DecoderConfig.GetData(), configLength);
    // The units keep their places: each length field becomes a start code.
    std::memcpy(copy + configLength, payload, unitsEnd);
    // Entries point at the three-byte code, hence the -1 to reach the full four bytes. The first
    // two entries belong to the stored parameter sets, which already have their start codes.
    for (size_t i = withConfig ? 2 : 0; i < m_UnitStarts.size(); ++i) {
      std::memcpy(copy + m_UnitStarts[i] - 1, kStartCode, sizeof kStartCode);
    }
    if (m_pESParser != nullptr) {
      m_pESParser->ParseUnits(copy, configLength + unitsEnd, m_UnitStarts.data(),
                              static_cast<uint32_t>(m_UnitStarts.size()), frame);
    }
  }
  ApplyMetadataRate(frame);
  m_Helper.FillVideoInfo(frame);
  return true;
}

bool CFlvStream::WalkUnits(const uint8_t* payload, uint32_t length, bool key, bool withConfig, uint32_t* end) {
  m_UnitStarts.clear();
  // Positions are relative to the finished frame, so units shift by the length of the sets in
  // front. With 32 bytes of sets, a unit at payload offset 0 is noted as 33, and one following 10
  // bytes of data as 47.
  const uint32_t base = withConfig ? static_cast<uint32_t>(m_DecoderConfig.GetUsed()) : 0;
  try {
    if (withConfig) {
      m_UnitStarts.push_back(1);
      m_UnitStarts.push_back(m_nConfigSecondUnit);
    }
    // Inter pictures may end on a bare length field; key pictures ignore a
    // tail too short to hold one unit.
    const uint64_t minUnit = key ? 5 : 1;
    uint64_t offset = 0;
    while (offset + minUnit <= length) {
      // Only inter pictures get here with one to three stray bytes, and such a picture is refused.
      if (offset + 4 > length) return false;
      const uint64_t unitLength = LoadBE32(payload + offset);
      // A length field of zero is refused in key pictures but accepted in inter pictures.
      if ((key && unitLength == 0) || offset + 4 + unitLength > length) return false;
      // Where the three-byte start code that replaces the length field begins.
      m_UnitStarts.push_back(base + static_cast<uint32_t>(offset) + 1);
      offset += unitLength + 4;
    }
    *end = static_cast<uint32_t>(offset);
  } catch (const std::bad_alloc&) {
    // Running out of memory for the list costs this picture only; the tag walk goes on.
    return false;
  }
  return true;
}

uint8_t* CFlvStream::PublishFrame(FrameInfo* frame, uint32_t length) {
  uint8_t* copy = m_FrameCopies.Reserve(length);
  // The frame is left untouched on failure, so its length stays zero and it is not delivered.
  if (copy == nullptr) return nullptr;
  frame->framebody = copy;
  frame->framedata = copy;
  frame->framebodylen = length;
  frame->framedatalen = length;
  return copy;
}

void CFlvStream::ParseAudioTag(FrameInfo* frame, uint8_t* tag, const TagHeader& header) {
  const uint8_t flags = tag[0];
  const uint32_t soundFormat = flags >> 4;
  frame->frametype = FRAME_TYPE_AUDIO;
  // The flag bits give starting values that a format may override below. 0xAF splits into format
  // 10, rate index 3, 16 bits and two channels.
  frame->samplespersec = kSoundRates[(flags >> 2) & 3];
  frame->bitspersample = (flags & 2) != 0 ? 16 : 8;
  frame->channels = (flags & 1) != 0 ? 2 : 1;
  switch (soundFormat) {
    case 0:
      frame->encodetype = ENCODE_TYPE_PCM16;
      break;
    case 1:
      frame->encodetype = ENCODE_TYPE_ADPCM;
      break;
    case 3:
      frame->encodetype = frame->bitspersample == 8 ? ENCODE_TYPE_PCM8 : ENCODE_TYPE_PCM16;
      break;
    case 7:
    case 8:
      frame->encodetype = soundFormat == 7 ? ENCODE_TYPE_G711A : ENCODE_TYPE_G711U;
      // G.711 has fixed parameters here, whatever the flag bits say.
      frame->samplespersec = 8000;
      frame->bitspersample = 16;
      frame->channels = 1;
      break;
    case 10:
      frame->encodetype = ENCODE_TYPE_AAC;
      ParseAacTag(frame, tag, header);
      // Leaves before the shared code below, because AAC sets its own data pointers and must not
      // number its configuration tags.
      return;
    default:
      frame->encodetype = ENCODE_TYPE_UNKNOWN;
      break;
  }
  // G.711 frames are the samples after the format byte alone. For the other
  // formats the whole tag data is the frame and the bytes after the format
  // byte its body. The file parser reads a frame again the same way.
  const bool g711 = frame->encodetype == ENCODE_TYPE_G711A || frame->encodetype == ENCODE_TYPE_G711U;
  frame->framedata = g711 ? tag + 1 : tag;
  frame->framedatalen = g711 ? header.dataSize - 1 : header.dataSize;
  frame->framebody = tag + 1;
  frame->framebodylen = header.dataSize - 1;
  frame->frameseq = ++m_Helper.m_nAudioCount;
}

void CFlvStream::ParseAacTag(FrameInfo* frame, const uint8_t* tag, const TagHeader& header) {
  // Shorter tags hold no payload; what follows them is the trailer.
  if (header.dataSize <= kAacHeaderSize) return;
  if (tag[1] == 0) {
    CZMAutoMutexLock lock(&m_configLock);
    // Splits two bytes into 5, 4, 4, 1, 1 and 1 bits: 0x12 0x10 gives object type 2, rate index 4
    // (44100 Hz) and channel configuration 2. The lock keeps GetAacConfig from copying a
    // half-written set.
    m_AacConfig.audioObjectType = tag[2] >> 3;
    m_AacConfig.samplingFrequencyIndex = ((tag[2] & 7) << 1) | (tag[3] >> 7);
    m_AacConfig.channelConfiguration = (tag[3] >> 3) & 15;
    m_AacConfig.frameLengthFlag = (tag[3] >> 2) & 1;
    m_AacConfig.dependsOnCoreCoder = (tag[3] >> 1) & 1;
    m_AacConfig.extensionFlag = tag[3] & 1;
    return;
  }
  frame->frameseq = ++m_Helper.m_nAudioCount;
  const uint32_t payloadLength = header.dataSize - kAacHeaderSize;
  // An ADTS header cannot state a longer frame: such a payload is not handed
  // on rather than cut.
  if (payloadLength > kMaxAdtsPayload) return;
  // Rebuilt for each frame, since the header states that frame's length.
  BuildADTSHeader(payloadLength);
  // Indexes 12 to 15 have no table entry; the rate from the tag's flag bits then stands.
  if (m_AacConfig.samplingFrequencyIndex < 12) {
    frame->samplespersec = kAacSampleRates[m_AacConfig.samplingFrequencyIndex];
  }
  // Reads the channel configuration back from the header just built, where its three bits straddle
  // two bytes: for 2, the first part is 0 and the second is 2.
  frame->channels = ((m_AdtsHeader[2] & 1) << 2) | (m_AdtsHeader[3] >> 6);
  uint8_t* copy = PublishFrame(frame, sizeof m_AdtsHeader + payloadLength);
  if (copy == nullptr) return;
  std::memcpy(copy, m_AdtsHeader, sizeof m_AdtsHeader);
  std::memcpy(copy + sizeof m_AdtsHeader, tag + kAacHeaderSize, payloadLength);
}

void CFlvStream::BuildADTSHeader(uint32_t payloadLength) {
  // The reverse of the split in ParseAacTag: object type 2, rate index 4 and channel configuration
  // 2 pack back into 0x12 0x10.
  const uint8_t config[2] = {
      static_cast<uint8_t>((m_AacConfig.audioObjectType << 3) | (m_AacConfig.samplingFrequencyIndex >> 1)),
      static_cast<uint8_t>(((m_AacConfig.samplingFrequencyIndex & 1) << 7) | (m_AacConfig.channelConfiguration << 3) |
                           (m_AacConfig.frameLengthFlag << 2) | (m_AacConfig.dependsOnCoreCoder << 1) |
                           m_AacConfig.extensionFlag),
  };
  // The qualifier is required: the member of the same name hides the free function.
  Zolmar::BuildADTSHeader(config, sizeof config, payloadLength, m_AdtsHeader);
}

void CFlvStream::ParseMetadata(FrameInfo* frame, uint8_t* tag, uint32_t dataSize) {
  frame->framedata = tag;
  frame->framebody = tag;
  frame->framedatalen = dataSize;
  frame->framebodylen = dataSize;
  // The smallest useful size: 11 key bytes, 1 type byte and an 8-byte number.
  if (dataSize < 20) return;
  const uint8_t* first = tag;
  // Limits matches to those with the whole number still inside the tag. With 20 bytes the search
  // range is 11 long, so only position 0 can match, and the last byte read is 19.
  const uint8_t* end = tag + dataSize - 20 + sizeof kFrameRateKey;
  const uint8_t* match = std::search(first, end, kFrameRateKey, kFrameRateKey + sizeof kFrameRateKey);
  if (match == end) return;
  // The number is a big-endian double. Gathering it into an integer first makes the copy
  // independent of the machine's byte order: 0x4039000000000000 is 25.0.
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | match[12 + i];
  double rate = 0;
  std::memcpy(&rate, &bits, sizeof rate);
  // A value no 32-bit rate can hold (NaN among them) is ignored rather than
  // converted, which would be undefined.
  if (!(rate > -1.0 && rate < 4294967296.0)) return;
  // The fraction is cut off, so 29.97 becomes 29. A result of 0 makes ApplyMetadataRate leave
  // frames without a rate as they are.
  m_nMetadataRate = static_cast<uint32_t>(rate);
}

}  // namespace Quenor::Zolmar
