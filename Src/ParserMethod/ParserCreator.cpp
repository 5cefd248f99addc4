/*
 * Finds the type of a byte stream from the magics in it. JudgeStreamType shifts the held bytes
 * into a four-byte big-endian window, and JudeType walks the row tables with it: the chain, then
 * the join, then the tail. A probe short of data returns kNeedMore, which stops the scan so that
 * the same byte is judged again with more input. Weak magics are counted by absolute stream
 * position, so their hits outlive consumed bytes. Without an answer, once enough data was seen,
 * the guess gathered in m_rawGuess serves. InputCleared keeps the positions right when the held
 * input is dropped.
 */
#include "ParserMethod/ParserCreator.h"

#include <cstring>
#include <iterator>

#include "BoundedReader.h"
#include "FrameInfo.h"
#include "LogicData.h"
#include "StreamAnalzyer/Company/HikHeaders.h"
#include "StreamAnalzyer/Maker/QNAVStream.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

namespace {

constexpr const char* kLogPath = "Src\\ParserMethod\\ParserCreator";

bool IsOldFormatRecord(uint32_t code) {
  return code == 0x1FB || code == 0x1FA || code == 0x1FD || code == 0x1FC || code == 0x1F0;
}

// Both ends belong to the range. The old-format codes lie inside it too, which is why the chain
// tries its old-format rows before the program stream row.
bool IsProgramStreamCode(uint32_t code) { return code >= 0x1BA && code <= 0x1FF; }

}  // namespace

// ---------------------------------------------------------------------------
// Reading around a window position. Every read is bounded by the held data;
// offsets built from values in the data are 64-bit, so they cannot wrap.

CParserCreator::Reach CParserCreator::Bytes(int64_t position, int64_t from, int64_t count) const {
  // A negative start means the window began in bytes that are no longer held, or in the filler
  // after a restart; waiting cannot bring those back.
  if (from < 0) return Reach::Never;
  int64_t end = from + count;
  if (end <= m_nSize) return Reach::Here;
  // Waiting is worthwhile only close to the position. A length field read from random bytes can
  // point gigabytes ahead, and without this bound the scan would stand still for data that may not
  // come.
  return end - position > kMaxLookahead ? Reach::Never : Reach::Later;
}

// Does no bounds check of its own: the caller must have got Reach::Here from Bytes for the whole
// text first.
bool CParserCreator::TextAt(int64_t at, const char* text, int64_t length) const {
  return std::memcmp(m_view.Data() + at, text, static_cast<size_t>(length)) == 0;
}

// ---------------------------------------------------------------------------
// Counted probes.

void CParserCreator::CHits::Add(int64_t at) {
  // A ring of the last kKept hits: once it is full, the oldest is overwritten. A row that needs
  // more hits than kKept could therefore not be satisfied.
  m_at[m_nNext] = at;
  m_nNext = (m_nNext + 1) % kKept;
  if (m_nHeld < kKept) ++m_nHeld;
}

int32_t CParserCreator::CHits::Since(int64_t from) const {
  int32_t n = 0;
  // The slots are compared one by one, so the ring's order does not matter. The comparison is
  // strict: a hit exactly at the limit has dropped out.
  for (int i = 0; i < m_nHeld; ++i) n += m_at[i] > from ? 1 : 0;
  return n;
}

int32_t CParserCreator::Hits(const CHits& hits, int64_t p) const {
  // Adding m_nBase turns the buffer position into a stream position, the unit in which hits are
  // stored. Hits further back than kCountedSpan no longer count, so stray matches spread over a
  // long stream do not add up.
  return hits.Since(m_nBase + p - kCountedSpan);
}

// The result includes the hit just added, so a row that needs six answers on its sixth hit within
// the span.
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
    // Measured from the scan position, so a lone hit stops holding back the raw guess once the
    // scan has moved kCountedSpan past it.
    if (Hits(*hits, m_nNext) > 0) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------

bool CParserCreator::LoadView(CLogicData* data) {
  m_nSize = data->GetSize();
  m_view = CBoundedReader();
  // Empty input is no failure: the view stays empty and the scan has nothing to visit.
  if (m_nSize == 0) return true;
  if (data->IsPacketMode() == 0) {
    const uint8_t* bytes = data->GetData(0, static_cast<int32_t>(m_nSize));
    m_view = CBoundedReader(bytes, static_cast<uint32_t>(m_nSize));
    return bytes != nullptr;
  }
  // Packets are not contiguous; the judge works on a copy of their bytes.
  Memory::CPacket copy;
  // A short copy counts as failure. The judge then returns 0 before it has moved its position, so
  // the same bytes can be judged on a later call.
  if (data->GetPacket(0, static_cast<int32_t>(m_nSize), copy) != 0 || copy.size() != m_nSize) return false;
  // The copy lives in a member because the scan reads through the view after this method has
  // returned.
  m_packetCopy.assign(copy.getBuffer(), copy.getBuffer() + m_nSize);
  m_view = CBoundedReader(m_packetCopy.data(), static_cast<uint32_t>(m_nSize));
  return true;
}

// Starts again at the front of a buffer that is shorter than what was already judged. The base
// moves past the judged bytes, so old hits keep their distance and the rows for the stream's start
// cannot match again. The window is refilled with ones so that old and new bytes do not join into
// a magic.
void CParserCreator::Restart() {
  m_nBase += m_nNext;
  m_nNext = 0;
  m_nWindow = 0xFFFFFFFFu;
}

// Takes bytes off the front of the buffer. The sum of m_nBase and m_nNext stays the same, so the
// scan remains at the same place in the stream.
void CParserCreator::Forget(int64_t consumed) {
  m_nNext -= consumed;
  m_nBase += consumed;
}

void CParserCreator::InputCleared() {
  // m_nKept is what the last judging left in the buffer. If the scan had reached its end, m_nNext
  // becomes 0 here, and the window still holds the last bytes, so a magic split across the
  // clearing can be seen.
  Forget(m_nKept);
  // Bytes a waiting probe had not reached yet are gone unjudged.
  if (m_nNext < 0) m_nNext = 0;
  m_nKept = 0;
  // No held size equals -1, so the next input is judged even if it is exactly as long as the last.
  m_nJudgedSize = -1;
}

void CParserCreator::TrackHbgk(uint8_t byte, int64_t streamEnd) {
  // The two words form one 16-byte shift register. The high word must take the low word's top byte
  // before the low word is shifted, or that byte is lost.
  m_nRecentHigh = (m_nRecentHigh << 8) | (m_nRecentLow >> 56);
  m_nRecentLow = (m_nRecentLow << 8) | byte;
  // The first marker's end is kept. Later ones would only move it forward, and HbgkProbe asks
  // whether a marker came before its magic.
  if (m_nHbgkEnd >= 0) return;
  constexpr uint64_t kIpch = 0x4842474B49504348ull;     // "HBGKIPCH"
  constexpr uint64_t kIpcb = 0x4842474B49504342ull;     // "HBGKIPCB"
  constexpr uint64_t kStreamTail = 0x545245414D563330ull;  // "TREAMV30"
  constexpr uint64_t kStreamHead = 0x4842474B53ull;        // "HBGKS"
  // The third marker has 13 bytes, more than one word holds: its last eight must fill the low word
  // and its first five the bottom 40 bits of the high word.
  if (m_nRecentLow == kIpch || m_nRecentLow == kIpcb ||
      (m_nRecentLow == kStreamTail && (m_nRecentHigh & 0xFFFFFFFFFFull) == kStreamHead)) {
    m_nHbgkEnd = streamEnd;
  }
}

// Returns a type, or 0 while none is known. Without an answer it also consumes judged bytes from
// the input, so the caller's buffer changes during the call.
uint32_t CParserCreator::JudgeStreamType(CLogicData* data) {
  if (data == nullptr) return 0;
  if (JudgedThisCycle(data)) return m_nLastResult;
  if (!LoadView(data)) return 0;
  // The held data can shrink without InputCleared having been called; the saved position would
  // then lie behind its end.
  if (m_nNext > m_nSize) Restart();

  uint32_t result = 0;
  uint32_t window = m_nWindow;
  int64_t i = m_nNext;
  for (; i < m_nSize; ++i) {
    const uint8_t byte = Byte(i);
    uint32_t next = (window << 8) | byte;
    // The window's first byte is three before the newest, so the position is -3 to -1 for the
    // first three bytes of a buffer. Probes have to cope with that.
    uint32_t r = JudeType(data, next, static_cast<int32_t>(i - 3));
    // Leaves before the window, the marker tracking and the position are updated. The next call
    // takes the same byte again and so does not count it twice.
    if (r == kNeedMore) break;
    window = next;
    TrackHbgk(byte, m_nBase + i + 1);
    if (r != 0) {
      result = r;
      ++i;
      break;
    }
  }
  m_nNext = i;
  m_nWindow = window;
  m_nJudgedSize = m_nSize;

  // Both flags stay set once reached, because consuming makes the buffer small again while the
  // stream has still shown that much data.
  if (m_nSize >= 4096) m_bSeen4K = true;
  if (m_nSize >= 32768) m_bSeen32K = true;
  m_nLastResult = result;
  if (result != 0) return result;

  m_nKept = m_nSize;
  if (m_bSeen32K) {
    result = JudgeRawES(data);
    // Keeps the three bytes before the next one, so the coming window lies wholly in the buffer.
    // With 32768 bytes held and judged, 32765 are consumed and m_nNext becomes 3, which puts the
    // next window at position 0. Bytes that a waiting probe needs stay as well.
    int64_t keepFrom = m_nNext > 3 ? m_nNext - 3 : 0;
    // The positions move only when the input really gave up the bytes; otherwise they would point
    // at the wrong data from then on.
    if (data->Consume(static_cast<int32_t>(keepFrom)) == 0) {
      Forget(keepFrom);
      m_nKept = m_nSize - keepFrom;
    }
  } else {
    // Between the two limits the guess is held back while a counted magic is still open. From
    // 32768 bytes on it is asked regardless.
    if (m_bSeen4K && !HitsPending()) result = JudgeRawES(data);
    // Consuming nothing keeps the whole input for the next round, where the scan goes on at
    // m_nNext.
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
  // A type found by a magic is returned before anything is consumed, so there is no tail to look
  // for and the equal size has to be enough.
  if (m_nLastResult != 0) return true;
  if (data->IsPacketMode() != 0) return false;
  const uint8_t* tail = nullptr;
  uint32_t tailLength = 0;
  return data->GetRemainData(&tail, &tailLength) == 0 && tailLength > 0;
}

uint32_t CParserCreator::JudeType(CLogicData* data, uint32_t window, int32_t position) {
  uint32_t r = JudgeByMagic(data, window, position);
  // A waiting window must not reach the raw guess, since it comes round again and would be counted
  // twice there.
  if (r == kNeedMore) return r;
  if (r != 0) {
    ZM_LOG(3, kLogPath, "Quenor::Zolmar::CParserCreator::JudeType", "StreamType:%d\n", static_cast<int>(r));
    return r;
  }
  m_rawGuess.OnWindow(window);
  // The window 0x00000167, for example, is a start code followed by 0x67, and 0x67 is passed on.
  if ((window & 0xFFFFFF00u) == 0x00000100u) m_rawGuess.OnStartCodeByte(static_cast<uint8_t>(window));
  return 0;
}

uint32_t CParserCreator::JudgeRawES(CLogicData* /*data*/) { return m_rawGuess.Guess(); }

// ---------------------------------------------------------------------------
// The magic chain.

constexpr CParserCreator::MagicRow CParserCreator::AtStart(Window window, uint32_t type) {
  // The builders fill the fields their kind uses and leave the rest zero or null. RunRow reads a
  // row by its kind, so a new kind needs both a builder and a case there.
  return {window, Kind::AtStart, type, Then::Next, nullptr, 0, {}, nullptr, 0, 0, nullptr};
}

constexpr CParserCreator::MagicRow CParserCreator::Counted(Window window, CHits CParserCreator::*hits, int32_t need,
                                                           uint32_t type, Then miss) {
  return {window, Kind::Counted, type, miss, hits, need, {}, nullptr, 0, 0, nullptr};
}

constexpr CParserCreator::MagicRow CParserCreator::Chained(Window window, ChainRule chain, uint32_t type,
                                                           Then miss) {
  return {window, Kind::Chained, type, miss, nullptr, 0, chain, nullptr, 0, 0, nullptr};
}

constexpr CParserCreator::MagicRow CParserCreator::Text(Window window, const char* text, int32_t length,
                                                        int32_t reach, uint32_t type, Then miss) {
  return {window, Kind::Text, type, miss, nullptr, 0, {}, text, length, reach, nullptr};
}

constexpr CParserCreator::MagicRow CParserCreator::Probe(Window window, RowProbe probe, uint32_t type, Then miss) {
  return {window, Kind::Probe, type, miss, nullptr, 0, {}, nullptr, 0, 0, probe};
}

// Lengths are little-endian, next magics big-endian, unless a rule says so.
const CParserCreator::ChainRule CParserCreator::kQnptChain = {4, false, 8, true, {MakeFourCC("QNPT")}, 1};

// In the judge's order; the first row that answers ends the walk.
// clang-format off
const CParserCreator::MagicRow CParserCreator::kChainRows[] = {
    Probe(Exactly(MakeFourCC("RIFF")), &CParserCreator::RiffProbe, 0, Then::Tail),
    AtStart(Exactly(MakeFourCC("QNII")), STREAM_TYPE_QNAV),
    Probe(Exactly(MakeFourCC("QNAV")), &CParserCreator::QnavHeaderProbe, STREAM_TYPE_QNAV, Then::Join),
    Probe(Exactly(MakeFourCC("qnav")), &CParserCreator::QnavHeaderProbe, STREAM_TYPE_QNAV, Then::Join),
    Probe(Masked(0, 0, 0), &CParserCreator::OldFormatOrQnptProbe, STREAM_TYPE_QNOLD, Then::Next),
    Counted(Exactly(0x000001F2u), &CParserCreator::m_old1F2, 6, STREAM_TYPE_QNOLD, Then::Tail),
    Probe(Exactly(0x000001F0u), &CParserCreator::Old1F0Probe, STREAM_TYPE_QNOLD, Then::Tail),
    Chained(Exactly(MakeFourCC("SSAV")), {21, false, 25, true, {MakeFourCC("SSAV")}, 1}, STREAM_TYPE_SSAV, Then::Tail),
    Probe(Exactly(0xFFFFFFFFu), &CParserCreator::AllOnesProbe, STREAM_TYPE_STAR2, Then::Tail),
    Probe(Masked(0xFFFFFFFFu, 0x000001BAu, 0x000001FFu), &CParserCreator::ProgramStreamRow, STREAM_TYPE_PS,
          Then::Join),
    Text(Exactly(0xA1DCAB8Cu), "\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16, 16,
         STREAM_TYPE_ASF, Then::Tail),
    Counted(Exactly(MakeFourCC("ftyp")), &CParserCreator::m_mp4Box, 2, STREAM_TYPE_MP4, Then::Join),
    Counted(Exactly(MakeFourCC("moov")), &CParserCreator::m_mp4Box, 2, STREAM_TYPE_MP4, Then::Join),
    Counted(Exactly(MakeFourCC("mdat")), &CParserCreator::m_mp4Box, 2, STREAM_TYPE_MP4, Then::Join),
    AtStart(Exactly(MakeFourCC("4HKH")), STREAM_TYPE_HIKPRIV),
    AtStart(First3(MakeFourCC("FLV ")), STREAM_TYPE_FLV),
    Probe(Exactly(MakeFourCC("NWJK")), &CParserCreator::NwjkProbe, STREAM_TYPE_LIYUAN, Then::Tail),
    Probe(Masked(0xFF000000u, 0x47000000u, 0x47000000u), &CParserCreator::TransportStreamRow, STREAM_TYPE_TS,
          Then::Join),
    Probe(Exactly(MakeFourCC("YTAV")), &CParserCreator::QnavHeaderProbe, STREAM_TYPE_YTAV, Then::Join),
    Probe(Exactly(MakeFourCC("ytav")), &CParserCreator::QnavHeaderProbe, STREAM_TYPE_YTAV, Then::Join),
    Chained(Exactly(MakeFourCC("####")), {4, true, 0, true, {MakeFourCC("####")}, 1}, STREAM_TYPE_CREARO, Then::Tail),
    Counted(Exactly(0x57130000u), &CParserCreator::m_h3c, 6, STREAM_TYPE_H3C, Then::Tail),
    AtStart(Exactly(MakeFourCC("HHDV")), STREAM_TYPE_HUANGHE),
    Probe(Exactly(0x0000010Bu), &CParserCreator::HuangHeMarksProbe, STREAM_TYPE_HUANGHE, Then::Join),
    Probe(Exactly(0x0000010Eu), &CParserCreator::HuangHeMarksProbe, STREAM_TYPE_HUANGHE, Then::Join),
    Text(Exactly(MakeFourCC("DALI")), "DALI264", 7, 7, STREAM_TYPE_DALI, Then::Next),
    Text(Exactly(MakeFourCC("DALI")), "DALIMP4", 7, 7, STREAM_TYPE_DALI, Then::Tail),
    Counted(Exactly(0x55AAAA55u), &CParserCreator::m_daliSync, 6, STREAM_TYPE_DALI, Then::Tail),
    Counted(Exactly(MakeFourCC("LVFF")), &CParserCreator::m_lvff, 2, STREAM_TYPE_LVFF, Then::Join),
    Counted(Exactly(MakeFourCC("lvf ")), &CParserCreator::m_lvff, 2, STREAM_TYPE_LVFF, Then::Join),
    // "pu80", "STAR" and "FGGF" count five a hit: more than ten (ten for
    // "FGGF") is three hits (two).
    Counted(Exactly(MakeFourCC("pu80")), &CParserCreator::m_pu8000, 3, STREAM_TYPE_PU8000, Then::Tail),
    Probe(Exactly(0x01000000u), &CParserCreator::Pu8000PairProbe, STREAM_TYPE_PU8000, Then::Nothing),
    Counted(Exactly(MakeFourCC("STAR")), &CParserCreator::m_star, 3, STREAM_TYPE_STAR, Then::Tail),
    Counted(Exactly(MakeFourCC("FGGF")), &CParserCreator::m_star, 2, STREAM_TYPE_STAR, Then::Tail),
    Counted(First3(MakeFourCC("JVS ")), &CParserCreator::m_zwsj, 6, STREAM_TYPE_ZWSJ, Then::Join),
    Probe(Exactly(MakeFourCC("MDVR")), &CParserCreator::MdvrProbe, STREAM_TYPE_MDVRX, Then::Nothing),
    Chained(Exactly(0x000D5354u), {4, false, 32, true, {0x000D5354u}, 1}, STREAM_TYPE_SANLI, Then::Tail),
    Text(Exactly(MakeFourCC("LAUN")), "LAUNCHDIGITAL", 13, 60, STREAM_TYPE_LANGCHI, Then::Tail),
    Text(Exactly(0x11D2D3ABu), "\x11\xD2\xD3\xAB\xBA\xA9\xCF\x11\x8E\xE6\x00\xC0\x0C\x20\x53\x65", 16, 16,
         STREAM_TYPE_IFV, Then::Tail),
};

// Reached when the chain runs out or one of its rows misses with Then::Join. A row here that
// misses with Then::Tail skips the join rows below it.
const CParserCreator::MagicRow CParserCreator::kJoinRows[] = {
    Counted(Exactly(0x10000902u), &CParserCreator::m_dvr, 5, STREAM_TYPE_DVR, Then::Tail),
    Counted(Exactly(0x90000902u), &CParserCreator::m_dvr, 5, STREAM_TYPE_DVR, Then::Tail),
    Chained(Exactly(0x00000002u), {20, false, 32, true, {0x00011600u, 0x0001A000u, 0x00000002u}, 3},
            STREAM_TYPE_TDWY, Then::Tail),
    Probe(Exactly(MakeFourCC("IMKH")), &CParserCreator::ImkhProbe, 0, Then::Tail),
    AtStart(Exactly(MakeFourCC("KAER")), STREAM_TYPE_KAER),
};

// The last section. Then::Nothing ends the walk for this window with 0. In the chained row the
// next magic is read little-endian, so 0xBF9D1FDB there stands for the same four bytes as the
// window 0xDB1F9DBF.
const CParserCreator::MagicRow CParserCreator::kTailRows[] = {
    AtStart(First3(MakeFourCC("ID3 ")), STREAM_TYPE_MP3),
    Probe(Masked(0xFFF00000u, 0xFFF00000u, 0xFFF00000u), &CParserCreator::AdtsRow, STREAM_TYPE_AAC, Then::Next),
    Text(Exactly(MakeFourCC("AAAA")), "AAAAAAAA", 8, 72, STREAM_TYPE_XGZT, Then::Nothing),
    Probe(Exactly(0x680062FFu), &CParserCreator::HbgkProbe, STREAM_TYPE_HB30, Then::Nothing),
    Chained(Exactly(0xDB1F9DBFu), {8, false, 28, false, {0xBF9D1FDBu}, 1}, STREAM_TYPE_LANXING, Then::Nothing),
    Probe(Exactly(MakeFourCC("MP4D")), &CParserCreator::Mp4ChunkProbe, STREAM_TYPE_MP4CHUNK, Then::Nothing),
};
// clang-format on

uint32_t CParserCreator::JudgeByMagic(CLogicData* /*data*/, uint32_t w, int32_t position) {
  return Walk(Section::Chain, 0, w, position);
}

// A section walked to its end goes on with the next: the chain with the
// join, the join with the tail.
uint32_t CParserCreator::Walk(Section section, size_t from, uint32_t w, int64_t p) {
  const MagicRow* rows = kChainRows;
  size_t count = std::size(kChainRows);
  if (section == Section::Join) {
    rows = kJoinRows;
    count = std::size(kJoinRows);
  } else if (section == Section::Tail) {
    rows = kTailRows;
    count = std::size(kTailRows);
  }
  for (size_t i = from; i < count; ++i) {
    const MagicRow& row = rows[i];
    // Both limits are inclusive and apply after masking. For the transport stream row, 0x47400010
    // masked with 0xFF000000 gives 0x47000000, which is both low and high, so the row runs.
    if ((w & row.window.mask) < row.window.low || (w & row.window.mask) > row.window.high) continue;
    const uint32_t r = RunRow(row, w, p);
    // 0 and kMiss differ: 0 ends the walk with no type for this window, while kMiss lets the row's
    // own rule say where to go on. kNeedMore also leaves here.
    if (r != kMiss) return r;
    switch (row.miss) {
      case Then::Next: continue;
      case Then::Join: return Walk(Section::Join, 0, w, p);
      case Then::Tail: return Walk(Section::Tail, 0, w, p);
      case Then::Nothing: return 0;
    }
  }
  if (section == Section::Chain) return Walk(Section::Join, 0, w, p);
  if (section == Section::Join) return Walk(Section::Tail, 0, w, p);
  return 0;
}

uint32_t CParserCreator::RunRow(const MagicRow& row, uint32_t w, int64_t p) {
  switch (row.kind) {
    case Kind::AtStart:
      // The second test is needed because position 0 comes up again after each consumption, when
      // the buffer no longer begins at the stream's start.
      return p == 0 && m_nBase == 0 ? row.type : kMiss;
    case Kind::Counted:
      return AddHit(this->*row.hits, p) >= row.need ? row.type : kMiss;
    case Kind::Chained: {
      const uint32_t r = FollowChain(row.chain, p);
      // FollowChain says 0 for a broken chain. It becomes kMiss here, or the walk would end
      // without trying the sections after this row.
      return r == kNeedMore ? r : r != 0 ? row.type : kMiss;
    }
    case Kind::Text: {
      // The reach can be longer than the text: the text may match in its 13 bytes, but the row
      // still waits until 60 are held.
      const Reach reach = Bytes(p, p, row.reach);
      if (reach == Reach::Later) return kNeedMore;
      return reach == Reach::Here && TextAt(p, row.text, row.textLength) ? row.type : kMiss;
    }
    case Kind::Probe:
      return (this->*row.probe)(row, w, p);
  }
  return kMiss;
}

// Confirms a magic by the one that should follow its record: 1 when found, 0 when not, kNeedMore
// when either read lacks data. With the length at offset 4, the base offset 8 and a length of 100,
// the next magic is expected at p + 108.
uint32_t CParserCreator::FollowChain(const ChainRule& rule, int64_t p) {
  Reach reach = Bytes(p, p + rule.lengthAt, 4);
  if (reach != Reach::Here) return reach == Reach::Later ? kNeedMore : 0;
  const uint32_t length = rule.lengthBE ? BE32(p + rule.lengthAt) : LE32(p + rule.lengthAt);
  // The sum is 64-bit, so even a length of 0xFFFFFFFF gives a far position that Bytes can turn
  // down, not a small wrapped one.
  const int64_t next = p + rule.nextFrom + static_cast<int64_t>(length);
  reach = Bytes(p, next, 4);
  if (reach != Reach::Here) return reach == Reach::Later ? kNeedMore : 0;
  const uint32_t magic = rule.nextBE ? BE32(next) : LE32(next);
  for (int32_t i = 0; i < rule.nextCount; ++i) {
    if (magic == rule.next[i]) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The odd probes of the chain: kNeedMore, a type, kMiss, or 0 for nothing.

uint32_t CParserCreator::RiffProbe(const MagicRow& /*row*/, uint32_t /*w*/, int64_t p) {
  const Reach reach = Bytes(p, p + 8, 4);
  if (reach == Reach::Later) return kNeedMore;
  if (reach == Reach::Here && TextAt(p + 8, "AVI ", 4)) return STREAM_TYPE_AVI;
  if (reach == Reach::Here && TextAt(p + 8, "WAVE", 4)) return STREAM_TYPE_WAV;
  return kMiss;
}

// The maker's frame layout, under either of its magic pairs.
uint32_t CParserCreator::QnavHeaderProbe(const MagicRow& row, uint32_t /*w*/, int64_t p) {
  // IsValidHeader gets a bare pointer without a length, so all 24 bytes must be held first. The
  // row's type tells the two makers' magics apart.
  const Reach reach = Bytes(p, p, 24);
  if (reach == Reach::Later) return kNeedMore;
  return reach == Reach::Here && CQNAVStream::IsValidHeader(m_view.Data() + p) ? row.type : kMiss;
}

uint32_t CParserCreator::OldFormatOrQnptProbe(const MagicRow& /*row*/, uint32_t w, int64_t p) {
  // This row's mask is 0, so it runs for windows of every value. That lets the old-format test
  // look at the stream's start even when the current window is no magic.
  uint32_t r = OldFormatProbes(w, p);
  if (r == 0 && w == MakeFourCC("QNPT")) r = QnptProbe(p);
  return r != 0 ? r : kMiss;
}

// The twelfth confirmed hit: more than ten before this one.
uint32_t CParserCreator::Old1F0Probe(const MagicRow& row, uint32_t /*w*/, int64_t p) {
  const uint32_t r = Probe0x1F0(p);
  if (r == kNeedMore) return r;
  // A record that is not confirmed adds no hit. The count includes the new hit: 12 gives 11 > 10
  // and answers, 11 gives 10 and does not.
  return r != 0 && AddHit(m_old1F0, p) - 1 > 10 ? row.type : kMiss;
}

uint32_t CParserCreator::AllOnesProbe(const MagicRow& row, uint32_t /*w*/, int64_t p) {
  const Reach reach = Bytes(p, p + 4, 4);
  if (reach == Reach::Later) return kNeedMore;
  if (reach == Reach::Here && (LE32(p + 4) == 1 || LE32(p + 4) == 3)) AddHit(m_allOnes, p);
  return Hits(m_allOnes, p) >= 3 ? row.type : kMiss;
}

uint32_t CParserCreator::ProgramStreamRow(const MagicRow& /*row*/, uint32_t /*w*/, int64_t p) {
  const uint32_t r = ProgramStreamProbe(p);
  return r != 0 ? r : kMiss;
}

uint32_t CParserCreator::NwjkProbe(const MagicRow& row, uint32_t /*w*/, int64_t p) {
  const Reach reach = Bytes(p, p + 11, 1);
  if (reach == Reach::Later) return kNeedMore;
  if (reach != Reach::Here) return kMiss;
  const uint8_t b = Byte(p + 11);
  return b == 0x40 || b == 0x62 || b == 0x10 || b == 0x51 || b == 0x52 ? row.type : kMiss;
}

uint32_t CParserCreator::TransportStreamRow(const MagicRow& /*row*/, uint32_t /*w*/, int64_t p) {
  const uint32_t r = TransportStreamProbe(p);
  return r != 0 ? r : kMiss;
}

uint32_t CParserCreator::HuangHeMarksProbe(const MagicRow& row, uint32_t /*w*/, int64_t p) {
  // The check for the word at offset 40 covers the one at 12 as well, since the held data has no
  // gaps.
  const Reach reach = Bytes(p, p + 40, 4);
  if (reach == Reach::Later) return kNeedMore;
  return reach == Reach::Here && LE32(p + 12) == 0x06070809u && LE32(p + 40) == 0x0A0B0C0Du ? row.type : kMiss;
}

// Two records of ones back to back; anything else may be a Hik group.
uint32_t CParserCreator::Pu8000PairProbe(const MagicRow& row, uint32_t /*w*/, int64_t p) {
  Reach reach = Bytes(p, p + 16, 4);
  if (reach == Reach::Later) return kNeedMore;
  if (reach == Reach::Here && LE32(p) == 1 && LE32(p + 4) == 1) {
    // The second record starts after 24 header bytes and the length at offset 16: a length of 100
    // puts it at p + 124.
    const int64_t next = p + 24 + static_cast<int64_t>(LE32(p + 16));
    if ((reach = Bytes(p, next, 24)) == Reach::Later) return kNeedMore;
    if (reach == Reach::Here && LE32(next) == 1 && LE32(next + 4) == 1) return row.type;
  }
  return HikTest(p);
}

// Without its 'X' the magic is a raw H.264 stream.
uint32_t CParserCreator::MdvrProbe(const MagicRow& row, uint32_t /*w*/, int64_t p) {
  const Reach reach = Bytes(p, p + 4, 1);
  if (reach == Reach::Later) return kNeedMore;
  // Either way this names a type, so once the fifth byte is held the walk ends at this row.
  return reach == Reach::Here && Byte(p + 4) == 'X' ? row.type : STREAM_TYPE_H264;
}

uint32_t CParserCreator::ImkhProbe(const MagicRow& /*row*/, uint32_t /*w*/, int64_t p) {
  const Reach reach = Bytes(p, p, 40);
  if (reach == Reach::Later) return kNeedMore;
  // Returns 0, not kMiss: without its 40 bytes the header cannot be read, and the tail is not
  // tried for this window.
  if (reach == Reach::Never) return 0;
  switch (LE16(p + 8)) {
    case 1: return STREAM_TYPE_HIKPRIV;
    case 2: return STREAM_TYPE_HIKPS;
    case 5: return STREAM_TYPE_MP4;
    case 6: return STREAM_TYPE_ASF;
    case 0: {
      // An unknown video code ends the walk with 0, while an unknown container code above misses
      // and goes on to the tail.
      const uint16_t video = LE16(p + 10);
      return video == 3 ? STREAM_TYPE_MPEG4 : video == 0x0100 ? STREAM_TYPE_H264 : 0;
    }
    default: return kMiss;
  }
}

uint32_t CParserCreator::AdtsRow(const MagicRow& /*row*/, uint32_t /*w*/, int64_t p) {
  // The filler ones after a restart pass this row's sync mask, but such a window starts before the
  // held data and has no header to read.
  if (p < 0) return kMiss;
  const uint32_t r = AdtsProbe(p);
  return r != 0 ? r : kMiss;
}

uint32_t CParserCreator::HbgkProbe(const MagicRow& row, uint32_t /*w*/, int64_t p) {
  // Both values are stream positions, so the marker may have been consumed long ago. It must end
  // at or before the first byte of this magic.
  return m_nHbgkEnd >= 0 && m_nHbgkEnd <= m_nBase + p ? row.type : 0;
}

uint32_t CParserCreator::Mp4ChunkProbe(const MagicRow& row, uint32_t /*w*/, int64_t p) {
  const Reach reach = Bytes(p, p + 8, 1);
  if (reach == Reach::Later) return kNeedMore;
  const Reach moov = Bytes(p, 24, 4);
  if (moov == Reach::Later) return kNeedMore;
  return reach == Reach::Here && moov == Reach::Here && Byte(p + 8) == 1 && TextAt(24, "moov", 4) ? row.type : 0;
}

uint32_t CParserCreator::HikTest(int64_t p) {
  // 48 bytes of group header and 20 of packet header, both read through bare pointers.
  const Reach reach = Bytes(p, p, 68);
  if (reach == Reach::Later) return kNeedMore;
  if (reach == Reach::Here) {
    int32_t width = 0;
    int32_t height = 0;
    // The order matters: the group header supplies the width and height that the packet header is
    // then checked against.
    if (HikPrivate::IsValidGroupHeader(m_view.Data() + p, nullptr, &width, &height) &&
        HikPrivate::IsValidPacketHeader(m_view.Data() + p + 48, width, height)) {
      return STREAM_TYPE_HIKPRIV;
    }
  }
  // The tail from its second step: "ID3" never matches this window.
  return Walk(Section::Tail, 1, 0x01000000u, p);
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
    // For a window that starts before the buffer the reach is measured from 0. Since this row sees
    // every window, a new stream is not judged at all until four bytes are held.
    Reach reach = Bytes(p < 0 ? 0 : p, 0, 4);
    if (reach == Reach::Later) return kNeedMore;
    if (reach == Reach::Here && BE32(0) >> 8 == 0x000001u) {
      uint8_t b = Byte(3);
      if (b == 0xF0 || b == 0xFA || b == 0xFB || b == 0xFC || b == 0xFD) return STREAM_TYPE_QNOLD;
    }
    return 0;
  }
  struct Layout {
    int64_t headerSize;
    int64_t lengthAt;
  };
  // {header size, length field offset} for 0x1FB/0x1FD, then for 0x1FA/0x1FC.
  static constexpr Layout kProbes[3][2] = {{{16, 12}, {8, 4}}, {{8, 4}, {16, 12}}, {{20, 12}, {12, 4}}};
  // The layouts are tried in a fixed order, and one that lacks data makes the probe wait even if a
  // later one could already match. The answer thus does not depend on how the input is cut up.
  for (const auto& probe : kProbes) {
    const Layout& layout = probe[longFirst ? 0 : 1];
    Reach reach = Bytes(p, p + layout.lengthAt, 4);
    if (reach == Reach::Later) return kNeedMore;
    if (reach == Reach::Never) continue;
    int64_t body = p + layout.headerSize;
    // Only the low 24 bits are the length. For 0x1FB in the first layout, a length of 1000 puts
    // the body at p + 16 and the next record at p + 1016.
    int64_t next = body + (LE32(p + layout.lengthAt) & 0xFFFFFF);
    Reach bodyReach = Bytes(p, body, 4);
    Reach nextReach = Bytes(p, next, 4);
    if (bodyReach == Reach::Later || nextReach == Reach::Later) return kNeedMore;
    if (bodyReach != Reach::Here || nextReach != Reach::Here) continue;
    uint32_t first = BE32(body);
    // Both ends must fit: the body has to open with 0, 1 or a code from 0x100 to 0x1FF, and a
    // known record has to follow it.
    if ((first == 0 || first == 1 || (first >= 0x100 && first <= 0x1FF)) && IsOldFormatRecord(BE32(next))) {
      return STREAM_TYPE_QNOLD;
    }
  }
  return 0;
}

uint32_t CParserCreator::QnptProbe(int64_t p) {
  // The third hit within the span is enough by itself, so its chain is not followed and no data is
  // waited for.
  if (Hits(m_qnpt, p) + 1 >= 3) {
    AddHit(m_qnpt, p);
    return STREAM_TYPE_QNOLD;
  }
  const uint32_t r = FollowChain(kQnptChain, p);
  // Waiting returns before the hit is added; the retry would otherwise count the same magic again.
  // A broken chain does count.
  if (r == kNeedMore) return r;
  AddHit(m_qnpt, p);
  return r != 0 ? STREAM_TYPE_QNOLD : 0;
}

uint32_t CParserCreator::Probe0x1F0(int64_t p) {
  Reach reach = Bytes(p, p + 6, 2);
  if (reach == Reach::Later) return kNeedMore;
  if (reach == Reach::Never) return 0;
  // The length at offset 6 does not include the 8 bytes before the data: a length of 32 puts the
  // next record at p + 40.
  int64_t at = p + LE16(p + 6) + 8;
  reach = Bytes(p, at, 16);
  if (reach == Reach::Later) return kNeedMore;
  if (reach == Reach::Never) return 0;
  if (BE32(at) == 0x1F0) return 1;
  // The next record's code may also stand 8 bytes further on, hence the 16 bytes asked for above.
  return IsOldFormatRecord(BE32(at + 8)) ? 1 : 0;
}

uint32_t CParserCreator::ProgramStreamProbe(int64_t p) {
  // Follow the chain of units from p: each confirmed successor counts, two
  // make a program stream. A successor that is no unit ends the probe; the
  // judge visits every later start code itself.
  const int32_t before = Hits(m_psUnit, p);
  int32_t units = before;
  int64_t code = p;  // position of the current unit's start code
  for (int link = 0; link < 2; ++link) {
    uint32_t id = BE32(code);
    int64_t last = code + 3;  // the code's last byte
    int64_t next;
    if (id == 0x1BA) {
      if (Bytes(p, last + 1, 11) == Reach::Later) return kNeedMore;
      if (Bytes(p, last + 1, 11) == Reach::Never) break;
      // A pack header has 14 bytes plus the stuffing counted in the low three bits of its last
      // byte: 0xF8 gives none and the next unit at code + 14, 0xFE gives six and code + 20.
      next = last + 11 + (Byte(last + 10) & 7);
    } else if (id == 0x1BB) {
      // The fixed part of a system header is 12 bytes. Entries of three bytes follow as long as
      // the first byte has its top bit set, so the end is found by walking them, not from the
      // length field.
      int64_t at = last + 9;
      for (;;) {
        Reach reach = Bytes(p, at, 4);
        if (reach == Reach::Later) return kNeedMore;
        if (reach == Reach::Never || (Byte(at) & 0x80) == 0) break;
        at += 3;
      }
      next = at;
    } else {
      Reach reach = Bytes(p, last + 1, 2);
      if (reach == Reach::Later) return kNeedMore;
      if (reach == Reach::Never) break;
      // The 16-bit big-endian length starts counting after itself, so a length of 100 puts the
      // next unit at code + 106.
      next = last + 3 + ((Byte(last + 1) << 8) | Byte(last + 2));
    }
    Reach reach = Bytes(p, next, 4);
    if (reach == Reach::Later) return kNeedMore;
    if (reach == Reach::Never || !IsProgramStreamCode(BE32(next))) break;
    if (++units >= 2) break;
    code = next;
  }
  // The hits are written here, after the last place that can ask to wait, so a retry starts from
  // the same count. Both are stored at p, wherever the units themselves lie.
  for (int32_t n = before; n < units; ++n) AddHit(m_psUnit, p);
  return units >= 2 ? STREAM_TYPE_PS : 0;
}

uint32_t CParserCreator::TransportStreamProbe(int64_t p) {
  // The run carries on from earlier probes. Starting from 0, ten sync bytes must stand at p + 188
  // to p + 1880; the one at p itself is not counted.
  int32_t run = m_nTsRun;
  for (int64_t k = 1;; ++k) {
    Reach reach = Bytes(p, p + 188 * k, 1);
    if (reach == Reach::Later) return kNeedMore;
    if (reach == Reach::Never) break;
    if (Byte(p + 188 * k) != 0x47) {
      // One wrong byte discards the run, including what earlier probes had gathered.
      m_nTsRun = 0;
      return 0;
    }
    if (++run >= 10) {
      m_nTsRun = run;
      return STREAM_TYPE_TS;
    }
  }
  // Reached when the lookahead ends with no mismatch: what was confirmed is kept for the next 0x47
  // to build on.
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
    const uint8_t* h = m_view.Data() + p + offset;
    // The mask 0xF6 leaves out the MPEG version bit and the protection bit, so both versions pass,
    // with or without a checksum.
    bool sync = h[0] == 0xFF && (h[1] & 0xF6) == 0xF0;
    // layer 0; private, original, home and both copy-control bits 0
    bool fields = sync && (h[2] & 0x02) == 0 && (h[3] & 0x3C) == 0;
    if (!fields) {
      m_nAdtsRun = 0;
      return 0;
    }
    // The 13-bit frame length is spread over three bytes: 0 in the low bits of h[3], 0x2F in h[4]
    // and 7 in the top bits of h[5] give 376 + 7 = 383.
    uint32_t frameLength = ((h[3] & 0x03) << 11) | (h[4] << 3) | (h[5] >> 5);
    if (frameLength > 7) {
      ++run;
      offset += frameLength;
    } else {
      // A length that leaves nothing beyond the 7-byte header is not counted. Stepping one byte
      // keeps the loop moving, but the next position must again look like a header or the run is
      // lost.
      offset += 1;
    }
    if (run >= 5) {
      m_nAdtsRun = run;
      return STREAM_TYPE_AAC;
    }
  }
  // As with the transport stream, the run is saved when the lookahead ends, not when the probe
  // waits, so a retry does not count the same frames twice.
  m_nAdtsRun = run;
  return 0;
}

}  // namespace Quenor::Zolmar
