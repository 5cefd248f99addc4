#include "StreamAnalzyer/MPEG-2/PSStream.h"

#include <cstring>

#include "ErrorCode.h"
#include "ESParse/AudioFrameReader.h"
#include "LogicData.h"
#include "StreamAnalzyer/MPEG-2/PESParser.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kSource = "Src\\StreamAnalzyer\\MPEG-2\\PSStream";

constexpr uint32_t kPackCode = 0x1BA;
constexpr uint32_t kSystemHeaderCode = 0x1BB;
constexpr uint32_t kMapCode = 0x1BC;
constexpr uint32_t kPackHeaderBytes = 14;
// The PES header as far as its header-data length byte.
constexpr uint32_t kPESFixedHeader = 9;
// The 90 kHz clock of the time stamps counts 33 bits.
constexpr int64_t kPtsRange = int64_t{1} << 33;
constexpr uint8_t kFakeSync[4] = {0x00, 0x00, 0x01, 0xBA};

enum class StreamKind { kNone, kVideo, kAudio };

struct StreamTypeRow {
  uint8_t streamType;
  uint32_t encodeType;
  StreamKind kind;
  bool detectable;  // left alone when the video codec is auto-detected
};

constexpr StreamTypeRow kStreamTypes[] = {
    {0x02, ENCODE_TYPE_MPEG2, StreamKind::kVideo, true},    {0x10, ENCODE_TYPE_MPEG4, StreamKind::kVideo, true},
    {0x1B, ENCODE_TYPE_H264, StreamKind::kVideo, true},     {0x24, ENCODE_TYPE_H265, StreamKind::kVideo, true},
    {0x80, ENCODE_TYPE_SVAC, StreamKind::kVideo, true},     {0xB0, ENCODE_TYPE_H264_HIK, StreamKind::kVideo, false},
    {0xB1, ENCODE_TYPE_MJPEG, StreamKind::kVideo, false},   {0x03, ENCODE_TYPE_MPEG_AUDIO, StreamKind::kAudio, false},
    {0x04, ENCODE_TYPE_MPEG_AUDIO, StreamKind::kAudio, false}, {0x0F, ENCODE_TYPE_AAC, StreamKind::kAudio, false},
    {0x90, ENCODE_TYPE_G711A, StreamKind::kAudio, false},   {0x91, ENCODE_TYPE_G711U, StreamKind::kAudio, false},
    {0x92, ENCODE_TYPE_G7221, StreamKind::kAudio, false},   {0x93, ENCODE_TYPE_G7231, StreamKind::kAudio, false},
    {0x96, ENCODE_TYPE_G726_32, StreamKind::kAudio, false}, {0x99, ENCODE_TYPE_G729, StreamKind::kAudio, false},
    {0x9C, ENCODE_TYPE_PCM8, StreamKind::kAudio, false},
};

const StreamTypeRow* FindStreamType(uint32_t streamType) {
  for (const auto& row : kStreamTypes) {
    if (row.streamType == streamType) return &row;
  }
  return nullptr;
}

uint32_t G726EncodeType(uint32_t bitrate) {
  switch (bitrate) {
    case 40000:
      return ENCODE_TYPE_G726_40;
    case 32000:
      return ENCODE_TYPE_G726_32;
    case 24000:
      return ENCODE_TYPE_G726_24;
    case 16000:
      return ENCODE_TYPE_G726_16;
    default:
      return 0;
  }
}

bool IsPackOrPacketCode(uint32_t code) {
  return code == kPackCode || code == kSystemHeaderCode || CPESParser::IsPSStartCode(static_cast<int32_t>(code));
}

// Bytes a PES packet needs to hold its own header; 0 when not even the
// fixed part is there.
uint32_t PESHeaderBytes(const uint8_t* pes, uint32_t len) {
  return pes != nullptr && len >= kPESFixedHeader ? kPESFixedHeader + pes[8] : 0;
}

// The step from one 33-bit time stamp to the next. Pictures in decode order
// step back (a B picture comes after the later picture it refers to); only a
// step back by more than half the clock's range is the clock wrapping.
int64_t PtsStep(uint64_t last, uint64_t now) {
  int64_t step = static_cast<int64_t>(now % kPtsRange) - static_cast<int64_t>(last % kPtsRange);
  if (step < -kPtsRange / 2) step += kPtsRange;
  if (step > kPtsRange / 2) step -= kPtsRange;
  return step;
}

}  // namespace

CPSStream::CPSStream() {
  m_ESCombiner.SetCallback(this);
  m_PacketCombiner.SetCallback(this);
}

bool CPSStream::GetParam(const char* key, int64_t* value) {
  if (key == nullptr || value == nullptr) return false;
  if (std::strcmp(key, "drop_frames_before_i") == 0) {
    *value = m_bDropBeforeI ? 1 : 0;
    return true;
  }
  if (std::strcmp(key, "auto_detect_video_encode_type") == 0) {
    *value = m_bAutoDetect ? 1 : 0;
    return true;
  }
  return false;
}

bool CPSStream::SetParam(const char* key, int64_t value) {
  if (key == nullptr) return false;
  if (std::strcmp(key, "drop_frames_before_i") == 0) {
    m_bDropBeforeI = value != 0;
    return true;
  }
  if (std::strcmp(key, "auto_detect_video_encode_type") == 0) {
    m_bAutoDetect = value != 0;
    return true;
  }
  return false;
}

bool CPSStream::IsSyncCode(uint32_t code) {
  if (code != kPackCode) return false;
  m_nSyncCode = code;
  return true;
}

bool CPSStream::IsFrameEndCode(uint32_t code) { return IsSyncCode(code); }

void CPSStream::CallBackFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) { OnFrame(frame, nullptr); }

int CPSStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  m_pInput = input;
  m_bPacketMode = input->IsPacketMode() != 0;
  m_pCallBack = sink;
  m_Cursor.Reset(input);
  BeginParse();
  const uint32_t size = input->GetSize();
  uint32_t code = 0xFFFFFFFFu;
  int64_t scanStop = -1;
  uint32_t p = m_nResume;
  while (p < size) {
    code = (code << 8) | m_Cursor.At(p);
    if (!IsSyncCode(code)) {
      ++p;
      continue;
    }
    const uint32_t start = p - 3;
    FrameInfo pack{};
    if (!BuildFrame(input, start, &pack, nullptr)) {
      scanStop = start;
      break;
    }
    code = 0xFFFFFFFFu;
    if (m_bPackAbandoned) {
      m_bPackAbandoned = false;
      p = start + 4;
      continue;
    }
    p = m_nPackEnd + 1;
    CallBackFrame(&pack, nullptr);
  }
  if (scanStop < 0) {
    // The last three bytes may begin a pack header completed by the next call.
    scanStop = size >= 3 ? static_cast<int64_t>(size) - 3 : 0;
    if (scanStop < m_nResume) scanStop = m_nResume;
  }
  return FinishParse(scanStop);
}

// Keeps the packs since the last reported frame (their bytes are the next
// picture's whole-frame data) and, beyond them, only what the next call must
// scan again: without packs, nothing before the scan stopped.
int CPSStream::FinishParse(int64_t scanStop) {
  const uint32_t size = m_pInput->GetSize();
  LetGoOfOldPacks(scanStop);
  uint32_t keepFrom = m_nKeepFrom;
  if (m_Ranges.empty && scanStop > keepFrom) keepFrom = static_cast<uint32_t>(scanStop);
  if (size < keepFrom) {
    m_nKeepFrom = 0;
    return m_pInput->Consume(0);
  }
  const int result = m_pInput->Consume(static_cast<int32_t>(keepFrom));
  m_PacketCombiner.OnDataConsumed(keepFrom);
  m_nKeepFrom = 0;
  if (result != 0) return result;
  m_nResume = 0;
  if (!m_Ranges.empty) {
    m_Ranges.firstStart -= keepFrom;
    m_Ranges.lastStart -= keepFrom;
    m_Ranges.lastEnd -= keepFrom;
    m_nResume = static_cast<uint32_t>(scanStop) - keepFrom;
  }
  return 0;
}

// The packs kept for the next picture keep every byte after them too, up to
// where the scan stopped (a pack left unfinished, packs that were skipped):
// once those pass the cap the older packs are let go, and all of them when
// even the last one lies that far back, so that what is held stays bounded
// whatever came before.
void CPSStream::LetGoOfOldPacks(int64_t scanStop) {
  if (m_Ranges.empty) return;
  if (scanStop - m_Ranges.firstStart > static_cast<int64_t>(kMaxKeptBytes)) {
    m_nKeepFrom = m_Ranges.lastStart;
    m_Ranges.firstStart = m_Ranges.lastStart;
    m_Ranges.total = static_cast<uint64_t>(m_Ranges.lastEnd) + 1 - m_Ranges.lastStart;
  }
  if (scanStop - m_Ranges.lastStart > static_cast<int64_t>(kMaxKeptBytes)) {
    m_Ranges = PackRanges{};
    m_nKeepFrom = 0;
  }
}

bool CPSStream::IsValidCodeAt(uint32_t pos) { return IsPackOrPacketCode(m_Cursor.BE32(pos)); }

uint32_t CPSStream::TrySkipPSHeader(uint32_t start) {
  const uint64_t size = m_pInput->GetSize();
  if (static_cast<uint64_t>(start) + kPackHeaderBytes > size) return 0;
  const uint32_t length = kPackHeaderBytes + (m_Cursor.At(start + 13) & 7);
  if (static_cast<uint64_t>(start) + length > size) return 0;
  if (static_cast<uint64_t>(start) + length + 4 <= size && !IsValidCodeAt(start + length)) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CPSStream::TrySkipPSHeader",
           "After PS Header is not a Valid ID, MAYBE some wrong in data.\n");
  }
  return length;
}

uint32_t CPSStream::TrySkipPESOrSystemHeader(uint32_t start, bool tolerant) {
  const uint64_t size = m_pInput->GetSize();
  if (static_cast<uint64_t>(start) + 6 > size) return 0;
  const uint64_t end = static_cast<uint64_t>(start) + 6 + m_Cursor.BE16(start + 4);
  if (end > size) return 0;
  const uint32_t length = static_cast<uint32_t>(end - start);
  if (end + 4 > size) return tolerant ? length : 0;
  if (IsValidCodeAt(static_cast<uint32_t>(end))) return length;
  ZM_LOG(3, kSource, "Quenor::Zolmar::CPSStream::TrySkipPESOrSystemHeader",
         "After PES(or System header) is not a Valid ID, MAYBE some wrong in data.\n");
  // Not trusted: step over the start code and length only, so that a packet
  // hidden inside is still found.
  return tolerant ? length : 6;
}

bool CPSStream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  const uint32_t size = input->GetSize();
  uint64_t q = static_cast<uint64_t>(start) + m_nPackScanOffset;
  if (m_nPackScanOffset == 0) {
    const uint32_t header = TrySkipPSHeader(start);
    if (header == 0) return false;
    q += header;
  }
  uint32_t code = 0xFFFFFFFFu;
  // Where the code register last started afresh: a pack header that ends in
  // the next call must be read again with the bytes seen so far.
  uint64_t fresh = q;
  bool ended = false;
  bool waiting = false;
  while (q < size) {
    code = (code << 8) | m_Cursor.At(static_cast<uint32_t>(q));
    uint32_t skip = 0;
    if (code == kSystemHeaderCode || code == kMapCode) {
      skip = TrySkipPESOrSystemHeader(static_cast<uint32_t>(q - 3), true);
    } else if (code == kPackCode) {
      ended = true;
      break;
    } else if (CPESParser::IsPSStartCode(static_cast<int32_t>(code))) {
      skip = TrySkipPESOrSystemHeader(static_cast<uint32_t>(q - 3), false);
    } else {
      ++q;
      continue;
    }
    if (skip == 0) {
      q -= 3;  // wait here for the rest of the packet
      waiting = true;
      break;
    }
    // A fresh register, so that a pack reads the same whether it arrived in
    // one piece or in several.
    q = q - 3 + skip;
    fresh = q;
    code = 0xFFFFFFFFu;
  }
  if (!ended) {
    if (!waiting) q = q >= fresh + 3 ? q - 3 : fresh;
    if (q - start > kMaxPackBytes) {
      ZM_LOG(3, kSource, "Quenor::Zolmar::CPSStream::BuildFrame", "pack passes %u bytes, skipped\n", kMaxPackBytes);
      m_nPackScanOffset = 0;
      m_bPackAbandoned = true;
      return true;
    }
    m_nPackScanOffset = static_cast<uint32_t>(q - start);
    return false;
  }
  const uint32_t end = static_cast<uint32_t>(q - 4);
  frame->streamtype = STREAM_TYPE_PS;
  if (!m_bPacketMode) {
    const uint8_t* bytes = input->GetData(static_cast<int32_t>(start), static_cast<int32_t>(end + 1 - start));
    if (bytes == nullptr) return false;
    frame->framedata = frame->framebody = const_cast<uint8_t*>(bytes);
    frame->framedatalen = frame->framebodylen = end + 1 - start;
    m_pPackBytes = bytes;
  }
  m_nPackStart = start;
  m_nPackEnd = end;
  if (m_Ranges.empty) {
    m_Ranges.firstStart = start;
    m_Ranges.total = 0;
    m_Ranges.empty = false;
  }
  m_Ranges.lastStart = start;
  m_Ranges.lastEnd = end;
  m_Ranges.total += static_cast<uint64_t>(end) + 1 - start;
  m_nPackScanOffset = 0;
  return true;
}

int CPSStream::OnFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (frame == nullptr) return 0;
  if (frame->streamtype == STREAM_TYPE_PS) {
    ParsePack();
  } else if (frame->streamtype == STREAM_TYPE_RAW) {
    OnCombinedPicture(frame);
  }
  return 0;
}

const uint8_t* CPSStream::PacketView(uint32_t s, uint32_t rest, uint32_t* avail) {
  if (!m_bPacketMode) {
    *avail = rest;
    return m_pPackBytes + s;
  }
  *avail = m_Cursor.Copy(m_nPackStart + s, rest < kHeaderCopy ? rest : kHeaderCopy, m_HeaderCopy);
  return *avail >= 4 ? m_HeaderCopy : nullptr;
}

// In packet mode the whole map is copied: descriptors may take it past the
// header copy.
uint32_t CPSStream::ReadMap(uint32_t s, uint32_t rest) {
  if (!m_bPacketMode) return ParsePSMapTable(m_pPackBytes + s, rest);
  const uint32_t total = rest >= 6 ? m_Cursor.BE16(m_nPackStart + s + 4) + 6 : rest;
  const uint32_t want = total < rest ? total : rest;
  try {
    m_MapCopy.resize(want);
  } catch (...) {
    return PES_ERR_MALFORMED;
  }
  const uint32_t copied = m_Cursor.Copy(m_nPackStart + s, want, m_MapCopy.data());
  return ParsePSMapTable(m_MapCopy.data(), copied);
}

void CPSStream::ParsePack() {
  const uint32_t length = m_nPackEnd + 1 - m_nPackStart;
  uint32_t i = kPackHeaderBytes + (m_Cursor.At(m_nPackStart + 13) & 7);
  uint32_t code = 0xFFFFFFFFu;
  FrameInfo pack{};
  while (i < length) {
    code = (code << 8) | m_Cursor.At(m_nPackStart + i);
    const uint32_t s = i - 3;
    const uint32_t advance = WalkStep(code, s, length - s, &pack);
    if (advance == 0) {
      ++i;
      continue;
    }
    code = 0xFFFFFFFFu;
    i = s + advance;
  }
}

// What one start code in the pack walk leads to; the bytes to advance from
// its start, 0 when the code starts nothing.
uint32_t CPSStream::WalkStep(uint32_t code, uint32_t s, uint32_t rest, FrameInfo* pack) {
  if ((code >> 8) != 1) return 0;
  const bool map = code == kMapCode;
  const bool audio = !map && IsAudioByMap(code);
  const bool video = !map && !audio && IsVideoByMap(code);
  const bool private1 = CPESParser::IsPrivateStream1(static_cast<int32_t>(code));
  if (!map && !audio && !video && !private1 && !CPESParser::IsPSStartCode(static_cast<int32_t>(code))) return 0;
  if (map) {
    m_nSubTypeValue = 0;
    return ReadMap(s, rest);
  }
  uint32_t avail = 0;
  const uint8_t* view = PacketView(s, rest, &avail);
  if (view == nullptr) return PES_ERR_MALFORMED;
  if (audio) {
    m_nPESStart = static_cast<int32_t>(s);
    return BuildAndCallBackAudioFrame(view, rest, avail);
  }
  if (video) {
    m_nPESStart = static_cast<int32_t>(s);
    pack->frametype = FRAME_TYPE_VIDEO;
    return BuildAndCallBackVideoFrame(view, rest);
  }
  if (private1) {
    PESPayload payload{};
    uint32_t headerLen = 0;
    const int32_t used = CPESParser::GetPayloadWithParse(view, rest, &payload, &headerLen, m_bPacketMode);
    return used > 0 ? static_cast<uint32_t>(used) : 4;
  }
  const int32_t length = CPESParser::GetPESLength(view, static_cast<int32_t>(rest));
  return length > 0 ? static_cast<uint32_t>(length) : 4;
}

bool CPSStream::IsAudioByMap(uint32_t code) {
  const uint16_t entry = m_StreamMap[code & 0xFF];
  const StreamTypeRow* row = entry != 0 ? FindStreamType(entry & 0xFF) : nullptr;
  if (row == nullptr) return CPESParser::IsAudioStreamId(static_cast<int32_t>(code));
  if (row->kind != StreamKind::kAudio) return false;
  m_nAudioEncodeType = row->encodeType;
  return true;
}

bool CPSStream::IsVideoByMap(uint32_t code) {
  const uint16_t entry = m_StreamMap[code & 0xFF];
  const StreamTypeRow* row = entry != 0 ? FindStreamType(entry & 0xFF) : nullptr;
  if (row == nullptr) return CPESParser::IsVideoStreamId(static_cast<int32_t>(code));
  if (row->kind != StreamKind::kVideo) return false;
  if (!(row->detectable && m_bAutoDetect)) m_nVideoEncodeType = row->encodeType;
  return true;
}

uint32_t CPSStream::ParsePSMapTable(const uint8_t* m, uint32_t len) {
  static constexpr const char* kFunction = "Quenor::Zolmar::CPSStream::ParsePSMapTable";
  if (m == nullptr || len < 16) {
    ZM_LOG(3, kSource, kFunction, "PS MAP must more than %d bytes, actual:%d.\n", 16, static_cast<int>(len));
    return PES_ERR_MALFORMED;
  }
  const uint32_t mapLength = LoadBE16(m + 4);
  const uint32_t total = mapLength + 6;
  if (len < total) {
    ZM_LOG(3, kSource, kFunction, "Program_stream_map_length(%d) is LESS than the input buffer len(%d).\n",
           static_cast<int>(mapLength), static_cast<int>(len));
    return PES_ERR_MALFORMED;
  }
  const uint32_t infoLength = LoadBE16(m + 8);
  if (infoLength + 16 > total) {
    ZM_LOG(3, kSource, kFunction, "Program_stream_info_length(%d) is too large, PS MAP len(%d).\n",
           static_cast<int>(infoLength), static_cast<int>(total));
    return PES_ERR_MALFORMED;
  }
  ParseDescriptors(m + 10, static_cast<int32_t>(infoLength), 0);
  const uint8_t* area = m + 12 + infoLength;
  const uint64_t areaLength = total - 16 - infoLength;
  uint64_t k = 0;
  while (k < areaLength) {
    if (areaLength - k < 4) {
      ZM_LOG(3, kSource, kFunction, "Wrong in Elementary Stream Map.\n");
      return PES_ERR_MALFORMED;
    }
    const uint8_t streamType = area[k];
    const uint32_t key = 0x100 | area[k + 1];
    const uint32_t infoLen = LoadBE16(area + k + 2);
    uint16_t& entry = m_StreamMap[key & 0xFF];
    if (entry != 0 && (entry & 0xFF) != streamType) {
      ZM_LOG(4, kSource, kFunction, "PS MAP: stream type changed, old value:%d, new value:%d.\n", entry & 0xFF,
             static_cast<int>(streamType));
    }
    entry = static_cast<uint16_t>(0x100 | streamType);
    k += infoLen + 4;
    if (k > areaLength) {
      ZM_LOG(3, kSource, kFunction, "Wrong stream info len in PS MAP.\n");
      return PES_ERR_MALFORMED;
    }
    ParseDescriptors(area + k - infoLen, static_cast<int32_t>(infoLen), key);
  }
  return total;
}

void CPSStream::ParseDescriptors(const uint8_t* d, int32_t len, uint32_t streamId) {
  if (d == nullptr || len < 3) return;
  const uint32_t length = static_cast<uint32_t>(len);
  uint32_t i = 0;
  while (i + 2 < length) {
    const uint32_t remaining = length - i;
    uint32_t used = 0;
    if (remaining > 3 && std::memcmp(d + i, "QNES", 4) == 0) {
      m_nStreamType = STREAM_TYPE_QNPS;
      if (CPESParser::IsAudioStreamId(static_cast<int32_t>(streamId))) {
        used = ParseQNAudioDescriptor(d + i, remaining);
      } else if (CPESParser::IsVideoStreamId(static_cast<int32_t>(streamId))) {
        used = ParseQNVideoDescriptor(d + i, remaining);
      }
      i += used != 0 ? used : 4;
      continue;
    }
    const uint8_t tag = d[i];
    if (tag >= 0x40 && tag <= 0x44) {
      used = ParseHIKDescriptor(d + i, remaining);
      m_nStreamType = STREAM_TYPE_HIKPS;
    } else {
      const uint32_t declared = (d[i + 1] + 2u) & 0xFF;
      used = declared < remaining ? declared : remaining;
    }
    i += used != 0 ? used : 2;
  }
}

uint32_t CPSStream::ParseQNVideoDescriptor(const uint8_t* d, uint32_t remaining) {
  if (d == nullptr || remaining < 20) return 0;
  const uint32_t packed = LoadLE32(d + 16);
  m_DescTime = PackedTimeToTimeInfo(&packed);
  return 20;
}

uint32_t CPSStream::ParseQNAudioDescriptor(const uint8_t* d, uint32_t remaining) {
  if (d == nullptr || remaining < 20) return 0;
  m_QNAudio.present = true;
  m_QNAudio.encodetype = LoadBE16(d + 6);
  m_QNAudio.samplerate = LoadBE32(d + 8) - kQNDescriptorOffset;
  m_QNAudio.bitspersample = (LoadBE16(d + 12) - kQNDescriptorOffset) & 0xFFFF;
  m_QNAudio.channels = (LoadBE16(d + 14) - kQNDescriptorOffset) & 0xFFFF;
  return 20;
}

uint32_t CPSStream::ParseHIKDescriptor(const uint8_t* d, uint32_t remaining) {
  static constexpr const char* kFunction = "Quenor::Zolmar::CPSStream::ParseHIKDescriptor";
  static constexpr uint32_t kMinLength[5] = {12, 20, 16, 11, 10};
  static constexpr const char* kNames[5] = {"Stream", "Device", "Video", "Audio", "Video Clip"};
  const uint32_t tag = d[0] - 0x40u;
  if (tag == 2 && remaining < 2) return 0;
  const uint32_t length = (d[1] + 2u) & 0xFF;
  if (remaining < length) return remaining;
  if (length < kMinLength[tag]) {
    ZM_LOG(3, kSource, kFunction, "Descriptor len is too small, MAYBE not HIK %s descriptor.\n", kNames[tag]);
    return length;
  }
  if (tag <= 1 && (d[2] != 'H' || d[3] != 'K')) {
    ZM_LOG(3, kSource, kFunction, "Wrong compony mark, need:'HK', actual:'%c%c'.\n", d[2], d[3]);
    return length;
  }
  switch (tag) {
    case 0:
      m_DescTime.year = d[6] + 2000u;
      m_DescTime.month = d[7] >> 4;
      m_DescTime.day = ((d[7] & 0x0Fu) << 1) | (d[8] >> 7);
      m_DescTime.hour = (d[8] >> 2) & 31u;
      m_DescTime.minute = ((d[8] & 3u) << 4) | (d[9] >> 4);
      m_DescTime.second = ((d[9] & 0x0Fu) << 2) | (d[10] >> 6);
      // Ten bits hold 0 to 999.
      m_DescTime.millisecond = (((d[10] & 0x3Fu) << 5) | (d[11] >> 3)) & 0x3FFu;
      break;
    case 2:
      m_HikVideo.present = true;
      m_HikVideo.width = LoadBE16(d + 6);
      m_HikVideo.height = LoadBE16(d + 8);
      m_HikVideo.interlace = d[10] >> 7;
      m_HikVideo.attribute = (d[10] >> 5) & 3u;
      m_HikVideo.interval = (static_cast<uint32_t>(d[13]) << 15) + (static_cast<uint32_t>(d[14]) << 7) + (d[15] >> 1);
      break;
    case 3:
      m_HikAudio.present = true;
      m_HikAudio.channelflag = d[4] & 1u;
      m_HikAudio.samplerate = (static_cast<uint32_t>(d[5]) << 14) + (static_cast<uint32_t>(d[6]) << 6) + (d[7] >> 2);
      m_HikAudio.bitrate = (static_cast<uint32_t>(d[8]) << 14) + (static_cast<uint32_t>(d[9]) << 6) + (d[10] >> 2);
      break;
    default:
      break;
  }
  return length;
}

void CPSStream::SetHikMediaInfo(const uint8_t* header) {
  if (header == nullptr) return;
  m_HikMedia.present = true;
  m_HikMedia.channels = header[14];
  m_HikMedia.bitspersample = header[15];
  m_HikMedia.samplerate = LoadLE32(header + 16);
  m_HikMedia.bitrate = LoadLE32(header + 20);
}

uint32_t CPSStream::BuildAndCallBackVideoFrame(const uint8_t* pes, uint32_t len) {
  const uint32_t header = PESHeaderBytes(pes, len);
  if (header == 0 || len < header) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CPSStream::BuildAndCallBackVideoFrame",
           "PES Video must more than %d bytes, actual:%d.\n", static_cast<int>(header ? header : kPESFixedHeader),
           static_cast<int>(len));
    return PES_ERR_MALFORMED;
  }
  PESPayload payload{};
  uint32_t headerLen = 0;
  const int32_t used = CPESParser::GetPayloadWithParse(pes, len, &payload, &headerLen, m_bPacketMode);
  const uint32_t advance = used > 0 ? static_cast<uint32_t>(used) : 4;
  if (payload.truncated != 0) m_nDataLost = 1;
  if (payload.length == 0 || payload.data == nullptr) return advance;
  m_nPrevPTS = m_nCurPTS;
  uint64_t pts = 0;
  if (CPESParser::GetPTS(pes, len, &pts) && pts != 0) m_nCurPTS = pts;
  if (payload.priority == 0) m_nSubTypeValue = 2;
  const bool give = m_nVideoEncodeType <= kMaxParsedEncodeType || m_nVideoEncodeType == ENCODE_TYPE_H264_HIK;
  if (!m_bPacketMode) {
    if (m_ESCombiner.SetEncodeType(m_nVideoEncodeType) == 0) m_ESCombiner.StoreEncodeType(m_nVideoEncodeType);
    // A payload the combiner cannot take (no memory, no parser for the
    // encode type) loses its picture there; the walk goes on with the next
    // packet, as with any damaged one.
    if (give) static_cast<void>(m_ESCombiner.InputData(&payload));
    return advance;
  }
  const uint32_t position = static_cast<uint32_t>(m_nPESStart) + headerLen + m_Ranges.lastStart;
  m_PacketCombiner.SetSource(m_pInput, position, advance > headerLen ? advance - headerLen : 0,
                             payload.privateMarker, payload.skipProbe != 0);
  if (m_PacketCombiner.SetEncodeType(m_nVideoEncodeType) == 0) m_PacketCombiner.StoreEncodeType(m_nVideoEncodeType);
  if (give) static_cast<void>(m_PacketCombiner.InputData());  // as for the byte mode above
  m_nPESStart = -1;
  return advance;
}

uint32_t CPSStream::BuildAndCallBackAudioFrame(const uint8_t* pes, uint32_t len, uint32_t avail) {
  const uint32_t header = PESHeaderBytes(pes, len);
  if (header == 0 || len < header) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CPSStream::BuildAndCallBackAudioFrame",
           "PES Audio must more than %d bytes, actual:%d.\n", static_cast<int>(header ? header : kPESFixedHeader),
           static_cast<int>(len));
    return PES_ERR_MALFORMED;
  }
  FrameInfo audio{};
  audio.frametype = FRAME_TYPE_AUDIO;
  audio.streamtype = m_nStreamType;
  uint64_t pts = 0;
  if (!CPESParser::GetPTS(pes, len, &pts)) pts = 0;
  audio.timestamp = static_cast<uint32_t>(pts / 90);
  SetFrameDateTime(&audio, m_DescTime);
  PESPayload payload{};
  uint32_t headerLen = 0;
  const int32_t used = CPESParser::GetPayloadWithParse(pes, len, &payload, &headerLen, m_bPacketMode);
  const uint32_t advance = used > 0 ? static_cast<uint32_t>(used) : 4;
  if (m_bDropBeforeI && !m_bISeen) return advance;
  const int32_t pesStart = m_nPESStart;
  // A packet without payload bytes is no frame.
  if (payload.length == 0 || payload.data == nullptr) return advance;
  if (m_HikVideo.present && m_nAudioCount > 1) AdvanceHikTime(&audio, pts);
  if (m_bPacketMode) {
    PacketQueue& views = m_AudioViews;
    views.clear();
    const uint32_t position = static_cast<uint32_t>(m_nPESStart) + headerLen + m_Ranges.lastStart;
    if (advance <= headerLen ||
        m_pInput->GetPackets(static_cast<int32_t>(position), static_cast<int32_t>(advance - headerLen), views) != 0 ||
        views.empty()) {
      return PES_ERR_MALFORMED;
    }
    m_nPESStart = -1;
    CPacketFrameCombiner::GatherFrame(&audio, views);
    views.clear();
  } else {
    audio.framebody = const_cast<uint8_t*>(payload.data);
    audio.framebodylen = payload.length;
  }
  audio.encodetype = m_nAudioEncodeType;
  if (!m_bPacketMode) TakeFrameData(&audio);
  // In packet mode only the copied header bytes may be read.
  const uint32_t readable = m_bPacketMode ? (avail > headerLen ? avail - headerLen : 0) : payload.length;
  SetAudioParameters(&audio, payload.data, readable < payload.length ? readable : payload.length);
  const uint32_t packet = m_nPackStart + static_cast<uint32_t>(pesStart);
  m_pInput->SetFramePos(static_cast<int32_t>(packet + headerLen), static_cast<int32_t>(packet));
  audio.frameseq = m_nAudioCount++;
  m_nLastAudioPts = pts;
  audio.taga1flag = payload.truncated;
  m_pCallBack->OnFrame(&audio, nullptr);
  return advance;
}

void CPSStream::SetAudioParameters(FrameInfo* audio, const uint8_t* data, uint32_t avail) {
  if (m_QNAudio.present) {
    audio->channels = m_QNAudio.channels;
    audio->bitspersample = m_QNAudio.bitspersample;
    audio->samplespersec = m_QNAudio.samplerate;
    audio->encodetype = m_QNAudio.encodetype;
    if (m_QNAudio.encodetype != m_nAudioEncodeType) {
      ZM_LOG(3, kSource, "Quenor::Zolmar::CPSStream::BuildAndCallBackAudioFrame",
             "EncodeType in QNES is not same with PS MAP.\n");
    }
    return;
  }
  if (m_HikAudio.present) {
    audio->bitspersec = m_HikAudio.bitrate;
    if (m_nAudioEncodeType == ENCODE_TYPE_G726_32) audio->encodetype = G726EncodeType(m_HikAudio.bitrate);
    audio->samplespersec = m_HikAudio.samplerate;
    if (m_HikMedia.present) {
      if (m_HikMedia.bitrate != m_HikAudio.bitrate || m_HikMedia.samplerate != m_HikAudio.samplerate) {
        ZM_LOG(3, kSource, "Quenor::Zolmar::CPSStream::BuildAndCallBackAudioFrame",
               "Parameter is different between HIKMediaInfo and AudioDescriptor, AudioDescriptor is prior!\n");
      }
      audio->channels = m_HikMedia.channels;
      audio->bitspersample = m_HikMedia.bitspersample;
    } else {
      audio->bitspersample = 16;
      audio->channels = 1;
    }
    return;
  }
  if (m_HikMedia.present) {
    audio->bitspersec = m_HikMedia.bitrate;
    audio->samplespersec = m_HikMedia.samplerate;
    audio->channels = m_HikMedia.channels;
    audio->bitspersample = m_HikMedia.bitspersample;
    return;
  }
  audio->channels = 1;
  audio->bitspersample = 16;
  const uint32_t type = audio->encodetype;
  const bool narrow = type == ENCODE_TYPE_G711A || type == ENCODE_TYPE_G711U || type == ENCODE_TYPE_G7231 ||
                      type == ENCODE_TYPE_G729;
  audio->samplespersec = narrow ? 8000 : 16000;
  if (type == ENCODE_TYPE_AAC && avail >= 7) {
    ParseAdtsSampleInfo(data, static_cast<int32_t>(avail), audio);
  } else if (type == ENCODE_TYPE_MPEG_AUDIO && avail >= 10) {
    MpegAudioFrameInfo info{};
    ParseMpegAudioFrame(data, avail, &info);
    if (info.sampleRate != 0) {
      audio->samplespersec = info.sampleRate;
      audio->bitspersec = info.bitRate;
      audio->bitspersample = info.bitsPerSample;
      audio->channels = info.channels;
    }
  }
}

// Byte mode: the packs read since the last reported frame become the frame's
// whole data, and the input is kept only from their end on.
void CPSStream::TakeFrameData(FrameInfo* frame) {
  frame->framedata = nullptr;
  frame->framedatalen = 0;
  if (m_Ranges.empty) return;
  const uint32_t total = static_cast<uint32_t>(m_Ranges.total);
  frame->framedata =
      const_cast<uint8_t*>(m_pInput->GetData(static_cast<int32_t>(m_Ranges.firstStart), static_cast<int32_t>(total)));
  frame->framedatalen = frame->framedata != nullptr ? total : 0;
  m_nKeepFrom = m_Ranges.lastEnd;
  m_Ranges.empty = true;
  m_Ranges.total = 0;
}

void CPSStream::OnCombinedPicture(FrameInfo* frame) {
  if (!m_Ranges.empty) {
    const uint32_t at = m_bPacketMode ? m_Ranges.lastStart : m_Ranges.firstStart;
    m_pInput->SetFramePos(static_cast<int32_t>(at), static_cast<int32_t>(at));
  }
  if (!m_bPacketMode) {
    TakeFrameData(frame);
  } else if (!m_Ranges.empty) {
    m_nKeepFrom = m_Ranges.lastStart;
    m_Ranges.firstStart = m_Ranges.lastStart;
    m_Ranges.total = static_cast<uint64_t>(m_Ranges.lastEnd) + 1 - m_Ranges.lastStart;
  }
  DeliverVideoFrame(frame);
}

void CPSStream::DropFrame(FrameInfo* frame) {
  delete[] frame->packetlist;
  frame->packetlist = nullptr;
  frame->packetcount = 0;
}

// The sub-type the host is given: the maker's codes above 36 have no
// elementary-stream parser and take theirs from the packets read; P and B
// pictures are of the encode type of the last I picture.
uint32_t CPSStream::FinalSubType(const FrameInfo& f) const {
  const uint32_t encodeType = f.framesubtype != FRAME_SUBTYPE_I ? m_KeyPicture.m_LastIFrame.encodetype : f.encodetype;
  return encodeType > kMaxParsedEncodeType ? m_nSubTypeValue : f.framesubtype;
}

void CPSStream::DeliverVideoFrame(FrameInfo* f) {
  if (FinalSubType(*f) == FRAME_SUBTYPE_I) m_bISeen = true;
  if (m_bDropBeforeI && !m_bISeen) {
    DropFrame(f);
    m_nSubTypeValue = 1;
    return;
  }
  if (m_nVideoCount == 1 || f->encodetype == ENCODE_TYPE_H264_HIK) m_CurTime = m_DescTime;
  if (!m_bPacketMode) CopyBody(f);
  SetFrameDateTime(f, m_CurTime);
  if (f->framesubtype == FRAME_SUBTYPE_I) m_LastITime = m_CurTime;
  // A picture cut by its packets' markers ends in the packet being read, so
  // its time stamp is that packet's; otherwise the packet read began the
  // next picture and the one reported began before it.
  const bool marked = f->encodetype > kMaxParsedEncodeType;
  const uint64_t pts = marked ? m_nCurPTS : m_nPrevPTS;
  f->timestamp = static_cast<uint32_t>(pts / 90);
  f->frameseq = m_nVideoCount++;
  if (f->framesubtype != FRAME_SUBTYPE_I) {
    m_KeyPicture.TakeLastIFrameValues(f);
    if (m_HikVideo.present) AdvanceHikTime(f, pts);
  }
  if (f->encodetype > kMaxParsedEncodeType) f->framesubtype = m_nSubTypeValue;
  int64_t rate = 0;
  if (m_HikVideo.present) {
    if (f->encodetype == ENCODE_TYPE_H264_HIK) {
      f->deinterlace = m_HikVideo.interlace != 0 ? 0 : 2;
      f->width = m_HikVideo.width;
      f->height = m_HikVideo.height;
    }
    const uint32_t interval = m_HikVideo.interval;
    rate = interval != 0 && interval != 90000 ? 90000 / interval
                                              : static_cast<int64_t>(m_RateEstimator.Update(f));
    f->videoattr = static_cast<uint8_t>(m_HikVideo.attribute);
  } else {
    rate = static_cast<int64_t>(m_RateEstimator.Update(f));
  }
  f->rate = rate <= 0 ? 25 : static_cast<uint32_t>(rate);
  m_nLastVideoPts = pts;
  f->taga1flag = static_cast<uint8_t>(m_nDataLost);
  m_pCallBack->OnFrame(f, nullptr);
  m_nDataLost = 0;
  if (f->framesubtype == FRAME_SUBTYPE_I) {
    m_KeyPicture.m_LastIFrame = *f;
    m_nVideoAcc = 0;
    m_nAudioAcc = 0;
  }
  m_nSubTypeValue = 1;
  m_CurTime = m_DescTime;
}

// The host gets the picture's own copy: the combiner's buffer is emptied as
// soon as this frame has been handed on. Without one the frame goes out as
// a notice with nothing to point at.
void CPSStream::CopyBody(FrameInfo* f) {
  uint8_t* copy = m_Bodies.InsertBuffer(f->framebody, f->framebodylen);
  if (copy != nullptr) {
    f->framebody = copy;
    f->streamtype = m_nStreamType;
    return;
  }
  ZM_LOG(3, kSource, "Quenor::Zolmar::CPSStream::DeliverVideoFrame", "CLinkedBuffer.InsertBuffer failed!\n");
  f->valid = PARSE_STATUS_NO_MEMORY;
  f->framebody = f->framedata = nullptr;
  f->framebodylen = f->framedatalen = 0;
}

// The date of a P or B picture (or of an audio frame) of a Hik stream: the
// date of the last I picture moved on by the time stamps since, in the
// clock's own units. A picture that steps back before the I picture (in
// decode order) keeps the I picture's date.
void CPSStream::AdvanceHikTime(FrameInfo* f, uint64_t pts) {
  const bool video = f->frametype == FRAME_TYPE_VIDEO;
  int64_t& accumulator = video ? m_nVideoAcc : m_nAudioAcc;
  accumulator += PtsStep(video ? m_nLastVideoPts : m_nLastAudioPts, pts);
  SetFrameDateTime(f, AddMilliseconds(m_LastITime, accumulator > 0 ? static_cast<uint64_t>(accumulator) / 90 : 0));
}

// The flush delivers what it can and answers 0 whatever its steps return:
// the stream is over, so no caller could feed it again. Without the
// made-up pack header (no memory for it) the last pack stays unread; a parse
// or combiner failure has lost its frame already.
int CPSStream::FlushBuffer(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return 0;
  if (input->IsPacketMode() != 0) {
    Quenor::Memory::CPacket packet(sizeof kFakeSync);
    if (packet.putBuffer(kFakeSync, sizeof kFakeSync)) static_cast<void>(input->InputPacket(packet));
  } else {
    static_cast<void>(input->InputData(kFakeSync, sizeof kFakeSync));
  }
  static_cast<void>(ParseData(input, sink));
  m_nPrevPTS = m_nCurPTS;
  if (m_nVideoEncodeType <= kMaxParsedEncodeType) {
    if (m_bPacketMode) {
      static_cast<void>(m_PacketCombiner.Flush());
    } else {
      static_cast<void>(m_ESCombiner.Flush());
    }
  }
  // Everything before the made-up pack header has been read; neither it
  // nor they belong to what the host feeds next.
  static_cast<void>(input->Consume(static_cast<int32_t>(input->GetSize())));
  ResetParse();
  return 0;
}

void CPSStream::ResetParse() {
  m_nResume = 0;
  m_nKeepFrom = 0;
  m_nPackScanOffset = 0;
  m_bPackAbandoned = false;
  m_Ranges = PackRanges{};
  m_nPESStart = -1;
  m_nSubTypeValue = 1;
  m_nDataLost = 0;
  m_ESCombiner.Clear();
  m_PacketCombiner.Clear();
}

int32_t CPSStream::ExtractPESPayloads(const uint8_t* buf, int32_t len, CDynBuffer* out) {
  if (buf == nullptr || len < 7) return -1;
  const uint64_t length = static_cast<uint64_t>(len);
  uint32_t code = 0xFFFFFFFFu;
  uint64_t i = 0;
  while (i < length) {
    code = (code << 8) | buf[i];
    if (i < 3 || (code >> 8) != 1) {
      ++i;
      continue;
    }
    const uint64_t s = i - 3;
    const uint32_t id = code & 0xFF;
    const bool skipped = id == 0xBB || id == 0xBC || id == 0xBE;
    const bool carried = id == 0xBD || id == 0xBF || id == 0xC0 || id == 0xE0;
    if (!skipped && !carried) {
      ++i;
      continue;
    }
    if (s + 6 > length) break;
    const uint64_t end = s + 6 + LoadBE16(buf + s + 4);
    if (carried && s + 9 <= length) {
      const uint64_t from = s + 9 + buf[s + 8];
      const uint64_t to = end < length ? end : length;
      if (to > from && to - from <= 65536 && out != nullptr) {
        out->Append(buf + from, static_cast<int64_t>(to - from), false);
      }
    }
    code = 0xFFFFFFFFu;
    i = end;
  }
  return 0;
}

}  // namespace Quenor::Zolmar
