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
