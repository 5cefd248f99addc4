// Code searches of the raw elementary-stream parsers over their input. The
// input is one logical sequence of kept bytes and the caller's block; the
// searches run over its contiguous runs and read single bytes only where a
// code straddles the seam between the two.
#pragma once

#include <cstdint>

#include "LogicData.h"
#include "StreamAnalzyer/StreamParseBase.h"

namespace Quenor::Zolmar {

// The start-code prefix 00 00 01 with the byte after it (the first header
// byte), as a pattern set for FindCode.
const CCodePatternSet& StartCodePatterns();

// The start-code prefixes 00 00 01 of one input in order, each with at
// least one byte after it (the first header byte), for a scan that walks
// them within one parse call. Each contiguous run of the input is searched
// in place and looked up once; only the two places where a prefix can
// straddle the seam between runs are read byte by byte, so that a call
// whose kept bytes were searched before costs the new block's own bytes
// and those two places.
class CStartCodeSearch {
 public:
  explicit CStartCodeSearch(CLogicData* input) : m_pInput(input), m_nSize(input->GetSize()) {}

  // The first prefix at or after from; -1 when there is none.
  int64_t Next(int64_t from);
  // The byte at pos, which lies in the input.
  uint8_t Byte(int64_t pos) {
    return pos >= m_nRunStart && pos < m_nRunEnd ? m_pRun[pos - m_nRunStart]
                                                 : m_pInput->GetByte(static_cast<int32_t>(pos));
  }
  // The first byte of the start code whose prefix begins at prefix: one
  // byte earlier when a zero precedes it (the four-byte form).
  int64_t Begin(int64_t prefix) { return prefix > 0 && Byte(prefix - 1) == 0 ? prefix - 1 : prefix; }

 private:
  // Makes the run that begins at pos the current one; false when pos is
  // not held.
  bool LoadRun(int64_t pos);

  CLogicData* m_pInput;
  int64_t m_nSize;
  const uint8_t* m_pRun = nullptr;
  int64_t m_nRunStart = 0;
  int64_t m_nRunEnd = 0;
};

// Bytes [pos, pos + len) as one contiguous run, at most limit of them;
// null when they are not held (packet input) or len is not positive.
uint8_t* UnitBytes(CLogicData* input, int64_t pos, int64_t len, int64_t limit, uint32_t* got);

}  // namespace Quenor::Zolmar
