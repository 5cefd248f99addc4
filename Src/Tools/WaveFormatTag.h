// WAVE format tags and tag names to the library's encode types.
#pragma once

#include <cstdint>

namespace Quenor::Zolmar {

// 0 for a tag without an encode type of ours.
int32_t WaveFormatTagToEncodeType(int32_t tag);
// 14 (G.711) for a name beginning "G711" or "g711", else 0.
int32_t WaveTagNameToEncodeType(const char* name, uint32_t len);

}  // namespace Quenor::Zolmar
