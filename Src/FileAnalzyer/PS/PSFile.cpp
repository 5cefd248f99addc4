#include "FileAnalzyer/PS/PSFile.h"

#include <algorithm>
#include <cstring>

#include "ESParse/ESParser.h"
#include "ErrorCode.h"
#include "StreamAnalzyer/MPEG-2/PESParser.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

namespace {

constexpr const char* kSource = "Src\\FileAnalzyer\\PS\\PSFile";
constexpr uint32_t kPackCode = 0x1BA;
constexpr uint32_t kMapCode = 0x1BC;
constexpr uint32_t kPackHeaderBytes = 14;
// The PES header as far as its header-data length byte.
constexpr uint32_t kPESFixedHeader = 9;
// Most packs are far shorter: the window is asked for this much first.
constexpr uint32_t kFirstRead = 64u * 1024;
constexpr uint8_t kMarkerPresent = 0x80;
constexpr uint8_t kMarkerContinues = 0x02;

// The offset of the first pack start code at from or later whose four bytes
// all lie in data, or -1.
int64_t FindCode(const uint8_t* data, uint32_t n, uint32_t from) {
  const uint32_t found = FindStartCodeOfType(data, from, n, kPackCode & 0xFF);
  return found < n ? static_cast<int64_t>(found) : -1;
}

uint32_t PackHeaderBytes(const uint8_t* pack, uint32_t n) {
  return n > 13 ? kPackHeaderBytes + (pack[13] & 7u) : n;
}

// Bytes a PES packet needs to hold its own header; 0 when not even the
// fixed part is there.
uint32_t PESHeaderBytes(const uint8_t* pes, uint32_t len) { return len >= kPESFixedHeader ? kPESFixedHeader + pes[8] : 0; }

bool HasPESHeader(const uint8_t* pes, uint32_t len, const char* function, const char* what) {
  const uint32_t header = PESHeaderBytes(pes, len);
  if (header != 0 && len >= header) return true;
  ZM_LOG(3, kSource, function, "PES %s must more than %d bytes, actual:%d.\n", what,
         static_cast<int>(header != 0 ? header : kPESFixedHeader), static_cast<int>(len));
  return false;
}

uint32_t Advance(int32_t used) { return used > 0 ? static_cast<uint32_t>(used) : 4; }

}  // namespace

void CPSFile::ResetWalk() {
  {
    CZMAutoMutexLock lock(&m_ProgramLock);
    m_Program = CPSProgramInfo{};
  }
  m_Builder = CPSFrameBuilder{};
  m_Combiner.Clear();
  m_VideoRanges.clear();
  m_AudioRanges.clear();
  m_nPendingPackStart = -1;
}

// Pack by pack: a pack ends right before the next pack start code, the last
// one at the end of the data. Every byte comes from the window, read once.
void CPSFile::Walk(int64_t start, int64_t end, bool slice) {
  int64_t p = start;
  while (!Stopping()) {
    // The picture being gathered may reach back before this pack; nothing
    // else does.
    Window().KeepFrom(m_VideoRanges.empty() ? p : std::min<int64_t>(p, m_VideoRanges.front().start));
    const int64_t packStart = FindPackCode(p, end);
    if (packStart < 0) break;
    const uint8_t* pack = nullptr;
    int64_t next = -1;
    const uint32_t length = ReadPack(packStart, &pack, &next);
    // A slice ends with the last pack that ends inside it.
    if (next == -1 && slice && end < FileSize()) {
      Stop();
      break;
    }
    if (next == kLongPack) {
      ZM_LOG(3, kSource, "Quenor::Zolmar::CPSFile::ParseFile", "pack passes %u bytes, the rest is skipped\n",
             length);
    }
    ParsePack(pack, length, packStart);
    const int64_t packEnd = next >= 0 ? next - 1 : packStart + length - 1;
    SetProgress(packEnd - start, end - start);
    if (next == -1) break;
    p = next >= 0 ? next : packStart + length - 3;
  }
  m_Builder.OnFlush();
  if (m_Program.VideoEncodeType() <= kMaxParsedEncodeType) m_Combiner.Flush();
}

int64_t CPSFile::FindPackCode(int64_t from, int64_t end) {
  for (int64_t p = from;;) {
    const uint8_t* data = nullptr;
    const uint32_t n = Window().Get(p, kFirstRead, &data);
    const int64_t found = FindCode(data, n, 0);
    if (found >= 0) return p + found;
    if (n < 4 || p + n >= end || n < kFirstRead) return -1;
    p += n - 3;
  }
}

// The window is asked for more only while the pack's end is not in what it
// gave, so that it slides on by whole packs.
uint32_t CPSFile::ReadPack(int64_t start, const uint8_t** bytes, int64_t* next) {
  const uint8_t* head = nullptr;
  const uint32_t got = Window().Get(start, kPackHeaderBytes, &head);
  uint32_t from = PackHeaderBytes(head, got);
  for (uint32_t want = kFirstRead;;) {
    const uint32_t n = Window().Get(start, want, bytes);
    const int64_t found = FindCode(*bytes, n, from);
    if (found >= 0) {
      *next = start + found;
      return static_cast<uint32_t>(found);
    }
    if (n < want) {
      *next = -1;
      return n;
    }
    if (want == CFileWindow::kMaxRequest) {
      *next = kLongPack;
      return n;
    }
    from = n - 3;
    want = want * 2 < CFileWindow::kMaxRequest ? want * 2 : CFileWindow::kMaxRequest;
  }
}

void CPSFile::ParsePack(const uint8_t* pack, uint32_t length, int64_t position) {
  m_nPendingPackStart = position;
  uint32_t code = 0xFFFFFFFFu;
  for (uint32_t i = PackHeaderBytes(pack, length); i < length;) {
    code = (code << 8) | pack[i];
    const uint32_t s = i - 3;
    const uint32_t advance = WalkStep(code, pack + s, length - s, position + s);
    if (advance == 0) {
      ++i;
      continue;
    }
    code = 0xFFFFFFFFu;
    i = s + advance;
  }
}

uint32_t CPSFile::WalkStep(uint32_t code, const uint8_t* packet, uint32_t rest, int64_t position) {
  if ((code >> 8) != 1) return 0;
  if (code == kMapCode) {
    uint32_t used = 0;
    {
      CZMAutoMutexLock lock(&m_ProgramLock);
      used = m_Program.ParsePSMapTable(packet, rest);
    }
    m_Builder.OnMap();
    return used;
  }
  if (m_Program.IsAudioByMap(code)) return ReadAudioPacket(packet, rest, TakeRangeStart(position), position);
  if (m_Program.IsVideoByMap(code, false)) return ReadVideoPacket(packet, rest, TakeRangeStart(position), position);
  if (CPESParser::IsPrivateStream1(static_cast<int32_t>(code))) {
    PESPayload payload{};
    uint32_t headerLen = 0;
    return Advance(CPESParser::GetPayloadWithParse(packet, rest, &payload, &headerLen, false));
  }
  if (!CPESParser::IsPSStartCode(static_cast<int32_t>(code))) return 0;
  return Advance(CPESParser::GetPESLength(packet, static_cast<int32_t>(rest)));
}

int64_t CPSFile::TakeRangeStart(int64_t position) {
  const int64_t start = m_nPendingPackStart >= 0 ? m_nPendingPackStart : position;
  m_nPendingPackStart = -1;
  return start;
}

uint32_t CPSFile::ReadVideoPacket(const uint8_t* pes, uint32_t rest, int64_t rangeStart, int64_t position) {
  if (!HasPESHeader(pes, rest, "Quenor::Zolmar::CPSFile::ReadVideoPacket", "Video")) return PES_ERR_MALFORMED;
  PESPayload payload{};
  uint32_t headerLen = 0;
  const uint32_t advance = Advance(CPESParser::GetPayloadWithParse(pes, rest, &payload, &headerLen, false));
  if (!m_Builder.TakeVideoPayload(pes, rest, payload)) return advance;
  const uint32_t type = m_Program.VideoEncodeType();
  if (m_Combiner.SetEncodeType(type) == 0) m_Combiner.StoreEncodeType(type);
  if (type > kMaxParsedEncodeType && type != ENCODE_TYPE_H264_HIK) return advance;
  const FileRange range{rangeStart, position + advance - 1};
  try {
    if (m_Combiner.GetEncodeType() > kMaxParsedEncodeType) {
      // A picture cut by its markers ends in the packet that ends it: the
      // packet's range goes in first. Packets without a marker are not read.
      if ((payload.privateMarker & kMarkerPresent) == 0) return advance;
      // A picture dropped for its size takes its ranges with it.
      if ((payload.privateMarker & kMarkerContinues) == 0 || m_Combiner.Overflows(payload.length)) {
        m_VideoRanges.clear();
      }
      AppendRange(&m_VideoRanges, range);
      m_Combiner.InputData(&payload);
      return advance;
    }
    // The packet that begins a picture reports the one before it first: its
    // range goes with the new picture.
    m_Combiner.InputData(&payload);
    // A picture the combiner dropped for its size leaves only this packet
    // gathered: the dropped packets' ranges go with it.
    if (m_Combiner.GatheredLength() == payload.length) m_VideoRanges.clear();
    AppendRange(&m_VideoRanges, range);
  } catch (...) {
    ZM_LOG(2, kSource, "Quenor::Zolmar::CPSFile::ReadVideoPacket", "range list cannot grow\n");
  }
  // Payloads the combiner does not keep (no codec yet, none it can cut)
  // leave no ranges behind.
  if (m_Combiner.GatheredLength() == 0) m_VideoRanges.clear();
  return advance;
}

uint32_t CPSFile::ReadAudioPacket(const uint8_t* pes, uint32_t rest, int64_t rangeStart, int64_t position) {
  if (!HasPESHeader(pes, rest, "Quenor::Zolmar::CPSFile::BuildAndCallBackAudioFrame", "Audio")) return PES_ERR_MALFORMED;
  uint64_t pts = 0;
  if (!CPESParser::GetPTS(pes, rest, &pts)) pts = 0;
  FrameInfo audio{};
  m_Builder.StartAudioFrame(&audio, pts, m_Program);
  PESPayload payload{};
  uint32_t headerLen = 0;
  const uint32_t advance = Advance(CPESParser::GetPayloadWithParse(pes, rest, &payload, &headerLen, false));
  // A packet without payload bytes is no frame.
  if (payload.length == 0 || payload.data == nullptr) return advance;
  m_Builder.CarryAudioDate(&audio, pts, m_Program);
  audio.framebody = const_cast<uint8_t*>(payload.data);
  audio.framebodylen = payload.length;
  audio.encodetype = m_Program.AudioEncodeType();
  m_Program.SetAudioParameters(&audio, payload.data, payload.length);
  m_Builder.FinishAudioFrame(&audio, pts, payload.truncated);
  m_AudioRanges.clear();
  try {
    m_AudioRanges.push_back(FileRange{rangeStart, position + advance - 1});
  } catch (...) {
    return advance;
  }
  ReportFrame(&audio, nullptr, m_AudioRanges);
  return advance;
}

int CPSFile::OnFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (frame == nullptr) return ZM_ERR_NULL_PARAMETER;
  m_Builder.CompleteVideoFrame(frame, m_Program);
  frame->streamtype = m_Program.GetStreamType();
  const int rc = ReportFrame(frame, nullptr, m_VideoRanges);
  m_VideoRanges.clear();
  m_Builder.VideoFrameDelivered(*frame, m_Program);
  return rc;
}

// The elementary payload of the gathered packets, read with the stream map
// of the walk and the maps among them: every video payload, or the first
// audio payload alone.
uint32_t CPSFile::ExtractPayload(const uint8_t* data, uint32_t length, uint8_t* out) {
  CPSProgramInfo map;
  {
    CZMAutoMutexLock lock(&m_ProgramLock);
    map.TakeStreamMap(m_Program);
  }
  uint32_t filled = 0;
  uint32_t code = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < length;) {
    code = (code << 8) | data[i];
    if ((code >> 8) != 1) {
      ++i;
      continue;
    }
    const uint32_t s = i - 3;
    const uint8_t* packet = data + s;
    const uint32_t rest = length - s;
    uint32_t advance = 0;
    if (code == kPackCode) {
      advance = PackHeaderBytes(packet, rest);
    } else if (code == kMapCode) {
      advance = map.ParsePSMapTable(packet, rest);
    } else if (CPESParser::IsPSStartCode(static_cast<int32_t>(code))) {
      const bool audio = map.IsAudioByMap(code);
      PESPayload payload{};
      uint32_t headerLen = 0;
      advance = Advance(CPESParser::GetPayloadWithParse(packet, rest, &payload, &headerLen, false));
      const bool video = !audio && map.IsVideoByMap(code, false);
      if (audio && payload.length != 0) {
        std::memcpy(out, payload.data, payload.length);
        return payload.length;
      }
      if (video && payload.length != 0 && payload.length < kMaxFrameBytes - filled) {
        std::memcpy(out + filled, payload.data, payload.length);
        filled += payload.length;
      }
      if (!audio && !video && !CPESParser::IsPrivateStream1(static_cast<int32_t>(code))) {
        advance = Advance(CPESParser::GetPESLength(packet, static_cast<int32_t>(rest)));
      }
    }
    if (advance == 0) {
      ++i;
      continue;
    }
    code = 0xFFFFFFFFu;
    i = s + advance;
  }
  return filled;
}

}  // namespace Quenor::Zolmar
