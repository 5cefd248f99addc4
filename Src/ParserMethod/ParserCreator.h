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

  Reach Bytes(int64_t position, int64_t from, int64_t count) const;
  uint32_t U32LE(int64_t at) const;
  uint32_t U32BE(int64_t at) const;
  uint16_t U16LE(int64_t at) const;
  bool TextAt(int64_t at, const char* text, int64_t length) const;

  uint32_t Join(uint32_t window, int64_t position);
  uint32_t Tail(uint32_t window, int64_t position, int firstStep);
  uint32_t HikTest(uint32_t window, int64_t position);
  uint32_t OldFormatProbes(uint32_t window, int64_t position);
  uint32_t QnptProbe(int64_t position);
  uint32_t Probe0x1F0(int64_t position);
  uint32_t ProgramStreamProbe(int64_t position);
  uint32_t TransportStreamProbe(int64_t position);
  uint32_t AdtsProbe(int64_t position);
  uint32_t QnavHeaderTest(uint32_t window, int64_t position, uint32_t type);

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
  const uint8_t* m_pData = nullptr;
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
