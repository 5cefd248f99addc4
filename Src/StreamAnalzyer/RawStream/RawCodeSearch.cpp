#include "StreamAnalzyer/RawStream/RawCodeSearch.h"

#include <algorithm>

#include "BoundedReader.h"

namespace Quenor::Zolmar {
namespace {

CCodePatternSet MakeStartCodePatterns() {
  CCodePatternSet set;
  set.Assign({{0xFFFFFF00u, 0x00000100u}});
  return set;
}

}  // namespace

int64_t FindCode(CLogicData* input, const CCodePatternSet& set, int64_t from, int64_t end, uint32_t* code) {
  if (input == nullptr || from < 0) return -1;
  end = std::min<int64_t>(end, input->GetSize());
  const int64_t k = set.AnchorOffset();
  // The anchor byte of the code at p lies at p + k.
  const int64_t anchorEnd = end - 4 + k + 1;
  int64_t a = from + k;
  CSeamReader codes(input);
  while (a < anchorEnd) {
    uint32_t spanLen = 0;
    const uint8_t* span = input->GetSpan(static_cast<int32_t>(a), &spanLen);
    if (span == nullptr || spanLen == 0) return -1;
    const int64_t spanEnd = a + spanLen;
    const size_t limit = static_cast<size_t>(std::min(spanEnd, anchorEnd) - a);
    for (size_t i = set.FindAnchor(span, 0, limit); i < limit; i = set.FindAnchor(span, i + 1, limit)) {
      const int64_t p = a + static_cast<int64_t>(i) - k;
      // Most codes lie inside the span; one across its edge is gathered.
      const uint32_t candidate =
          p >= a && p + 4 <= spanEnd ? LoadBE32(span + (p - a)) : codes.BE32(static_cast<uint32_t>(p));
      if (set.Matches(candidate)) {
        if (code != nullptr) *code = candidate;
        return p;
      }
    }
    a += static_cast<int64_t>(limit);
  }
  return -1;
}

const CCodePatternSet& StartCodePatterns() {
  static const CCodePatternSet kSet = MakeStartCodePatterns();
  return kSet;
}

int64_t StartCodeBegin(CLogicData* input, int64_t prefix, int64_t floor) {
  if (prefix > floor && prefix > 0 && input->GetByte(static_cast<int32_t>(prefix - 1)) == 0) return prefix - 1;
  return prefix;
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
