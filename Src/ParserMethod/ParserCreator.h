// The stream-type judge and the parser factories.
//
// The judge slides a 32-bit window over the bytes of a stream whose format is
// not known and matches it against a fixed chain of magics, start codes and
// header probes; when nothing fires and enough data has been seen it guesses a
// raw elementary stream. It keeps its window, its hit counters and its scan
// position between calls and judges every byte once, so the answer does not
// depend on how the host cut its data: a vendor magic that must be seen
// several times holds the raw guess back until it has been, or until the
// 32 KiB mark, and only the hits of the last 4 MiB count, as much as the
// stream analyzer holds while the type is not known.
#pragma once

#include <cstdint>
#include <vector>

#include "BoundedReader.h"
#include "ParserMethod/RawESGuess.h"

namespace Quenor::Zolmar {

class CLogicData;
class IStreamAnalzyer;
class IFileAnalzyer;

class CParserCreator {
 public:
  CParserCreator() = default;
  ~CParserCreator() = default;
  CParserCreator(const CParserCreator&) = delete;
  CParserCreator& operator=(const CParserCreator&) = delete;

  // Judges the bytes of data not judged before. Returns the stream type, or 0
  // while it is not known; consumes from data as the judge's owner expects
  // (everything is kept below 32 KiB, the last 3 bytes from then on).
  uint32_t JudgeStreamType(CLogicData* data);
  // One window position: the magic chain, then start-code collection.
  uint32_t JudeType(CLogicData* data, uint32_t window, int32_t position);
  // The magic chain at one window position.
  uint32_t JudgeByMagic(CLogicData* data, uint32_t window, int32_t position);
  // The raw elementary-stream guess over everything judged so far.
  uint32_t JudgeRawES(CLogicData* data);
  // The owner dropped every byte of the judged input; what comes next
  // follows them in the stream.
  void InputCleared();

  // The parser of a stream type, owned by the caller; null for a type without
  // one or when memory is short.
  static IStreamAnalzyer* CreateStreamAnalzyer(uint32_t streamType);
  static IFileAnalzyer* CreateFileAnalzyer(uint32_t streamType);

  // Returned by the probes when the bytes they need have not arrived yet; the
  // scan then waits at that position for the next call.
  static constexpr uint32_t kNeedMore = 0xFFFFFFFFu;
  // How far past its position a probe may wait for data before it fails.
  static constexpr int64_t kMaxLookahead = 128 * 1024;
  // Hits of a counted probe further back than this no longer count.
  static constexpr int64_t kCountedSpan = 4 * 1024 * 1024;

 private:
  enum class Reach { Here, Later, Never };

  // The stream offsets of a counted probe's latest hits; enough are kept to
  // reach the largest threshold of any probe.
  class CHits {
   public:
    void Add(int64_t at);
    // The hits at offsets after from.
    int32_t Since(int64_t from) const;

   private:
    static constexpr int kKept = 12;
    int64_t m_at[kKept] = {};
    int m_nNext = 0;
    int m_nHeld = 0;
  };

  // The magic chain is a table walked in order, in three sections: the
  // chain proper, then the join and the tail, where the chain goes when
  // nothing in it answered and where many of its rows go on a miss. A row
  // acts when the window, masked, lies in [low, high]; what it does is data
  // for the common shapes and a probe of its own for the rest.
  enum class Kind : uint8_t {
    AtStart,  // the type when the window is the first of the stream
    Counted,  // the type once enough hits of the window are held
    Chained,  // the type when a length field leads to the next magic
    Text,     // the type when the bytes at the window are a fixed text
    Probe,    // the row's own code decides
  };
  // Where the walk goes when a row's check fails.
  enum class Then : uint8_t { Next, Join, Tail, Nothing };
  enum class Section : uint8_t { Chain, Join, Tail };

  // "Magic, a length field, the next magic": the 32-bit length field at
  // lengthAt from the window, the next magic at nextFrom + length.
  struct ChainRule {
    int32_t lengthAt;
    bool lengthBE;
    int32_t nextFrom;
    bool nextBE;
    uint32_t next[3];
    int32_t nextCount;
  };

  struct Window {
    uint32_t mask;
    uint32_t low;
    uint32_t high;
  };

  struct MagicRow;
  using RowProbe = uint32_t (CParserCreator::*)(const MagicRow& row, uint32_t w, int64_t p);

  struct MagicRow {
    Window window;
    Kind kind;
    uint32_t type;
    Then miss;
    CHits CParserCreator::*hits;  // Counted: whose hits, and how many make the type
    int32_t need;
    ChainRule chain;              // Chained
    const char* text;             // Text: the bytes compared, and how many must be held
    int32_t textLength;
    int32_t reach;
    RowProbe probe;               // Probe
  };

  static constexpr Window Exactly(uint32_t w) { return {0xFFFFFFFFu, w, w}; }
  static constexpr Window First3(uint32_t w) { return {0xFFFFFF00u, w & 0xFFFFFF00u, w & 0xFFFFFF00u}; }
  static constexpr Window Masked(uint32_t mask, uint32_t low, uint32_t high) { return {mask, low, high}; }
  static constexpr MagicRow AtStart(Window window, uint32_t type);
  static constexpr MagicRow Counted(Window window, CHits CParserCreator::*hits, int32_t need, uint32_t type,
                                    Then miss);
  static constexpr MagicRow Chained(Window window, ChainRule chain, uint32_t type, Then miss);
  static constexpr MagicRow Text(Window window, const char* text, int32_t length, int32_t reach, uint32_t type,
                                 Then miss);
  static constexpr MagicRow Probe(Window window, RowProbe probe, uint32_t type, Then miss);

  static const MagicRow kChainRows[];
  static const MagicRow kJoinRows[];
  static const MagicRow kTailRows[];
  static const ChainRule kQnptChain;

  // A probe's answer that sends the walk where the row's miss says.
  static constexpr uint32_t kMiss = 0xFFFFFFFEu;

  uint32_t Walk(Section section, size_t from, uint32_t w, int64_t p);
  uint32_t RunRow(const MagicRow& row, uint32_t w, int64_t p);
  // kNeedMore, 1 when the chain holds, else 0.
  uint32_t FollowChain(const ChainRule& rule, int64_t p);

  // The odd probes.
  uint32_t RiffProbe(const MagicRow& row, uint32_t w, int64_t p);
  uint32_t QnavHeaderProbe(const MagicRow& row, uint32_t w, int64_t p);
  uint32_t OldFormatOrQnptProbe(const MagicRow& row, uint32_t w, int64_t p);
  uint32_t Old1F0Probe(const MagicRow& row, uint32_t w, int64_t p);
  uint32_t AllOnesProbe(const MagicRow& row, uint32_t w, int64_t p);
  uint32_t ProgramStreamRow(const MagicRow& row, uint32_t w, int64_t p);
  uint32_t NwjkProbe(const MagicRow& row, uint32_t w, int64_t p);
  uint32_t TransportStreamRow(const MagicRow& row, uint32_t w, int64_t p);
  uint32_t HuangHeMarksProbe(const MagicRow& row, uint32_t w, int64_t p);
  uint32_t Pu8000PairProbe(const MagicRow& row, uint32_t w, int64_t p);
  uint32_t MdvrProbe(const MagicRow& row, uint32_t w, int64_t p);
  uint32_t ImkhProbe(const MagicRow& row, uint32_t w, int64_t p);
  uint32_t AdtsRow(const MagicRow& row, uint32_t w, int64_t p);
  uint32_t HbgkProbe(const MagicRow& row, uint32_t w, int64_t p);
  uint32_t Mp4ChunkProbe(const MagicRow& row, uint32_t w, int64_t p);

  Reach Bytes(int64_t position, int64_t from, int64_t count) const;
  uint32_t LE32(int64_t at) const { return m_view.PeekLE32(static_cast<uint32_t>(at)); }
  uint32_t BE32(int64_t at) const { return m_view.PeekBE32(static_cast<uint32_t>(at)); }
  uint16_t LE16(int64_t at) const { return m_view.PeekLE16(static_cast<uint32_t>(at)); }
  uint8_t Byte(int64_t at) const { return m_view.PeekU8(static_cast<uint32_t>(at)); }
  bool TextAt(int64_t at, const char* text, int64_t length) const;

  uint32_t HikTest(int64_t position);
  uint32_t OldFormatProbes(uint32_t window, int64_t position);
  uint32_t QnptProbe(int64_t position);
  uint32_t Probe0x1F0(int64_t position);
  uint32_t ProgramStreamProbe(int64_t position);
  uint32_t TransportStreamProbe(int64_t position);
  uint32_t AdtsProbe(int64_t position);

  // The hits of a counted probe that count at position p.
  int32_t Hits(const CHits& hits, int64_t p) const;
  int32_t AddHit(CHits& hits, int64_t p);
  bool HitsPending() const;

  bool LoadView(CLogicData* data);
  bool JudgedThisCycle(CLogicData* data);
  void TrackHbgk(uint8_t byte, int64_t streamEnd);
  void Forget(int64_t consumed);
  void Restart();

  // The data of the current call: one contiguous view of all held bytes.
  CBoundedReader m_view;
  int64_t m_nSize = 0;
  std::vector<uint8_t> m_packetCopy;  // packet mode only

  // Scan state kept between calls.
  uint32_t m_nWindow = 0xFFFFFFFFu;
  int64_t m_nNext = 0;       // logical position of the next byte to judge
  int64_t m_nBase = 0;       // stream offset of logical position 0
  int64_t m_nJudgedSize = -1;  // held size when this cycle was judged
  int64_t m_nKept = 0;         // held bytes that reappear in the next cycle
  uint32_t m_nLastResult = 0;

  // The vendor texts that the HB test looks for before its window.
  uint64_t m_nRecentLow = 0;   // the last 8 bytes judged
  uint64_t m_nRecentHigh = 0;  // the 8 before them
  int64_t m_nHbgkEnd = -1;     // stream offset just past the first text seen

  // Hits of the counted probes; they add up across positions and calls,
  // within the counted span.
  CHits m_dvr, m_zwsj, m_h3c, m_old1F2, m_qnpt, m_daliSync, m_lvff, m_pu8000, m_star, m_mp4Box, m_psUnit,
      m_old1F0, m_allOnes;
  // Runs that a failed probe sets back to 0.
  int32_t m_nTsRun = 0, m_nAdtsRun = 0;
  bool m_bSeen4K = false;
  bool m_bSeen32K = false;

  CRawESGuess m_rawGuess;
};

}  // namespace Quenor::Zolmar
