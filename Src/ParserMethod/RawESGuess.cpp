/*
 * Keeps running counts of start codes for five video codecs and turns them into one answer on
 * request. Whole 32-bit windows feed the MPEG-4 counts, and the byte after each start-code prefix
 * feeds the other four; both must arrive in stream order, because several rules compare a code
 * with the one before it. Guess reads the counts in a fixed order of preference.
 */
#include "ParserMethod/RawESGuess.h"

#include "FrameInfo.h"

namespace Quenor::Zolmar {

namespace {

// Both ends are included, so 0xFF is not foreign. One such code excludes H.264 or H.265 for good
// unless that codec was decided earlier.
bool IsForeignToRawVideo(uint8_t code) { return code >= 0xBA && code <= 0xFE; }

}  // namespace

void CRawESGuess::OnWindow(uint32_t window) {
  // Bytes 00 00 01 B6 make the window 0x1B6. Windows from 2 to 0xFF, three zero bytes and a value,
  // pass too and end up as foreign.
  if (window < 0x00000002 || window > 0x000001FF) return;
  Mpeg4Counts& c = m_mpeg4;
  if (window == 0x1B6) {
    ++c.vop;
  } else if (window == 0x1B5) {
    ++c.visualObject;
  } else if (window >= 0x100 && window <= 0x11F) {
    ++c.videoObject;
  } else if (window >= 0x120 && window <= 0x12F) {
    ++c.layer;
  } else if (window == 0x1B7 || window == 0x1B8) {
    ++c.late;
  } else if (!(window >= 0x1B0 && window <= 0x1B4) && !(window >= 0x1BA && window <= 0x1C3)) {
    ++c.foreign;
  }
}

void CRawESGuess::OnStartCodeByte(uint8_t code) {
  // MPEG-2 video: sequence headers with extensions, pictures, and slices
  // that rise through each picture.
  Mpeg2Counts& m = m_mpeg2;
  bool previousSlice = m.previous >= 1 && m.previous <= 175;
  if (m.previous == 0xB3 && (code == 0xB5 || code == 0xB8)) {
    ++m.pairs;
    m.pairSeen = true;
  }
  if (code == 0x00) ++m.pictures;
  if (code == 0xB6) ++m.groupStarts;
  if (code >= 1 && code <= 175) {
    if (previousSlice) {
      if (code >= m.previous) {
        ++m.rises;
      } else {
        ++m.falls;
      }
      // Counts steps of exactly one: slices 1 to 6 in a row give 5. A picture code in between does
      // not reset it.
      m.run = code == m.previous + 1 ? m.run + 1 : 0;
    } else if (code == 1) {
      ++m.rises;
    } else {
      ++m.falls;
    }
  }
  m.previous = code;

  auto count = [](NalCounts& n, uint8_t type, bool parameterSetDone, bool counts) {
    if (parameterSetDone) n.parameterSets |= 1;
    if (counts) ++n.count;
    n.previousType = type;
  };

  if (!m_h264.decided && !m_h264.excluded) {
    if (IsForeignToRawVideo(code)) {
      m_h264.excluded = true;
    } else {
      uint8_t type = code & 31;
      bool pair = m_h264.previousType == 7 && type == 8;
      count(m_h264, type, pair, pair || type == 1 || type == 5);
      // Codes 67 68 65 41 41 41 41 count the pair, one type 5 and four of type 1: six units, so
      // the type is decided.
      if (m_h264.parameterSets != 0 && m_h264.count > 5) m_h264.decided = true;
    }
  }

  if (!m_h265.decided && !m_h265.excluded) {
    if (IsForeignToRawVideo(code)) {
      m_h265.excluded = true;
    } else {
      uint8_t type = (code >> 1) & 63;
      if (type == 32) m_h265.parameterSets |= 1;
      if (type == 33) m_h265.parameterSets |= 2;
      if (type == 34) m_h265.parameterSets |= 4;
      bool slice = type <= 9 || (type >= 16 && type <= 21);
      count(m_h265, type, false, slice);
      if (m_h265.parameterSets == 7 && m_h265.count > 5) m_h265.decided = true;
    }
  }

  if (!m_svac.decided) {
    uint8_t type = (code >> 2) & 15;
    bool pair = m_svac.previousType == 7 && type == 8;
    count(m_svac, type, pair, pair || (type >= 1 && type <= 4));
    if (m_svac.parameterSets != 0 && m_svac.count > 5) m_svac.decided = true;
  }
}

bool CRawESGuess::GuessMpeg4() const {
  const Mpeg4Counts& c = m_mpeg4;
  uint32_t foreign = c.foreign;
  if (c.late > 0 && 2ull * c.late < c.vop) foreign += c.late;
  return c.vop >= c.visualObject && c.vop >= c.layer && c.videoObject >= c.layer && c.layer >= 1 &&
         foreign == 0 && static_cast<uint64_t>(c.vop) + c.videoObject > 4;
}

bool CRawESGuess::GuessMpeg2() const {
  const Mpeg2Counts& m = m_mpeg2;
  // Each ratio leaves about a tenth of slack: 10 pairs need at least 9 pictures, and 9 pictures at
  // least 9 rises.
  return m.pairSeen && 9ull * m.pairs <= 10ull * m.pictures && 9ull * m.pictures <= 10ull * m.rises &&
         m.groupStarts == 0 && m.rises > m.falls;
}

uint32_t CRawESGuess::Guess() {
  if (GuessMpeg4()) return STREAM_TYPE_MPEG4;
  bool mpeg2 = GuessMpeg2();
  // Latched, because a later slice out of step sets the run back to 0.
  if (m_mpeg2.run >= 5) m_bMpeg2Slices = true;
  if (mpeg2) return STREAM_TYPE_MPEG2;
  if (m_bMpeg2Slices) return 0;
  if (m_h264.decided) return STREAM_TYPE_H264;
  if (m_h265.decided) return STREAM_TYPE_H265;
  if (m_svac.decided) return STREAM_TYPE_SVAC;
  return 0;
}

}  // namespace Quenor::Zolmar
