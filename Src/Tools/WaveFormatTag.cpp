#include "Tools/WaveFormatTag.h"

#include <cstring>

namespace Quenor::Zolmar {

int32_t WaveFormatTagToEncodeType(int32_t tag) {
  struct Entry {
    int32_t tag;
    int32_t encodeType;
  };
  static constexpr Entry kTable[] = {
      {1, 16},  {2, 13},  {6, 14},  {7, 10},  {17, 13},  {20, 25},     {64, 11},
      {68, 8},  {80, 31}, {85, 33}, {101, 34}, {255, 26}, {0x4201, 15},
  };
  for (const Entry& entry : kTable) {
    if (entry.tag == tag) return entry.encodeType;
  }
  return 0;
}

int32_t WaveTagNameToEncodeType(const char* name, uint32_t len) {
  if (name == nullptr || len < 4) return 0;
  return std::memcmp(name, "G711", 4) == 0 || std::memcmp(name, "g711", 4) == 0 ? 14 : 0;
}

}  // namespace Quenor::Zolmar
