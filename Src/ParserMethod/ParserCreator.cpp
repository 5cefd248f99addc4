#include "ParserMethod/ParserCreator.h"

#include <cstring>

#include "LogicData.h"
#include "StreamAnalzyer/Company/HikHeaders.h"
#include "StreamAnalzyer/Maker/QNAVStream.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

namespace {

constexpr const char* kLogPath = "Src\\ParserMethod\\ParserCreator";

constexpr uint32_t Tag(const char (&text)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) | static_cast<uint8_t>(text[3]);
}

bool IsOldFormatRecord(uint32_t code) {
  return code == 0x1FB || code == 0x1FA || code == 0x1FD || code == 0x1FC || code == 0x1F0;
}

bool IsProgramStreamCode(uint32_t code) { return code >= 0x1BA && code <= 0x1FF; }

// The stored byte order of the two object identifiers the judge knows.
constexpr uint8_t kAsfFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                            0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr uint8_t kIfvHeader[16] = {0x11, 0xD2, 0xD3, 0xAB, 0xBA, 0xA9, 0xCF, 0x11,
                                    0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

}  // namespace

// ---------------------------------------------------------------------------
// Reading around a window position. Every read is bounded by the held data;
// offsets built from values in the data are 64-bit, so they cannot wrap.

CParserCreator::Reach CParserCreator::Bytes(int64_t position, int64_t from, int64_t count) const {
  if (from < 0) return Reach::Never;
  int64_t end = from + count;
  if (end <= m_nSize) return Reach::Here;
  return end - position > kMaxLookahead ? Reach::Never : Reach::Later;
}

uint32_t CParserCreator::U32LE(int64_t at) const {
  const uint8_t* p = m_pData + at;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t CParserCreator::U32BE(int64_t at) const {
  const uint8_t* p = m_pData + at;
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

uint16_t CParserCreator::U16LE(int64_t at) const {
  return static_cast<uint16_t>(m_pData[at] | (m_pData[at + 1] << 8));
}

bool CParserCreator::TextAt(int64_t at, const char* text, int64_t length) const {
  return std::memcmp(m_pData + at, text, static_cast<size_t>(length)) == 0;
}

// ---------------------------------------------------------------------------
// Counted probes.

void CParserCreator::CHits::Add(int64_t at) {
  m_at[m_nNext] = at;
  m_nNext = (m_nNext + 1) % kKept;
  if (m_nHeld < kKept) ++m_nHeld;
}

int32_t CParserCreator::CHits::Since(int64_t from) const {
  int32_t n = 0;
  for (int i = 0; i < m_nHeld; ++i) n += m_at[i] > from ? 1 : 0;
  return n;
}

int32_t CParserCreator::Hits(const CHits& hits, int64_t p) const {
  return hits.Since(m_nBase + p - kCountedSpan);
}

int32_t CParserCreator::AddHit(CHits& hits, int64_t p) {
  hits.Add(m_nBase + p);
  return Hits(hits, p);
}

// A counted magic seen fewer times than it needs may still name the stream;
// the raw guess must not answer before it had its chance, whatever the
// chunking.
bool CParserCreator::HitsPending() const {
  const CHits* all[] = {&m_dvr,  &m_zwsj,  &m_h3c,    &m_old1F2, &m_qnpt,   &m_daliSync, &m_lvff,
                        &m_pu8000, &m_star, &m_mp4Box, &m_psUnit, &m_old1F0, &m_allOnes};
  for (const CHits* hits : all) {
    if (Hits(*hits, m_nNext) > 0) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------

bool CParserCreator::LoadView(CLogicData* data) {
  m_nSize = data->GetSize();
  m_pData = nullptr;
  if (m_nSize == 0) return true;
  if (data->IsPacketMode() == 0) {
    m_pData = data->GetData(0, static_cast<int32_t>(m_nSize));
    return m_pData != nullptr;
  }
  // Packets are not contiguous; the judge works on a copy of their bytes.
  Memory::CPacket copy;
  if (data->GetPacket(0, static_cast<int32_t>(m_nSize), copy) != 0 || copy.size() != m_nSize) return false;
  m_packetCopy.assign(copy.getBuffer(), copy.getBuffer() + m_nSize);
  m_pData = m_packetCopy.data();
  return true;
}

void CParserCreator::Restart() {
  m_nBase += m_nNext;
  m_nNext = 0;
  m_nWindow = 0xFFFFFFFFu;
}

void CParserCreator::Forget(int64_t consumed) {
  m_nNext -= consumed;
  m_nBase += consumed;
}

void CParserCreator::InputCleared() {
  Forget(m_nKept);
  // Bytes a waiting probe had not reached yet are gone unjudged.
  if (m_nNext < 0) m_nNext = 0;
  m_nKept = 0;
  m_nJudgedSize = -1;
}

void CParserCreator::TrackHbgk(uint8_t byte, int64_t streamEnd) {
  m_nRecentHigh = (m_nRecentHigh << 8) | (m_nRecentLow >> 56);
  m_nRecentLow = (m_nRecentLow << 8) | byte;
  if (m_nHbgkEnd >= 0) return;
  constexpr uint64_t kIpch = 0x4842474B49504348ull;     // "HBGKIPCH"
  constexpr uint64_t kIpcb = 0x4842474B49504342ull;     // "HBGKIPCB"
  constexpr uint64_t kStreamTail = 0x545245414D563330ull;  // "TREAMV30"
  constexpr uint64_t kStreamHead = 0x4842474B53ull;        // "HBGKS"
  if (m_nRecentLow == kIpch || m_nRecentLow == kIpcb ||
      (m_nRecentLow == kStreamTail && (m_nRecentHigh & 0xFFFFFFFFFFull) == kStreamHead)) {
    m_nHbgkEnd = streamEnd;
  }
}

uint32_t CParserCreator::JudgeStreamType(CLogicData* data) {
  if (data == nullptr) return 0;
  if (JudgedThisCycle(data)) return m_nLastResult;
  if (!LoadView(data)) return 0;
  if (m_nNext > m_nSize) Restart();

  uint32_t result = 0;
  uint32_t window = m_nWindow;
  int64_t i = m_nNext;
  for (; i < m_nSize; ++i) {
    uint32_t next = (window << 8) | m_pData[i];
    uint32_t r = JudeType(data, next, static_cast<int32_t>(i - 3));
    if (r == kNeedMore) break;
    window = next;
    TrackHbgk(m_pData[i], m_nBase + i + 1);
    if (r != 0) {
      result = r;
      ++i;
      break;
    }
  }
  m_nNext = i;
  m_nWindow = window;
  m_nJudgedSize = m_nSize;

  if (m_nSize >= 4096) m_bSeen4K = true;
  if (m_nSize >= 32768) m_bSeen32K = true;
  m_nLastResult = result;
  if (result != 0) return result;

  m_nKept = m_nSize;
  if (m_bSeen32K) {
    result = JudgeRawES(data);
    int64_t keepFrom = m_nNext > 3 ? m_nNext - 3 : 0;
    if (data->Consume(static_cast<int32_t>(keepFrom)) == 0) {
      Forget(keepFrom);
      m_nKept = m_nSize - keepFrom;
    }
  } else {
    if (m_bSeen4K && !HitsPending()) result = JudgeRawES(data);
    if (m_nSize > 0) data->Consume(0);
  }
  m_nLastResult = result;
  return result;
}

// Judging twice in one input cycle would set the same bytes aside twice for
// the next one. Within a cycle the held size stays put and, once the judge
// has consumed, the set-aside tail is pending; a new input commits it.
bool CParserCreator::JudgedThisCycle(CLogicData* data) {
  int64_t held = data->GetSize();
  if (held == 0 || held != m_nJudgedSize) return false;
  if (m_nLastResult != 0) return true;
  if (data->IsPacketMode() != 0) return false;
  const uint8_t* tail = nullptr;
  uint32_t tailLength = 0;
  return data->GetRemainData(&tail, &tailLength) == 0 && tailLength > 0;
}

uint32_t CParserCreator::JudeType(CLogicData* data, uint32_t window, int32_t position) {
  uint32_t r = JudgeByMagic(data, window, position);
  if (r == kNeedMore) return r;
  if (r != 0) {
    ZM_LOG(3, kLogPath, "Quenor::Zolmar::CParserCreator::JudeType", "StreamType:%d\n", static_cast<int>(r));
    return r;
  }
  m_rawGuess.OnWindow(window);
  if ((window & 0xFFFFFF00u) == 0x00000100u) m_rawGuess.OnStartCodeByte(static_cast<uint8_t>(window));
  return 0;
}

uint32_t CParserCreator::JudgeRawES(CLogicData* /*data*/) { return m_rawGuess.Guess(); }

// ---------------------------------------------------------------------------
// The magic chain.

// The maker's frame layout, under either of its magic pairs.
uint32_t CParserCreator::QnavHeaderTest(uint32_t w, int64_t p, uint32_t type) {
  Reach reach = Bytes(p, p, 24);
  if (reach == Reach::Later) return kNeedMore;
  if (reach == Reach::Here && CQNAVStream::IsValidHeader(m_pData + p)) return type;
  return Join(w, p);
}

uint32_t CParserCreator::JudgeByMagic(CLogicData* /*data*/, uint32_t w, int32_t position) {
  const int64_t p = position;
  const bool atStart = p == 0 && m_nBase == 0;
  Reach reach;

  if (w == Tag("RIFF")) {
    reach = Bytes(p, p + 8, 4);
    if (reach == Reach::Later) return kNeedMore;
    if (reach == Reach::Here && TextAt(p + 8, "AVI ", 4)) return 14;
    if (reach == Reach::Here && TextAt(p + 8, "WAVE", 4)) return 17;
    return Tail(w, p, 1);
  }
  if (w == Tag("QNII") && atStart) return 8;
  if (w == Tag("QNAV") || w == Tag("qnav")) return QnavHeaderTest(w, p, 8);

  uint32_t r = OldFormatProbes(w, p);
  if (r != 0) return r;
  if (w == Tag("QNPT")) {
    r = QnptProbe(p);
    if (r != 0) return r;
  }

  if (w == 0x000001F2) {
    return AddHit(m_old1F2, p) >= 6 ? 194 : Tail(w, p, 1);
  }
  if (w == 0x000001F0) {
    r = Probe0x1F0(p);
    if (r == kNeedMore) return r;
    // The twelfth confirmed hit: more than ten before this one.
    if (r != 0 && AddHit(m_old1F0, p) - 1 > 10) return 194;
    return Tail(w, p, 1);
  }
  if (w == Tag("SSAV")) {
    if ((reach = Bytes(p, p + 21, 4)) == Reach::Later) return kNeedMore;
    if (reach == Reach::Here) {
      int64_t next = p + 25 + static_cast<int64_t>(U32LE(p + 21));
      if ((reach = Bytes(p, next, 4)) == Reach::Later) return kNeedMore;
      if (reach == Reach::Here && U32BE(next) == Tag("SSAV")) return 149;
    }
    return Tail(w, p, 1);
  }
  if (w == 0xFFFFFFFFu) {
    if ((reach = Bytes(p, p + 4, 4)) == Reach::Later) return kNeedMore;
    if (reach == Reach::Here && (U32LE(p + 4) == 1 || U32LE(p + 4) == 3)) AddHit(m_allOnes, p);
    if (Hits(m_allOnes, p) >= 3) return 152;
    return Tail(w, p, 1);
  }
  if (IsProgramStreamCode(w)) {
    r = ProgramStreamProbe(p);
    if (r != 0) return r;
    return Join(w, p);
  }
  if (w == 0xA1DCAB8Cu) {
    if ((reach = Bytes(p, p, 16)) == Reach::Later) return kNeedMore;
    if (reach == Reach::Here && std::memcmp(m_pData + p, kAsfFileProperties, 16) == 0) return 9;
    return Tail(w, p, 1);
  }
  if (w == Tag("ftyp") || w == Tag("moov") || w == Tag("mdat")) {
    return AddHit(m_mp4Box, p) >= 2 ? 15 : Join(w, p);
  }
  if (w == Tag("4HKH") && atStart) return 144;
  if ((w >> 8) == 0x464C56u && atStart) return 18;  // "FLV"
  if (w == Tag("NWJK")) {
    if ((reach = Bytes(p, p + 11, 1)) == Reach::Later) return kNeedMore;
    if (reach == Reach::Here) {
      uint8_t b = m_pData[p + 11];
      if (b == 0x40 || b == 0x62 || b == 0x10 || b == 0x51 || b == 0x52) return 147;
    }
    return Tail(w, p, 1);
  }
  if ((w >> 24) == 0x47) {
    r = TransportStreamProbe(p);
    if (r != 0) return r;
    return Join(w, p);
  }
  if (w == Tag("YTAV") || w == Tag("ytav")) return QnavHeaderTest(w, p, 150);
  if (w == Tag("####")) {
    if ((reach = Bytes(p, p + 4, 4)) == Reach::Later) return kNeedMore;
    if (reach == Reach::Here) {
      int64_t next = p + static_cast<int64_t>(U32BE(p + 4));
      if ((reach = Bytes(p, next, 4)) == Reach::Later) return kNeedMore;
      if (reach == Reach::Here && U32BE(next) == Tag("####")) return 154;
    }
    return Tail(w, p, 1);
  }
  if (w == 0x57130000u) return AddHit(m_h3c, p) >= 6 ? 135 : Tail(w, p, 1);
  if (w == Tag("HHDV") && atStart) return 130;
  if (w == 0x0000010Bu || w == 0x0000010Eu) {
    if ((reach = Bytes(p, p + 40, 4)) == Reach::Later) return kNeedMore;
    if (reach == Reach::Here && U32LE(p + 12) == 0x06070809u && U32LE(p + 40) == 0x0A0B0C0Du) return 130;
    return Join(w, p);
  }
  if (w == Tag("DALI")) {
    if ((reach = Bytes(p, p, 7)) == Reach::Later) return kNeedMore;
    if (reach == Reach::Here && (TextAt(p, "DALI264", 7) || TextAt(p, "DALIMP4", 7))) return 133;
    return Tail(w, p, 1);
  }
  if (w == 0x55AAAA55u) return AddHit(m_daliSync, p) >= 6 ? 133 : Tail(w, p, 1);
  if (w == Tag("LVFF") || w == Tag("lvf ")) return AddHit(m_lvff, p) >= 2 ? 134 : Join(w, p);
  // These count five a hit.
  if (w == Tag("pu80")) return 5 * AddHit(m_pu8000, p) > 10 ? 138 : Tail(w, p, 1);
  if (w == 0x01000000u) {
    if ((reach = Bytes(p, p + 16, 4)) == Reach::Later) return kNeedMore;
    if (reach == Reach::Here && U32LE(p) == 1 && U32LE(p + 4) == 1) {
      int64_t next = p + 24 + static_cast<int64_t>(U32LE(p + 16));
      if ((reach = Bytes(p, next, 24)) == Reach::Later) return kNeedMore;
      if (reach == Reach::Here && U32LE(next) == 1 && U32LE(next + 4) == 1) return 138;
    }
    return HikTest(w, p);
  }
  if (w == Tag("STAR")) return 5 * AddHit(m_star, p) > 10 ? 146 : Tail(w, p, 1);
  if (w == Tag("FGGF")) return 5 * AddHit(m_star, p) >= 10 ? 146 : Tail(w, p, 1);
  if ((w >> 8) == 0x4A5653u) return AddHit(m_zwsj, p) >= 6 ? 142 : Join(w, p);  // "JVS"
  if (w == Tag("MDVR")) {
    if ((reach = Bytes(p, p + 4, 1)) == Reach::Later) return kNeedMore;
    return reach == Reach::Here && m_pData[p + 4] == 'X' ? 137 : 22;
  }
  if (w == 0x000D5354u) {
    if ((reach = Bytes(p, p + 4, 4)) == Reach::Later) return kNeedMore;
    if (reach == Reach::Here) {
      int64_t next = p + static_cast<int64_t>(U32LE(p + 4)) + 32;
      if ((reach = Bytes(p, next, 4)) == Reach::Later) return kNeedMore;
      if (reach == Reach::Here && U32BE(next) == 0x000D5354u) return 143;
    }
    return Tail(w, p, 1);
  }
  if (w == Tag("LAUN")) {
    if ((reach = Bytes(p, p, 60)) == Reach::Later) return kNeedMore;
    if (reach == Reach::Here && TextAt(p, "LAUNCHDIGITAL", 13)) return 131;
    return Tail(w, p, 1);
  }
  if (w == 0x11D2D3ABu) {
    if ((reach = Bytes(p, p, 16)) == Reach::Later) return kNeedMore;
    if (reach == Reach::Here && std::memcmp(m_pData + p, kIfvHeader, 16) == 0) return 140;
    return Tail(w, p, 1);
  }
  return Join(w, p);
}

uint32_t CParserCreator::Join(uint32_t w, int64_t p) {
  Reach reach;
  if (w == 0x10000902u || w == 0x90000902u) {
    if (AddHit(m_dvr, p) >= 5) return 139;
    return Tail(w, p, 1);
  }
  if (w == 0x00000002u) {
    if ((reach = Bytes(p, p + 20, 4)) == Reach::Later) return kNeedMore;
    if (reach == Reach::Here) {
      int64_t next = p + 32 + static_cast<int64_t>(U32LE(p + 20));
      if ((reach = Bytes(p, next, 4)) == Reach::Later) return kNeedMore;
      if (reach == Reach::Here) {
        uint32_t code = U32BE(next);
        if (code == 0x00011600u || code == 0x0001A000u || code == 0x00000002u) return 132;
      }
    }
    return Tail(w, p, 1);
  }
  if (w == Tag("IMKH")) {
    if ((reach = Bytes(p, p, 40)) == Reach::Later) return kNeedMore;
    if (reach == Reach::Never) return 0;
    switch (U16LE(p + 8)) {
      case 1: return 144;
      case 2: return 145;
      case 5: return 15;
      case 6: return 9;
      case 0: {
        uint16_t video = U16LE(p + 10);
        return video == 3 ? 21 : video == 0x0100 ? 22 : 0;
      }
      default: return Tail(w, p, 1);
    }
  }
  if (w == Tag("KAER") && p == 0 && m_nBase == 0) return 148;
  return Tail(w, p, 1);
}

uint32_t CParserCreator::HikTest(uint32_t w, int64_t p) {
  Reach reach = Bytes(p, p, 68);
  if (reach == Reach::Later) return kNeedMore;
  if (reach == Reach::Here) {
    int32_t width = 0;
    int32_t height = 0;
    if (HikPrivate::IsValidGroupHeader(m_pData + p, nullptr, &width, &height) &&
        HikPrivate::IsValidPacketHeader(m_pData + p + 48, width, height)) {
      return 144;
    }
  }
  return Tail(w, p, 2);
}

uint32_t CParserCreator::Tail(uint32_t w, int64_t p, int firstStep) {
  Reach reach;
  if (firstStep <= 1 && (w >> 8) == 0x494433u && p == 0 && m_nBase == 0) return 155;  // "ID3"
  if ((w >> 20) == 0xFFFu && p >= 0) {
    uint32_t r = AdtsProbe(p);
    if (r != 0) return r;
  }
  if (w == Tag("AAAA")) {
    if ((reach = Bytes(p, p, 72)) == Reach::Later) return kNeedMore;
    return reach == Reach::Here && TextAt(p, "AAAAAAAA", 8) ? 157 : 0;
  }
  if (w == 0x680062FFu) {
    return m_nHbgkEnd >= 0 && m_nHbgkEnd <= m_nBase + p ? 158 : 0;
  }
  if (w == 0xDB1F9DBFu) {
    if ((reach = Bytes(p, p + 8, 4)) == Reach::Later) return kNeedMore;
    if (reach == Reach::Never) return 0;
    int64_t at = p + static_cast<int64_t>(U32LE(p + 8)) + 28;
    if ((reach = Bytes(p, at, 4)) == Reach::Later) return kNeedMore;
    return reach == Reach::Here && U32LE(at) == 0xBF9D1FDBu ? 159 : 0;
  }
  if (w == Tag("MP4D")) {
    if ((reach = Bytes(p, p + 8, 1)) == Reach::Later) return kNeedMore;
    Reach moov = Bytes(p, 24, 4);
    if (moov == Reach::Later) return kNeedMore;
    return reach == Reach::Here && moov == Reach::Here && m_pData[p + 8] == 1 && TextAt(24, "moov", 4) ? 160 : 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Probes. Each reads only what it needs; one that runs out of data within its
// reach asks to wait, and then leaves its counters as they were.

uint32_t CParserCreator::OldFormatProbes(uint32_t w, int64_t p) {
  bool longFirst = w == 0x1FB || w == 0x1FD;
  bool shortFirst = w == 0x1FA || w == 0x1FC;
  if (!longFirst && !shortFirst) {
    // Any other window: only the very start of the stream can be one.
    if (m_nBase != 0) return 0;
    Reach reach = Bytes(p < 0 ? 0 : p, 0, 4);
    if (reach == Reach::Later) return kNeedMore;
    if (reach == Reach::Here && m_pData[0] == 0 && m_pData[1] == 0 && m_pData[2] == 1) {
      uint8_t b = m_pData[3];
      if (b == 0xF0 || b == 0xFA || b == 0xFB || b == 0xFC || b == 0xFD) return 194;
    }
    return 0;
  }
  struct Layout {
    int64_t headerSize;
    int64_t lengthAt;
  };
  // {header size, length field offset} for 0x1FB/0x1FD, then for 0x1FA/0x1FC.
  static constexpr Layout kProbes[3][2] = {{{16, 12}, {8, 4}}, {{8, 4}, {16, 12}}, {{20, 12}, {12, 4}}};
  for (const auto& probe : kProbes) {
    const Layout& layout = probe[longFirst ? 0 : 1];
    Reach reach = Bytes(p, p + layout.lengthAt, 4);
    if (reach == Reach::Later) return kNeedMore;
    if (reach == Reach::Never) continue;
    int64_t body = p + layout.headerSize;
    int64_t next = body + (U32LE(p + layout.lengthAt) & 0xFFFFFF);
    Reach bodyReach = Bytes(p, body, 4);
    Reach nextReach = Bytes(p, next, 4);
    if (bodyReach == Reach::Later || nextReach == Reach::Later) return kNeedMore;
    if (bodyReach != Reach::Here || nextReach != Reach::Here) continue;
    uint32_t first = U32BE(body);
    if ((first == 0 || first == 1 || (first >= 0x100 && first <= 0x1FF)) && IsOldFormatRecord(U32BE(next))) {
      return 194;
    }
  }
  return 0;
}

uint32_t CParserCreator::QnptProbe(int64_t p) {
  if (Hits(m_qnpt, p) + 1 >= 3) {
    AddHit(m_qnpt, p);
    return 194;
  }
  Reach reach = Bytes(p, p + 4, 4);
  if (reach == Reach::Later) return kNeedMore;
  bool match = false;
  if (reach == Reach::Here) {
    int64_t next = p + 8 + static_cast<int64_t>(U32LE(p + 4));
    reach = Bytes(p, next, 4);
    if (reach == Reach::Later) return kNeedMore;
    match = reach == Reach::Here && U32BE(next) == Tag("QNPT");
  }
  AddHit(m_qnpt, p);
  return match ? 194 : 0;
}

uint32_t CParserCreator::Probe0x1F0(int64_t p) {
  Reach reach = Bytes(p, p + 6, 2);
  if (reach == Reach::Later) return kNeedMore;
  if (reach == Reach::Never) return 0;
  int64_t at = p + U16LE(p + 6) + 8;
  reach = Bytes(p, at, 16);
  if (reach == Reach::Later) return kNeedMore;
  if (reach == Reach::Never) return 0;
  if (U32BE(at) == 0x1F0) return 1;
  return IsOldFormatRecord(U32BE(at + 8)) ? 1 : 0;
}

uint32_t CParserCreator::ProgramStreamProbe(int64_t p) {
  // Follow the chain of units from p: each confirmed successor counts, two
  // make a program stream. A successor that is no unit ends the probe; the
  // judge visits every later start code itself.
  const int32_t before = Hits(m_psUnit, p);
  int32_t units = before;
  int64_t code = p;  // position of the current unit's start code
  for (int link = 0; link < 2; ++link) {
    uint32_t id = U32BE(code);
    int64_t last = code + 3;  // the code's last byte
    int64_t next;
    if (id == 0x1BA) {
      if (Bytes(p, last + 1, 11) == Reach::Later) return kNeedMore;
      if (Bytes(p, last + 1, 11) == Reach::Never) break;
      next = last + 11 + (m_pData[last + 10] & 7);
    } else if (id == 0x1BB) {
      int64_t at = last + 9;
      for (;;) {
        Reach reach = Bytes(p, at, 4);
        if (reach == Reach::Later) return kNeedMore;
        if (reach == Reach::Never || (m_pData[at] & 0x80) == 0) break;
        at += 3;
      }
      next = at;
    } else {
      Reach reach = Bytes(p, last + 1, 2);
      if (reach == Reach::Later) return kNeedMore;
      if (reach == Reach::Never) break;
      next = last + 3 + ((m_pData[last + 1] << 8) | m_pData[last + 2]);
    }
    Reach reach = Bytes(p, next, 4);
    if (reach == Reach::Later) return kNeedMore;
    if (reach == Reach::Never || !IsProgramStreamCode(U32BE(next))) break;
    if (++units >= 2) break;
    code = next;
  }
  for (int32_t n = before; n < units; ++n) AddHit(m_psUnit, p);
  return units >= 2 ? 7 : 0;
}

uint32_t CParserCreator::TransportStreamProbe(int64_t p) {
  int32_t run = m_nTsRun;
  for (int64_t k = 1;; ++k) {
    Reach reach = Bytes(p, p + 188 * k, 1);
    if (reach == Reach::Later) return kNeedMore;
    if (reach == Reach::Never) break;
    if (m_pData[p + 188 * k] != 0x47) {
      m_nTsRun = 0;
      return 0;
    }
    if (++run >= 10) {
      m_nTsRun = run;
      return 12;
    }
  }
  m_nTsRun = run;
  return 0;
}

uint32_t CParserCreator::AdtsProbe(int64_t p) {
  int32_t run = m_nAdtsRun;
  int64_t offset = 0;
  for (;;) {
    Reach reach = Bytes(p, p + offset, 12);
    if (reach == Reach::Later) return kNeedMore;
    if (reach == Reach::Never) break;
    const uint8_t* h = m_pData + p + offset;
    bool sync = h[0] == 0xFF && (h[1] & 0xF6) == 0xF0;
    // layer 0; private, original, home and both copy-control bits 0
    bool fields = sync && (h[2] & 0x02) == 0 && (h[3] & 0x3C) == 0;
    if (!fields) {
      m_nAdtsRun = 0;
      return 0;
    }
    uint32_t frameLength = ((h[3] & 0x03) << 11) | (h[4] << 3) | (h[5] >> 5);
    if (frameLength > 7) {
      ++run;
      offset += frameLength;
    } else {
      offset += 1;
    }
    if (run >= 5) {
      m_nAdtsRun = run;
      return 156;
    }
  }
  m_nAdtsRun = run;
  return 0;
}

}  // namespace Quenor::Zolmar
