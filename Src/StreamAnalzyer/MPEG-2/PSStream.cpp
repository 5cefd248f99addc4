#include "StreamAnalzyer/MPEG-2/PSStream.h"

#include <cstring>

#include "ErrorCode.h"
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
constexpr uint8_t kFakeSync[4] = {0x00, 0x00, 0x01, 0xBA};

bool IsPackOrPacketCode(uint32_t code) {
  return code == kPackCode || code == kSystemHeaderCode || CPESParser::IsPSStartCode(static_cast<int32_t>(code));
}

// Bytes a PES packet needs to hold its own header; 0 when not even the
// fixed part is there.
uint32_t PESHeaderBytes(const uint8_t* pes, uint32_t len) {
  return pes != nullptr && len >= kPESFixedHeader ? kPESFixedHeader + pes[8] : 0;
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
  // Zeroed by BuildFrame only once a pack is complete: most small inputs
  // end in a pack still waited for.
  FrameInfo pack;
  while (p < size) {
    code = (code << 8) | m_Cursor.At(p);
    if (!IsSyncCode(code)) {
      ++p;
      continue;
    }
    const uint32_t start = p - 3;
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
    return KeepTail(m_pInput, 0);
  }
  const int result = KeepTail(m_pInput, keepFrom);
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

uint32_t CPSStream::TrySkipPESOrSystemHeader(uint32_t start, bool tolerant, uint64_t* need) {
  const uint64_t size = m_pInput->GetSize();
  *need = static_cast<uint64_t>(start) + 6;
  if (*need > size) return 0;
  const uint64_t end = static_cast<uint64_t>(start) + 6 + m_Cursor.BE16(start + 4);
  *need = end;
  if (end > size) return 0;
  const uint32_t length = static_cast<uint32_t>(end - start);
  *need = end + 4;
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
  // Small inputs mostly add to a packet the scan waits for: until its bytes
  // are there, nothing is read again.
  if (static_cast<uint64_t>(start) + m_nPackWaitFor > size) return false;
  m_nPackWaitFor = 0;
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
  uint64_t need = 0;  // the input size the packet waited for needs
  while (q < size) {
    code = (code << 8) | m_Cursor.At(static_cast<uint32_t>(q));
    uint32_t skip = 0;
    if (code == kSystemHeaderCode || code == kMapCode) {
      skip = TrySkipPESOrSystemHeader(static_cast<uint32_t>(q - 3), true, &need);
    } else if (code == kPackCode) {
      ended = true;
      break;
    } else if (CPESParser::IsPSStartCode(static_cast<int32_t>(code))) {
      skip = TrySkipPESOrSystemHeader(static_cast<uint32_t>(q - 3), false, &need);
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
    if (waiting) m_nPackWaitFor = need - start;
    return false;
  }
  const uint32_t end = static_cast<uint32_t>(q - 4);
  *frame = FrameInfo{};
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
  if (!m_bPacketMode) return m_Program.ParsePSMapTable(m_pPackBytes + s, rest);
  const uint32_t total = rest >= 6 ? m_Cursor.BE16(m_nPackStart + s + 4) + 6 : rest;
  const uint32_t want = total < rest ? total : rest;
  try {
    m_MapCopy.resize(want);
  } catch (...) {
    return PES_ERR_MALFORMED;
  }
  const uint32_t copied = m_Cursor.Copy(m_nPackStart + s, want, m_MapCopy.data());
  return m_Program.ParsePSMapTable(m_MapCopy.data(), copied);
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
  const bool audio = !map && m_Program.IsAudioByMap(code);
  const bool video = !map && !audio && m_Program.IsVideoByMap(code, m_bAutoDetect);
  const bool private1 = CPESParser::IsPrivateStream1(static_cast<int32_t>(code));
  if (!map && !audio && !video && !private1 && !CPESParser::IsPSStartCode(static_cast<int32_t>(code))) return 0;
  if (map) {
    m_Builder.OnMap();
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
  if (!m_Builder.TakeVideoPayload(pes, len, payload)) return advance;
  const uint32_t type = m_Program.VideoEncodeType();
  const bool give = type <= kMaxParsedEncodeType || type == ENCODE_TYPE_H264_HIK;
  if (!m_bPacketMode) {
    if (m_ESCombiner.SetEncodeType(type) == 0) m_ESCombiner.StoreEncodeType(type);
    // A payload the combiner cannot take (no memory, no parser for the
    // encode type) loses its picture there; the walk goes on with the next
    // packet, as with any damaged one.
    if (give) static_cast<void>(m_ESCombiner.InputData(&payload));
    return advance;
  }
  const uint32_t position = static_cast<uint32_t>(m_nPESStart) + headerLen + m_Ranges.lastStart;
  m_PacketCombiner.SetSource(m_pInput, position, advance > headerLen ? advance - headerLen : 0,
                             payload.privateMarker, payload.skipProbe != 0);
  if (m_PacketCombiner.SetEncodeType(type) == 0) m_PacketCombiner.StoreEncodeType(type);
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
  uint64_t pts = 0;
  if (!CPESParser::GetPTS(pes, len, &pts)) pts = 0;
  m_Builder.StartAudioFrame(&audio, pts, m_Program);
  PESPayload payload{};
  uint32_t headerLen = 0;
  const int32_t used = CPESParser::GetPayloadWithParse(pes, len, &payload, &headerLen, m_bPacketMode);
  const uint32_t advance = used > 0 ? static_cast<uint32_t>(used) : 4;
  if (m_bDropBeforeI && !m_bISeen) return advance;
  const int32_t pesStart = m_nPESStart;
  // A packet without payload bytes is no frame.
  if (payload.length == 0 || payload.data == nullptr) return advance;
  m_Builder.CarryAudioDate(&audio, pts, m_Program);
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
  audio.encodetype = m_Program.AudioEncodeType();
  if (!m_bPacketMode) TakeFrameData(&audio);
  // In packet mode only the copied header bytes may be read.
  const uint32_t readable = m_bPacketMode ? (avail > headerLen ? avail - headerLen : 0) : payload.length;
  m_Program.SetAudioParameters(&audio, payload.data, readable < payload.length ? readable : payload.length);
  const uint32_t packet = m_nPackStart + static_cast<uint32_t>(pesStart);
  m_pInput->SetFramePos(static_cast<int32_t>(packet + headerLen), static_cast<int32_t>(packet));
  m_Builder.FinishAudioFrame(&audio, pts, payload.truncated);
  m_pCallBack->OnFrame(&audio, nullptr);
  return advance;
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

void CPSStream::DeliverVideoFrame(FrameInfo* f) {
  if (m_Builder.FinalSubType(*f) == FRAME_SUBTYPE_I) m_bISeen = true;
  if (m_bDropBeforeI && !m_bISeen) {
    DropFrame(f);
    m_Builder.OnPictureDropped();
    return;
  }
  if (!m_bPacketMode) CopyBody(f);
  m_Builder.CompleteVideoFrame(f, m_Program);
  m_pCallBack->OnFrame(f, nullptr);
  m_Builder.VideoFrameDelivered(*f, m_Program);
}

// The host gets the picture's own copy: the combiner's buffer is emptied as
// soon as this frame has been handed on. Without one the frame goes out as
// a notice with nothing to point at.
void CPSStream::CopyBody(FrameInfo* f) {
  uint8_t* copy = m_Bodies.InsertBuffer(f->framebody, f->framebodylen);
  if (copy != nullptr) {
    f->framebody = copy;
    f->streamtype = m_Program.GetStreamType();
    return;
  }
  ZM_LOG(3, kSource, "Quenor::Zolmar::CPSStream::DeliverVideoFrame", "CLinkedBuffer.InsertBuffer failed!\n");
  f->valid = PARSE_STATUS_NO_MEMORY;
  f->framebody = f->framedata = nullptr;
  f->framebodylen = f->framedatalen = 0;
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
  m_Builder.OnFlush();
  if (m_Program.VideoEncodeType() <= kMaxParsedEncodeType) {
    if (m_bPacketMode) {
      static_cast<void>(m_PacketCombiner.Flush());
    } else {
      static_cast<void>(m_ESCombiner.Flush());
    }
  }
  // Everything before the made-up pack header has been read; neither it
  // nor they belong to what the host feeds next.
  KeepTail(input, input->GetSize());
  ResetParse();
  return 0;
}

void CPSStream::ResetParse() {
  m_nResume = 0;
  m_nKeepFrom = 0;
  m_nPackScanOffset = 0;
  m_nPackWaitFor = 0;
  m_bPackAbandoned = false;
  m_Ranges = PackRanges{};
  m_nPESStart = -1;
  m_Builder.ResetPicture();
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
      if (to > from && to - from <= 65536 && out != nullptr &&
          out->Append(buf + from, static_cast<int64_t>(to - from), false) != 0) {
        return ZM_ERR_OUT_OF_MEMORY;
      }
    }
    code = 0xFFFFFFFFu;
    i = end;
  }
  return 0;
}

}  // namespace Quenor::Zolmar
