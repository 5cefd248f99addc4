#include "StreamAnalzyer/RawStream/RawCodeSearch.h"

#include <algorithm>

#include "BoundedReader.h"
#include "ESParse/ESParser.h"

namespace Quenor::Zolmar {
namespace {

// Runs shorter than this are searched byte by byte.
constexpr int64_t kShortRun = 8;

CCodePatternSet MakeStartCodePatterns() {
  CCodePatternSet set;
  set.Assign({{0xFFFFFF00u, 0x00000100u}});
  return set;
}

}  // namespace

const CCodePatternSet& StartCodePatterns() {
  static const CCodePatternSet kSet = MakeStartCodePatterns();
  return kSet;
}

bool CStartCodeSearch::LoadRun(int64_t pos) {
  uint32_t len = 0;
  const uint8_t* run = m_pInput->GetSpan(static_cast<int32_t>(pos), &len);
  if (run == nullptr || len == 0) return false;
  m_pRun = run;
  m_nRunStart = pos;
  m_nRunEnd = pos + len;
  return true;
}

int64_t CStartCodeSearch::Next(int64_t from) {
  // A prefix at p needs the byte at p + 3: its bytes lie below end.
  const int64_t end = m_nSize - 1;
  while (from + 3 <= end) {
    if ((from < m_nRunStart || from >= m_nRunEnd) && !LoadRun(from)) return -1;
    const int64_t stop = std::min(m_nRunEnd, end);
    // A few bytes before the seam (what the last call left unsearched) are
    // looked at one by one below, with the places across it.
    if (stop - from >= kShortRun) {
      const auto offset = static_cast<uint32_t>(from - m_nRunStart);
      const auto length = static_cast<uint32_t>(stop - m_nRunStart);
      const uint32_t hit = FindStartCode(m_pRun, offset, length);
      if (hit < length) return m_nRunStart + hit;
      from = stop - 2;
    }
    // Prefixes that begin in this run and may end in the next.
    for (; from < m_nRunEnd && from + 3 <= end; ++from) {
      if (Byte(from) == 0 && Byte(from + 1) == 0 && Byte(from + 2) == 1) return from;
    }
  }
  return -1;
}

uint8_t* UnitBytes(CLogicData* input, int64_t pos, int64_t len, int64_t limit, uint32_t* got) {
  len = std::min(len, limit);
  *got = 0;
  if (len <= 0 || pos < 0) return nullptr;
  const uint8_t* bytes = input->GetData(static_cast<int32_t>(pos), static_cast<int32_t>(len));
  if (bytes == nullptr) return nullptr;
  *got = static_cast<uint32_t>(len);
  // The elementary-stream readers take writable pointers but only read.
  return const_cast<uint8_t*>(bytes);
}

}  // namespace Quenor::Zolmar
