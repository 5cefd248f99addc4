#include "FileAnalzyer/TS/TSFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ErrorCode.h"
#include "StreamAnalzyer/MPEG-2/PESParser.h"
#include "StreamAnalzyer/MPEG-2/TsSection.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

namespace {

constexpr const char* kSource = "Src\\FileAnalzyer\\TS\\TSFile";
constexpr uint8_t kSync = 0x47;
constexpr uint8_t kNoCounter = 0xFF;
constexpr uint8_t kUnitStart = 0x40;
constexpr uint32_t kPacket = CTSFile::kPacketSize;
constexpr uint32_t kDefaultRate = 25;
// The bytes asked of the window at a time: many packets, still in the
// cache the read left them in.
constexpr uint32_t kSpan = 64u << 10;

uint16_t PacketPid(const uint8_t* packet) { return static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]); }

}  // namespace

void CTSFile::ResetWalk() {
  m_Tables.Clear();
  std::memset(m_Continuity, kNoCounter, sizeof m_Continuity);
  m_nCurrentPid = 0;
  m_TableRanges.clear();
  m_nVideoCount = m_nAudioCount = 0;
}

// Each packet is taken with the one after it, whose sync byte vouches for
// it; the bytes come from the window, read once, a span of many packets at
// a time.
void CTSFile::Walk(int64_t start, int64_t end, bool /*slice*/) {
  int64_t p = start;
  while (!Stopping()) {
    const uint8_t* data = nullptr;
    Window().KeepFrom(EarliestWanted(p));
    const uint32_t n = Window().Get(p, kSpan, &data);
    if (n < kPacket) break;
    // Where the next packet is not in the span, only the last one is walked:
    // the end of the data decides for it.
    const uint32_t walked = n >= 2 * kPacket ? WalkSpan(data, n, p, start, end) : WalkStep(data, n, p, start, end);
    p += walked;
  }
  for (const auto& entry : m_Tables.Streams()) {
    m_nCurrentPid = entry.first;
    entry.second->Flush();
  }
}

// The first byte of the packets the frames being gathered have so far (p
// when there are none): what the window must still hold to report them.
int64_t CTSFile::EarliestWanted(int64_t p) const {
  int64_t earliest = m_TableRanges.empty() ? p : std::min(p, m_TableRanges.front().start);
  for (const auto& entry : m_Tables.Streams()) {
    const std::vector<TsPacketRange>& ranges = entry.second->GetPacketRanges();
    if (!ranges.empty()) earliest = std::min(earliest, ranges.front().first);
  }
  return earliest;
}

// The packets of n bytes at data (file position p) whose successor's sync
// byte lies in them; the bytes walked. Packets whose successor's sync byte
// is where it belongs go to their stream in runs of one elementary PID that
// begin no PES, and a packet that begins one goes alone: only such a packet
// reports frames, which then see the progress, and may stop the walk, as
// after the packet before it.
uint32_t CTSFile::WalkSpan(const uint8_t* data, uint32_t n, int64_t p, int64_t start, int64_t end) {
  uint32_t i = 0;
  while (i + 2 * kPacket <= n && !Stopping()) {
    const uint8_t* packet = data + i;
    const uint16_t pid = PacketPid(packet);
    if (packet[0] != kSync || packet[kPacket] != kSync || m_Tables.IsTablePid(pid)) {
      i += WalkStep(packet, n - i, p + i, start, end);
      continue;
    }
    uint32_t count = 1;
    if ((packet[1] & kUnitStart) == 0) {
      for (const uint8_t* next = packet + kPacket; i + (count + 2) * kPacket <= n && next[kPacket] == kSync &&
                                                   PacketPid(next) == pid && (next[1] & kUnitStart) == 0;
           next += kPacket) {
        ++count;
      }
    }
    m_Continuity[pid] = packet[(count - 1) * kPacket + 3] & 0x0F;
    if (CTsChnStream* stream = m_Tables.FindStream(pid); stream != nullptr) {
      m_nCurrentPid = pid;
      stream->InputRunWithIndex(pid, packet, count, &m_Tables.Time(), p + i);
    }
    i += count * kPacket;
    SetProgress(p + i - start, end - start);
  }
  return i;
}

// One step at data (file position p), with n bytes of data there: onto the
// next sync byte, past a realignment, or past the packet walked; the bytes
// stepped over.
uint32_t CTSFile::WalkStep(const uint8_t* data, uint32_t n, int64_t p, int64_t start, int64_t end) {
  if (data[0] != kSync) {
    const void* sync = std::memchr(data + 1, kSync, n - 1);
    return sync != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(sync) - data) : n;
  }
  // The usual case decided here: the next packet's sync byte where it
  // belongs.
  if (n > kPacket && data[kPacket] == kSync) {
    m_Continuity[PacketPid(data)] = data[3] & 0x0F;
  } else if (const uint32_t skip = CheckAlignment(data, std::min(n, 2 * kPacket)); skip != 0) {
    return skip;
  }
  HandlePacket(data, p);
  SetProgress(p + kPacket - start, end - start);
  return kPacket;
}

// As the stream parser judges it: taken when another sync byte follows (or
// the data ends with it); else realigned at the first offset where two sync
// bytes lie a packet apart; only when there is none does continuity vouch
// for it.
uint32_t CTSFile::CheckAlignment(const uint8_t* data, uint32_t n) {
  const uint16_t pid = PacketPid(data);
  const uint8_t counter = data[3] & 0x0F;
  if (n == kPacket) return 0;
  if (data[kPacket] == kSync) {
    m_Continuity[pid] = counter;
    return 0;
  }
  for (uint32_t k = 1; k < kPacket; ++k) {
    if (data[k] == kSync && (k + kPacket >= n || data[k + kPacket] == kSync)) {
      ZM_LOG(3, kSource, "Quenor::Zolmar::CTSFile::ParseFile", "Ts Packet is not full\n");
      return k;
    }
  }
  if (m_Continuity[pid] == kNoCounter) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTSFile::ParseFile", "Ts Packet Unknown PID:%d\n", static_cast<int>(pid));
    return 1;
  }
  if (counter != ((m_Continuity[pid] + 1) & 0x0F)) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTSFile::ParseFile", "Ts Packet Not continue\n");
    return 1;
  }
  m_Continuity[pid] = counter;
  return 0;
}

void CTSFile::HandlePacket(const uint8_t* packet, int64_t position) {
  const uint16_t pid = PacketPid(packet);
  const int64_t last = position + kPacket - 1;
  if (m_Tables.IsTablePid(pid)) {
    try {
      AppendRange(&m_TableRanges, FileRange{position, last});
    } catch (...) {
      return;
    }
    m_Tables.ReadSections(packet, pid);
    return;
  }
  CTsChnStream* stream = m_Tables.FindStream(pid);
  if (stream == nullptr) return;
  m_nCurrentPid = pid;
  stream->InputPacketWithIndex(pid, packet, static_cast<int32_t>(kPacket), &m_Tables.Time(), position, last);
}

int CTSFile::OnFrame(FrameInfo* frame, FrameExtInfo* ext) {
  if (frame == nullptr) return ZM_ERR_NULL_PARAMETER;
  m_Tables.CompleteFrame(frame, m_nCurrentPid);
  frame->streamtype = STREAM_TYPE_TS;
  m_FrameRanges.swap(m_TableRanges);
  m_TableRanges.clear();
  if (const CTsChnStream* stream = m_Tables.FindStream(static_cast<uint16_t>(m_nCurrentPid)); stream != nullptr) {
    try {
      for (const TsPacketRange& range : stream->GetPacketRanges()) {
        AppendRange(&m_FrameRanges, FileRange{range.first, range.last});
      }
    } catch (...) {
      return ZM_ERR_OUT_OF_MEMORY;
    }
  }
  if (frame->frametype == FRAME_TYPE_VIDEO) {
    frame->frameseq = ++m_nVideoCount;
    const auto rate = static_cast<uint32_t>(m_RateEstimator.Update(frame));
    frame->rate = rate < 1 ? kDefaultRate : rate;
  } else if (frame->frametype == FRAME_TYPE_AUDIO) {
    frame->frameseq = ++m_nAudioCount;
  }
  return ReportFrame(frame, ext, m_FrameRanges);
}

// The elementary payload of the gathered packets, as the streams take it:
// table packets are passed over, a PES header that can be read is removed.
uint32_t CTSFile::ExtractPayload(const uint8_t* data, uint32_t length, uint8_t* out) {
  uint32_t filled = 0;
  for (uint32_t i = 0; i + kPacket <= length;) {
    const uint8_t* packet = data + i;
    if (packet[0] != kSync) {
      ++i;
      continue;
    }
    i += kPacket;
    const uint16_t pid = PacketPid(packet);
    if (m_Tables.IsTablePid(pid)) continue;
    const uint8_t* payload = nullptr;
    uint32_t size = 0;
    TsPacketPayload(packet, &payload, &size);
    PESHeaderInfo header{};
    if ((packet[1] & 0x40) != 0 && payload != nullptr && CPESParser::ParsePESHeader(payload, size, &header) == 0) {
      const uint32_t skip = header.headerLength < size ? header.headerLength : size;
      payload += skip;
      size -= skip;
    }
    if (payload == nullptr || size == 0 || size > kMaxFrameBytes - filled) continue;
    std::memcpy(out + filled, payload, size);
    filled += size;
  }
  return filled;
}

}  // namespace Quenor::Zolmar
