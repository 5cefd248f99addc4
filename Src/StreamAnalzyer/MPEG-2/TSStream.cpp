#include "StreamAnalzyer/MPEG-2/TSStream.h"

#include <cstring>
#include <new>

#include "BoundedReader.h"
#include "ErrorCode.h"
#include "LogicData.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

namespace {

constexpr const char* kSource = "Src\\StreamAnalzyer\\MPEG-2\\TSStream";
constexpr uint8_t kSync = 0x47;
constexpr uint8_t kNoCounter = 0xFF;
constexpr int64_t kPacket = CTSStream::kPacketSize;
constexpr uint32_t kDefaultRate = 25;

uint16_t PacketPid(const uint8_t* packet) { return static_cast<uint16_t>(LoadBE16(packet + 1) & 0x1FFF); }

}  // namespace

CTSStream::CTSStream() : m_Tables(this) { std::memset(m_Continuity, kNoCounter, sizeof m_Continuity); }

CTSStream::~CTSStream() = default;

bool CTSStream::IsSyncCode(uint32_t code) {
  if ((code >> 24) != kSync) return false;
  m_nSyncCode = code;
  return true;
}

int CTSStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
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
  m_Seam.Reset(m_pInput);
  while (p + kPacket < n) {
    uint32_t span = 0;
    const uint8_t* at = m_pInput->GetSpan(static_cast<int32_t>(p), &span);
    if (at == nullptr || span == 0) break;
    if (at[0] != kSync) {
      const void* sync = std::memchr(at, kSync, span);
      p += sync != nullptr ? static_cast<const uint8_t*>(sync) - at : span;
      continue;
    }
    // The packet and the sync byte after it in one run: the usual case,
    // decided on the bytes in place.
    const uint8_t* packet = span > kPacket && at[kPacket] == kSync ? at : nullptr;
    if (packet != nullptr) {
      m_Continuity[PacketPid(packet)] = packet[3] & 0x0F;
    } else {
      int64_t skip = 0;
      const Step step = CheckAlignment(p, n, &skip);
      if (step == Step::Wait) break;
      if (step == Step::Skip) {
        p += skip;
        continue;
      }
      packet = m_pInput->GetData(static_cast<int32_t>(p), static_cast<int32_t>(kPacket));
      if (packet == nullptr) {
        ZM_LOG(3, kSource, "Quenor::Zolmar::CTSStream::ParseData", "Insufficient Data of Ts Packet\n");
        break;
      }
      // A packet across the seam was gathered into the kept bytes, which
      // may have moved them.
      if (span < kPacket) m_Seam.Reset(m_pInput);
    }
    AcceptPacket(p, packet);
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
  const uint32_t header = m_Seam.BE32(static_cast<uint32_t>(p));
  const uint16_t pid = static_cast<uint16_t>((header >> 8) & 0x1FFF);
  const uint8_t counter = header & 0x0F;
  if (m_Seam.At(static_cast<uint32_t>(p + kPacket)) == kSync) {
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
    if (m_Seam.At(static_cast<uint32_t>(p + k)) == kSync && m_Seam.At(static_cast<uint32_t>(p + k + kPacket)) == kSync) {
      return k;
    }
  }
  return 0;
}

void CTSStream::AcceptPacket(int64_t p, const uint8_t* packet) {
  m_nCurrentPid = PacketPid(packet);
  if (m_nFirstPacket == -1) {
    m_nFirstPacket = p;
  } else {
    m_nPrevPacketEnd = p - 1;
  }
  m_nCurrentPacket = p;
  ProcessPacket(packet);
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
  m_nResume = p;
  const int result =
      KeepTail(m_pInput, keepFrom, {&m_nResume}, {&m_nFirstPacket, &m_nCurrentPacket, &m_nPrevPacketEnd});
  if (result != 0) {
    ResetPositions();
    m_nResume = 0;
  }
  return result;
}

void CTSStream::ResetPositions() {
  m_nFirstPacket = m_nCurrentPacket = m_nPrevPacketEnd = -1;
}


void CTSStream::CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) {
  if (frame->streamtype == STREAM_TYPE_TS) {
    if (frame->valid == 0) ProcessPacket(frame->framedata);
    return;
  }
  CStreamParseBase::CallBackFrame(frame, ext);
}

void CTSStream::ProcessPacket(const uint8_t* data) {
  const uint16_t pid = PacketPid(data);
  if (m_Tables.IsTablePid(pid)) {
    m_Tables.ReadSections(data, pid);
    return;
  }
  if (CTsChnStream* stream = m_Tables.FindStream(pid); stream != nullptr) {
    stream->InputPacket(pid, data, static_cast<int32_t>(kPacketSize), &m_Tables.Time());
  }
}

int CTSStream::OnFrame(FrameInfo* frame, FrameExtInfo*) {
  if (m_pInput == nullptr) return ZM_ERR_NULL_PARAMETER;
  frame->streamtype = STREAM_TYPE_TS;
  m_Tables.CompleteFrame(frame, m_nCurrentPid);
  const bool video = frame->frametype == FRAME_TYPE_VIDEO;
  uint8_t* copy = m_FrameCopies.InsertBuffer(frame->framedata, frame->framedatalen);
  if (copy == nullptr && frame->framedatalen != 0) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTSStream::OnFrame", "CLinkedBuffer.InsertBuffer failed!\n");
    return ZM_ERR_OUT_OF_MEMORY;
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
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  // An empty packet after the last one lets the walk take the last one.
  static const uint8_t kFakePacket[kPacketSize] = {kSync};
  if (input->InputData(kFakePacket, kPacketSize) != 0) return ZM_ERR_OUT_OF_MEMORY;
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
  for (const auto& entry : m_Tables.Streams()) {
    m_nCurrentPid = entry.first;
    entry.second->Flush();
  }
  KeepTail(input, n);
  ResetPositions();
  m_nResume = 0;
  return 0;
}

void CTSStream::ResetParse() {
  ResetPositions();
  m_nResume = 0;
  std::memset(m_Continuity, kNoCounter, sizeof m_Continuity);
  m_Tables.ResetParse();
}

}  // namespace Quenor::Zolmar
