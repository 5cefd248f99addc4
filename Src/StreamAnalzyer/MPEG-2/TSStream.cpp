#include "StreamAnalzyer/MPEG-2/TSStream.h"

#include <cstring>
#include <new>

#include "BoundedReader.h"
#include "LogicData.h"
#include "StreamAnalzyer/MPEG-2/TsSection.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

namespace {

constexpr const char* kSource = "Src\\StreamAnalzyer\\MPEG-2\\TSStream";
constexpr uint8_t kSync = 0x47;
constexpr uint8_t kNoCounter = 0xFF;
constexpr int64_t kPacket = CTSStream::kPacketSize;
constexpr uint32_t kDefaultRate = 25;

uint16_t PacketPid(const uint8_t* packet) { return static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]); }

// Frame kind and encode type of a PMT stream_type; false for types that
// are not used.
bool ClassifyStreamType(uint32_t streamType, uint32_t* kind, uint32_t* encodeType) {
  struct Row {
    uint8_t streamType;
    uint32_t kind;
    uint32_t encodeType;
  };
  static constexpr Row kRows[] = {
      {0x02, FRAME_TYPE_VIDEO, ENCODE_TYPE_MPEG2},       {0x10, FRAME_TYPE_VIDEO, ENCODE_TYPE_MPEG4},
      {0x1B, FRAME_TYPE_VIDEO, ENCODE_TYPE_H264},        {0x20, FRAME_TYPE_VIDEO, ENCODE_TYPE_H264},
      {0x21, FRAME_TYPE_VIDEO, ENCODE_TYPE_MJPEG2000},   {0x24, FRAME_TYPE_VIDEO, ENCODE_TYPE_H265},
      {0x03, FRAME_TYPE_AUDIO, ENCODE_TYPE_MPEG_AUDIO},  {0x04, FRAME_TYPE_AUDIO, ENCODE_TYPE_MPEG_AUDIO},
      {0x0F, FRAME_TYPE_AUDIO, ENCODE_TYPE_AAC},         {0x90, FRAME_TYPE_AUDIO, ENCODE_TYPE_G711A},
      {0x91, FRAME_TYPE_AUDIO, ENCODE_TYPE_G711U},       {0x92, FRAME_TYPE_AUDIO, ENCODE_TYPE_G7221},
  };
  for (const Row& row : kRows) {
    if (row.streamType == streamType) {
      *kind = row.kind;
      *encodeType = row.encodeType;
      return true;
    }
  }
  ZM_LOG(3, kSource, "Quenor::Zolmar::CTSStream::ParsePMT", "Ts StreamType %d is invailed\n",
         static_cast<int>(streamType));
  if (streamType < 0x80 || streamType > 0xFE) return false;
  *kind = FRAME_TYPE_AUDIO;
  *encodeType = ENCODE_TYPE_UNKNOWN;
  return true;
}

// Whether the elementary entries of a PMT, each with its descriptors, end
// exactly where their area does.
bool EntriesFillTheirArea(CBoundedReader entries) {
  while (entries.Ok() && entries.Remaining() > 0) {
    entries.Skip(3);
    entries.Skip(entries.BE16() & 0x0FFF);
  }
  return entries.Ok();
}

}  // namespace

CTSStream::CTSStream() { std::memset(m_Continuity, kNoCounter, sizeof m_Continuity); }

CTSStream::~CTSStream() { ClearStreamMap(); }

void CTSStream::ClearStreamMap() {
  for (auto& entry : m_Streams) delete entry.second;
  m_Streams.clear();
}

bool CTSStream::IsSyncCode(uint32_t code) {
  if ((code >> 24) != kSync) return false;
  m_nSyncCode = code;
  return true;
}

int CTSStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return 6;
  m_pInput = input;
  m_pCallBack = sink;
  const int64_t n = input->GetSize();
  BeginParse();
  const int64_t p = Walk(n);
  EndParse();
  return EndCall(p, n);
}

// Hands every packet whose successor is in to ProcessPacket; returns where
// it stopped.
int64_t CTSStream::Walk(int64_t n) {
  int64_t p = m_nResume;
  while (p + kPacket < n) {
    uint32_t span = 0;
    const uint8_t* at = m_pInput->GetSpan(static_cast<int32_t>(p), &span);
    if (at == nullptr || span == 0) break;
    if (at[0] != kSync) {
      const void* sync = std::memchr(at, kSync, span);
      p += sync != nullptr ? static_cast<const uint8_t*>(sync) - at : span;
      continue;
    }
    int64_t skip = 0;
    const Step step = CheckAlignment(p, n, &skip);
    if (step == Step::Wait) break;
    if (step == Step::Skip) {
      p += skip;
      continue;
    }
    FrameInfo packet{};
    packet.streamtype = STREAM_TYPE_TS;
    packet.framebodylen = packet.framedatalen = kPacketSize;
    packet.framebody = packet.framedata =
        const_cast<uint8_t*>(m_pInput->GetData(static_cast<int32_t>(p), static_cast<int32_t>(kPacket)));
    if (packet.framedata == nullptr) {
      ZM_LOG(3, kSource, "Quenor::Zolmar::CTSStream::ParseData", "Insufficient Data of Ts Packet\n");
      break;
    }
    AcceptPacket(p, &packet);
    p += kPacket;
  }
  return p;
}

// The packet at p is taken when another sync byte follows it. Otherwise the
// stream is realigned at the first offset where two sync bytes lie a packet
// apart; only when there is none does continuity vouch for the packet.
// Each decision waits until all the bytes it looks at are in, so that it
// is the same however the input is cut.
CTSStream::Step CTSStream::CheckAlignment(int64_t p, int64_t n, int64_t* skip) {
  uint8_t header[4];
  for (int i = 0; i < 4; ++i) header[i] = m_pInput->GetByte(static_cast<int32_t>(p + i));
  const uint16_t pid = PacketPid(header);
  const uint8_t counter = header[3] & 0x0F;
  if (m_pInput->GetByte(static_cast<int32_t>(p + kPacket)) == kSync) {
    m_Continuity[pid] = counter;
    return Step::Accept;
  }
  if (!m_bFlushing && p + 2 * kPacket - 1 >= n) return Step::Wait;
  const int64_t k = FindSync(p, n);
  if (k > 0) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTSStream::ParseData", "Ts Packet is not full %d \n", static_cast<int>(k));
    *skip = k;
    return Step::Skip;
  }
  *skip = 1;
  if (m_Continuity[pid] == kNoCounter) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTSStream::ParseData", "Ts Packet Unknown PID:%d\n", static_cast<int>(pid));
    return Step::Skip;
  }
  if (counter != ((m_Continuity[pid] + 1) & 0x0F)) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTSStream::ParseData", "Ts Packet Not continue\n");
    return Step::Skip;
  }
  m_Continuity[pid] = counter;
  return Step::Accept;
}

int64_t CTSStream::FindSync(int64_t p, int64_t n) {
  for (int64_t k = 1; k < kPacket && p + k + kPacket < n; ++k) {
    if (m_pInput->GetByte(static_cast<int32_t>(p + k)) == kSync &&
        m_pInput->GetByte(static_cast<int32_t>(p + k + kPacket)) == kSync) {
      return k;
    }
  }
  return 0;
}

void CTSStream::AcceptPacket(int64_t p, FrameInfo* packet) {
  m_nCurrentPid = PacketPid(packet->framedata);
  if (m_nFirstPacket == -1) {
    m_nFirstPacket = p;
  } else {
    m_nPrevPacketEnd = p - 1;
  }
  m_nCurrentPacket = p;
  CallBackFrame(packet, nullptr);
}

// Keeps every byte since the last delivered frame (the next frame's
// container bytes), or from where the walk stopped when there are none;
// drops them when they pass kMaxKept, since no frame is being completed.
int CTSStream::EndCall(int64_t p, int64_t n) {
  int64_t keepFrom = m_nFirstPacket >= 0 ? m_nFirstPacket : p;
  if (n - keepFrom > kMaxKept) {
    keepFrom = p;
    ResetPositions();
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTSStream::ParseData", "LogicData Length is more than 5M.\n");
  }
  if (keepFrom >= n) {
    ResetPositions();
    m_nResume = 0;
    return 0;
  }
  const int result = m_pInput->Consume(static_cast<int32_t>(keepFrom));
  if (result != 0) {
    ResetPositions();
    m_nResume = 0;
    return result;
  }
  m_nResume = p;
  ShiftPositions(keepFrom);
  return 0;
}

void CTSStream::ResetPositions() {
  m_nFirstPacket = m_nCurrentPacket = m_nPrevPacketEnd = -1;
}

void CTSStream::ShiftPositions(int64_t by) {
  for (int64_t* position : {&m_nFirstPacket, &m_nCurrentPacket, &m_nPrevPacketEnd}) {
    if (*position >= 0) *position = *position >= by ? *position - by : -1;
  }
  m_nResume = m_nResume >= by ? m_nResume - by : 0;
}

void CTSStream::CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) {
  if (frame->streamtype == STREAM_TYPE_TS) {
    ProcessPacket(frame);
    return;
  }
  CStreamParseBase::CallBackFrame(frame, ext);
}

void CTSStream::ProcessPacket(const FrameInfo* packet) {
  if (packet->valid != 0) return;
  const uint8_t* data = packet->framedata;
  const uint16_t pid = PacketPid(data);
  if (pid == 0 || m_PmtPids.count(pid) != 0) {
    ReadSections(data, pid);
    return;
  }
  if (auto stream = m_Streams.find(pid); stream != m_Streams.end()) {
    stream->second->InputPacket(pid, data, static_cast<int32_t>(kPacketSize), &m_Time);
  }
}

void CTSStream::ReadSections(const uint8_t* packet, uint16_t pid) {
  CTsSectionAssembler* assembler = nullptr;
  try {
    assembler = &m_Sections[pid];
  } catch (...) {
    return;
  }
  const uint8_t* payload = nullptr;
  uint32_t length = 0;
  TsPacketPayload(packet, &payload, &length);
  assembler->Input(payload, length, (packet[1] & 0x40) != 0, [this, pid](const uint8_t* section, uint32_t size) {
    if (pid == 0) {
      ReadPat(section, size);
    } else {
      ReadPmt(section, size, pid);
    }
  });
}

// A whole section whose CRC_32 holds.
int CTSStream::ReadPat(const uint8_t* section, uint32_t length) {
  if (section[0] != 0x00) return 7;
  // The entries, from byte 8 to the CRC_32.
  CBoundedReader entries(section + 8, length - 12);
  try {
    while (entries.Remaining() >= 4) {
      const uint16_t program = entries.BE16();
      const uint16_t pmtPid = entries.BE16() & 0x1FFF;
      m_PmtPids[pmtPid] = program;
    }
  } catch (...) {
    return 13;
  }
  m_bPatSeen = true;
  return 0;
}

// A whole section whose CRC_32 holds. Its lengths are all checked before
// anything is taken from it: a PMT that does not add up changes nothing.
int CTSStream::ReadPmt(const uint8_t* section, uint32_t length, uint16_t pmtPid) {
  static constexpr uint32_t kFixed = 12;
  static constexpr uint32_t kCrc = 4;
  const auto entry = m_PmtPids.find(pmtPid);
  if (!m_bPatSeen || section[0] != 0x02 || length < kFixed + kCrc || entry == m_PmtPids.end()) return 9;
  CBoundedReader body(section, length - kCrc);
  body.Skip(kFixed - 2);
  const CBoundedReader programInfo = body.TakeSub(body.BE16() & 0x0FFF);
  if (!body.Ok() || !EntriesFillTheirArea(body)) return 9;
  // A private descriptor of six bytes first in the program information
  // dates the stream.
  if (programInfo.Remaining() >= 8 && programInfo.PeekU8(0) == 0xFF && programInfo.PeekU8(1) == 6) {
    m_Time = TimeInfo{programInfo.PeekU8(2) + 2000u, programInfo.PeekU8(3), programInfo.PeekU8(4),
                      programInfo.PeekU8(5),         programInfo.PeekU8(6), programInfo.PeekU8(7), 0};
  }
  const uint16_t program = entry->second;
  uint32_t counts[2] = {0, 0};  // video, audio
  int result = 0;
  while (body.Remaining() > 0) {
    const uint8_t streamType = body.U8();
    const uint16_t pid = body.BE16() & 0x1FFF;
    body.Skip(body.BE16() & 0x0FFF);
    uint32_t kind = 0;
    uint32_t encodeType = 0;
    if (!ClassifyStreamType(streamType, &kind, &encodeType)) continue;
    uint32_t& count = counts[kind == FRAME_TYPE_VIDEO ? 0 : 1];
    if (AddStream(program, pid, kind, encodeType, count) != 0) result = 13;
    ++count;
  }
  try {
    m_Programs[program] = Program{pmtPid, program, counts[0], counts[1]};
  } catch (...) {
    return 13;
  }
  return result;
}

int CTSStream::AddStream(uint16_t program, uint16_t pid, uint32_t kind, uint32_t encodeType, uint32_t index) {
  if (auto found = m_Streams.find(pid); found != m_Streams.end()) {
    found->second->Update(kind, static_cast<int32_t>(encodeType));
    return 0;
  }
  if (m_Streams.size() >= kMaxStreams) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTSStream::AddStream", "PID %d ignored: %d streams already\n",
           static_cast<int>(pid), static_cast<int>(m_Streams.size()));
    return 13;
  }
  ZM_LOG(6, kSource, "Quenor::Zolmar::CTSStream::AddStream",
         "New CTsChnStream, Program %d, PID %d, Stream %d, FrameType %d\n", static_cast<int>(program),
         static_cast<int>(pid), static_cast<int>(index), static_cast<int>(kind));
  CTsChnStream* stream = new (std::nothrow) CTsChnStream(program, pid, index);
  if (stream == nullptr) return 13;
  stream->SetStreamInfo(kind, encodeType, this);
  try {
    m_Streams.emplace(pid, stream);
  } catch (...) {
    delete stream;
    return 13;
  }
  return 0;
}

int CTSStream::OnFrame(FrameInfo* frame, FrameExtInfo*) {
  if (m_pInput == nullptr) return 6;
  frame->streamtype = STREAM_TYPE_TS;
  frame->programcount = static_cast<uint16_t>(m_PmtPids.size());
  const uint16_t programNumber = frame->programnumber;  // a packed field: no reference to it
  const auto program = m_Programs.find(programNumber);
  const bool video = frame->frametype == FRAME_TYPE_VIDEO;
  if (program != m_Programs.end()) {
    frame->matotalchannels =
        static_cast<uint8_t>(video ? program->second.videoCount : program->second.audioCount);
  }
  if (video && frame->encodetype == ENCODE_TYPE_MPEG2) {
    if (auto stream = m_Streams.find(static_cast<uint16_t>(m_nCurrentPid)); stream != m_Streams.end()) {
      frame->timestamp = stream->second->GetLastPts() / 90;
      frame->programnumber = static_cast<uint16_t>(stream->second->GetProgram());
    }
  }
  uint8_t* copy = m_FrameCopies.InsertBuffer(frame->framedata, frame->framedatalen);
  if (copy == nullptr && frame->framedatalen != 0) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTSStream::OnFrame", "CLinkedBuffer.InsertBuffer failed!\n");
    return 13;
  }
  frame->framebody = frame->framedata = copy;
  int64_t framePos = m_nCurrentPacket;
  if (m_nFirstPacket >= 0 && m_nPrevPacketEnd >= m_nFirstPacket && m_nPrevPacketEnd < m_pInput->GetSize()) {
    const int64_t length = m_nPrevPacketEnd - m_nFirstPacket + 1;
    const uint8_t* container =
        m_pInput->GetData(static_cast<int32_t>(m_nFirstPacket), static_cast<int32_t>(length));
    if (container != nullptr) {
      frame->framedata = const_cast<uint8_t*>(container);
      frame->framedatalen = static_cast<uint32_t>(length);
      framePos = m_nFirstPacket;
      m_nFirstPacket = m_nCurrentPacket;
    }
  }
  if (framePos >= 0) m_pInput->SetFramePos(static_cast<int32_t>(framePos), static_cast<int32_t>(framePos));
  if (m_pCallBack == nullptr || frame->framebodylen < 1) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTSStream::OnFrame", "frameCallBack is empty\n");
    return 1;
  }
  if (video) {
    frame->frameseq = ++m_nVideoCount;
    const uint32_t rate = static_cast<uint32_t>(m_RateEstimator.Update(frame));
    frame->rate = rate < 1 ? kDefaultRate : rate;
  } else {
    frame->frameseq = ++m_nAudioCount;
  }
  m_pCallBack->OnFrame(frame, nullptr);
  return 0;
}

// The streams are flushed before the input is consumed, so that their last
// frames still find their container bytes: the packets up to the last real
// one. The packet made up here belongs to no frame, and nothing is kept.
int CTSStream::FlushBuffer(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return 6;
  // An empty packet after the last one lets the walk take the last one.
  static const uint8_t kFakePacket[kPacketSize] = {kSync};
  if (input->InputData(kFakePacket, kPacketSize) != 0) return 13;
  m_pInput = input;
  m_pCallBack = sink;
  const int64_t n = input->GetSize();
  BeginParse();
  m_bFlushing = true;
  Walk(n);
  m_bFlushing = false;
  EndParse();
  if (m_nCurrentPacket >= 0) {
    m_nPrevPacketEnd = m_nCurrentPacket + kPacket - 1;
    m_nCurrentPacket += kPacket;
  }
  for (auto& entry : m_Streams) {
    m_nCurrentPid = entry.first;
    entry.second->Flush();
  }
  input->Consume(static_cast<int32_t>(n));
  ResetPositions();
  m_nResume = 0;
  return 0;
}

void CTSStream::ResetParse() {
  ResetPositions();
  m_nResume = 0;
  std::memset(m_Continuity, kNoCounter, sizeof m_Continuity);
  for (auto& entry : m_Sections) entry.second.Reset();
  for (auto& entry : m_Streams) entry.second->Clear();
}

}  // namespace Quenor::Zolmar
