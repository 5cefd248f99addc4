#include "StreamAnalzyer/Maker/QNOldStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "BoundedReader.h"
#include "ErrorCode.h"
#include "LogicData.h"
#include "StreamAnalzyer/Maker/HBStream.h"
#include "StreamAnalzyer/Maker/NewStream.h"
#include "StreamAnalzyer/Maker/OldFormatAudio.h"
#include "StreamAnalzyer/Maker/QNPTStream.h"
#include "StreamAnalzyer/StreamParseBase.h"

namespace Quenor::Zolmar {
namespace {

constexpr uint32_t kHBPackets = 6;
// The new layouts' probes read up to 24 bytes from the code.
constexpr int64_t kNewProbeBytes = 24;
// F2 codes are counted within this many bytes, which hold six packets and
// the audio between them: the data from the first is kept meanwhile, so
// that the HB parser gets all of them however the data was cut.
constexpr int64_t kF2HoldBytes = 64 * 1024;

const CCodePatternSet& ScanCodes() {
  static const CCodePatternSet set = [] {
    CCodePatternSet s;
    s.Assign({{0xFFFFFFF0, 0x000001F0}, {0xFFFFFFFF, CQNPTStream::kMagic}});
    return s;
  }();
  return set;
}

// A header that can begin at pos: 00 00 00 01, 00 00 00 00 or 00 00 01 xx.
bool ProbeAt(CSeamReader& seam, int64_t pos) {
  if (!seam.Has(static_cast<uint32_t>(pos), 4)) return false;
  const uint32_t v = seam.BE32(static_cast<uint32_t>(pos));
  return v == 1 || v == 0 || (v >> 8) == 1;
}

}  // namespace

CQNOldStream::~CQNOldStream() { delete m_pChild; }

uint32_t CQNOldStream::GetStreamType() { return m_pChild != nullptr ? m_pChild->GetStreamType() : 0; }

void CQNOldStream::ResetParse() {
  if (m_pChild != nullptr) {
    m_pChild->ResetParse();
    return;
  }
  m_Pending.clear();
  m_PendingStarts.clear();
  m_HeldStarts.clear();
  m_F2Starts.clear();
  m_nScanFrom = 0;
}

int CQNOldStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (m_pChild != nullptr) return m_pChild->ParseData(input, sink);
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  m_Pending.clear();
  m_PendingStarts.clear();
  m_Copies.Clear();
  const int64_t size = input->GetSize();
  // The kept data before the scan position was scanned by earlier calls:
  // its codes detected nothing, its F2 codes were counted, and its audio
  // frames not handed out yet are held by their starts. Only the bytes that
  // came since are scanned, so that a stream in small blocks costs no more
  // than its bytes while the data is kept for a child.
  int64_t pos = std::min(m_nScanFrom, size);
  int64_t stopAt = -1;
  bool probeWaits = false;
  for (;;) {
    uint32_t code = 0;
    const int64_t p = FindCode(input, ScanCodes(), pos, size, &code);
    if (p < 0) break;
    if (code == OldFormat::kAudioCode) {
      const int64_t next = TakeAudioFrame(input, static_cast<uint32_t>(p));
      if (next < 0) {
        stopAt = p;
        break;
      }
      pos = next;
      continue;
    }
    pos = p + 1;
    int result = 0;
    if (code == CHBStream::kPacketCode) {
      KeepF2(p);
      if (++m_nF2Count >= kHBPackets) result = STREAM_TYPE_HB;
    } else {
      result = Detect(input, code, p);
    }
    if (result < 0) {
      stopAt = p;
      probeWaits = true;
      break;
    }
    if (result == 0) continue;
    // The child reads the whole data again, audio frames included.
    m_Pending.clear();
    m_PendingStarts.clear();
    m_HeldStarts.clear();
    m_F2Starts.clear();
    m_nScanFrom = 0;
    if (!CreateChild(result)) return KeepTail(input, 0);
    return m_pChild->ParseData(input, sink);
  }
  const int64_t scannedTo = stopAt >= 0 ? stopAt : std::max(pos, size - 3);

  int64_t keepFrom = stopAt >= 0 ? stopAt : std::max<int64_t>(size - 3, 0);
  // While a probe waits for its bytes the frames before it wait too: the
  // child the probe may create reads them again.
  if (probeWaits && !m_HeldStarts.empty()) keepFrom = std::min(keepFrom, m_HeldStarts.front());
  if (probeWaits && !m_PendingStarts.empty()) keepFrom = std::min(keepFrom, m_PendingStarts.front());
  // F2 codes are counted within kF2HoldBytes: the data from the first of
  // them in reach is kept meanwhile.
  size_t outOfReach = 0;
  while (outOfReach < m_F2Starts.size() && size - m_F2Starts[outOfReach] > kF2HoldBytes) ++outOfReach;
  m_F2Starts.erase(m_F2Starts.begin(), m_F2Starts.begin() + static_cast<std::ptrdiff_t>(outOfReach));
  if (!m_F2Starts.empty()) keepFrom = std::min(keepFrom, m_F2Starts.front());

  keepFrom = HandOutFrames(input, sink, keepFrom);
  for (int64_t& start : m_F2Starts) start -= keepFrom;
  m_nScanFrom = std::max<int64_t>(scannedTo, keepFrom);
  return KeepTail(input, keepFrom, {&m_nScanFrom});
}

void CQNOldStream::KeepF2(int64_t p) {
  try {
    m_F2Starts.push_back(p);
  } catch (...) {
    // Without its place the data from it is not kept: the HB parser, once
    // made, starts at a later packet.
  }
}

int64_t CQNOldStream::HandOutFrames(CLogicData* input, IFrameCallBack* sink, int64_t keepFrom) {
  // The frames held from earlier calls come first; their records were not
  // kept with the data they point into, so they are taken again, once, as
  // they go out.
  size_t held = 0;
  for (; held < m_HeldStarts.size() && m_HeldStarts[held] < keepFrom; ++held) {
    const int64_t start = m_HeldStarts[held];
    const size_t before = m_Pending.size();
    if (TakeAudioFrame(input, static_cast<uint32_t>(start)) < 0) {
      keepFrom = start;
      break;
    }
    if (m_Pending.size() == before) continue;
    HandOut(input, sink, &m_Pending.back(), start);
    m_Pending.pop_back();
    m_PendingStarts.pop_back();
  }
  size_t fresh = 0;
  for (; fresh < m_Pending.size() && m_PendingStarts[fresh] < keepFrom; ++fresh) {
    HandOut(input, sink, &m_Pending[fresh], m_PendingStarts[fresh]);
  }
  // What stays held, by its place in the data kept.
  m_HeldStarts.erase(m_HeldStarts.begin(), m_HeldStarts.begin() + static_cast<std::ptrdiff_t>(held));
  try {
    m_HeldStarts.insert(m_HeldStarts.end(), m_PendingStarts.begin() + static_cast<std::ptrdiff_t>(fresh),
                        m_PendingStarts.end());
  } catch (...) {
    // Frames without a place are lost, not handed out twice.
  }
  for (int64_t& start : m_HeldStarts) start -= keepFrom;
  return keepFrom;
}

void CQNOldStream::HandOut(CLogicData* input, IFrameCallBack* sink, OldPendingFrame* entry, int64_t start) {
  entry->frame.frameseq = m_nAudioCount++;
  // For sinks that ask the input, the frame's position as well.
  input->SetFramePos(static_cast<int32_t>(start + (entry->payloadPos - entry->framePos)), static_cast<int32_t>(start));
  sink->OnFrame(&entry->frame, nullptr);
}

int64_t CQNOldStream::TakeAudioFrame(CLogicData* input, uint32_t start) {
  OldFormat::AudioHeader header{};
  if (!OldFormat::ReadAudioHeader(input, start, &header)) return -1;
  const uint64_t available = input->GetSize() - uint64_t{start};
  auto followed = [&](uint32_t headerLength) {
    uint32_t code = 0;
    return OldFormat::ReadCode(input, uint64_t{start} + headerLength + header.payload, &code) &&
           code == OldFormat::kAudioCode;
  };
  auto fits = [&](uint32_t headerLength) { return available >= uint64_t{headerLength} + header.payload + 4; };
  int32_t form = m_nAudioForm;
  bool good = false;
  if (form < 0) {
    // Both header forms are tried; the one whose frame the next audio
    // frame follows is the stream's.
    if (!fits(OldFormat::kShortAudioHeader)) return -1;
    if (followed(OldFormat::kShortAudioHeader)) {
      form = 0;
    } else {
      if (!fits(OldFormat::kLongAudioHeader)) return -1;
      if (followed(OldFormat::kLongAudioHeader)) form = 1;
    }
    if (form >= 0) m_nAudioForm = form;
    good = form >= 0;
  } else {
    if (!fits(form == 0 ? OldFormat::kShortAudioHeader : OldFormat::kLongAudioHeader)) return -1;
    good = followed(form == 0 ? OldFormat::kShortAudioHeader : OldFormat::kLongAudioHeader);
  }
  const bool longForm = form == 1;
  const uint32_t headerLength = longForm ? OldFormat::kLongAudioHeader : OldFormat::kShortAudioHeader;
  OldPendingFrame entry{};
  FrameInfo& frame = entry.frame;
  if (good) {
    if (!OldFormat::TakeAudioFrame(input, start, headerLength, header, longForm, &m_Copies, &frame)) return -1;
    frame.streamtype = longForm ? STREAM_TYPE_HB : STREAM_TYPE_NEW;
  } else {
    // Not followed by the next audio frame: a 4-byte record for the end
    // search of whoever reads on.
    frame.frametype = FRAME_TYPE_AUDIO;
    frame.streamtype = longForm ? STREAM_TYPE_HB : STREAM_TYPE_NEW;
    frame.framedata = const_cast<uint8_t*>(input->GetData(static_cast<int32_t>(start), 4));
    frame.framedatalen = frame.framedata != nullptr ? 4 : 0;
    frame.valid = PARSE_STATUS_SEARCH_END;
  }
  const uint32_t payloadStart = frame.framebody != nullptr ? start + headerLength : start;
  input->SetFramePos(static_cast<int32_t>(payloadStart), static_cast<int32_t>(start));
  input->GetFramePos(&entry.payloadPos, &entry.framePos);
  try {
    m_Pending.push_back(entry);
    m_PendingStarts.push_back(start);
  } catch (...) {
    if (m_Pending.size() > m_PendingStarts.size()) m_Pending.pop_back();
  }
  return int64_t{start} + (good ? frame.framedatalen : 4);
}

int CQNOldStream::Detect(CLogicData* input, uint32_t code, int64_t p) {
  if (IsNewPictureCode(code)) return ProbeNewLayout(input, code, p);
  if (code == CQNPTStream::kMagic) return ProbeQnpt(input, p);
  return 0;
}

int CQNOldStream::ProbeNewLayout(CLogicData* input, uint32_t code, int64_t p) {
  if (p + kNewProbeBytes > int64_t{input->GetSize()}) return -1;
  CSeamReader seam(input);
  struct Probe {
    int64_t offset;
    int result;
  };
  static constexpr Probe kKeyFirst[] = {{16, STREAM_TYPE_NEW}, {8, kVariant192}, {20, kVariant193}};
  static constexpr Probe kOtherFirst[] = {{8, STREAM_TYPE_NEW}, {16, kVariant192}, {12, kVariant193}};
  const bool key = code == kNewKeyMpeg4 || code == kNewKeyH264;
  for (const Probe& probe : key ? kKeyFirst : kOtherFirst) {
    if (ProbeAt(seam, p + probe.offset)) return probe.result;
  }
  return 0;
}

int CQNOldStream::ProbeQnpt(CLogicData* input, int64_t p) {
  CSeamReader seam(input);
  if (!seam.Has(static_cast<uint32_t>(p), 8)) return -1;
  const uint64_t length = seam.LE32(static_cast<uint32_t>(p) + 4);
  // A length no frame has names no layout, and nothing waits for it.
  if (length + 12 > OldFormat::kMaxFrameBytes) return 0;
  const uint64_t next = static_cast<uint64_t>(p) + 8 + length;
  if (next + 4 > input->GetSize()) return -1;
  return seam.BE32(static_cast<uint32_t>(next)) == CQNPTStream::kMagic ? STREAM_TYPE_QNPT : 0;
}

bool CQNOldStream::CreateChild(int result) {
  IStreamAnalzyer* child = nullptr;
  switch (result) {
    case STREAM_TYPE_QNPT:
      child = new (std::nothrow) CQNPTStream();
      break;
    case STREAM_TYPE_NEW:
    case kVariant192:
    case kVariant193:
      child = new (std::nothrow) CNewStream(static_cast<uint32_t>(result));
      break;
    case STREAM_TYPE_HB:
      child = new (std::nothrow) CHBStream();
      break;
    default:
      break;
  }
  if (child == nullptr) return false;
  if (child->Init() != 0) {
    delete child;
    return false;
  }
  m_pChild = child;
  return true;
}

}  // namespace Quenor::Zolmar
