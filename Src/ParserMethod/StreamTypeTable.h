// The format names the component interface accepts, and which kinds of
// parsing the library offers for each stream type.
#pragma once

#include <cstdint>

namespace Quenor::Zolmar {

// The stream type of a format name (case-sensitive); 0 for "UNKNOWN" and for
// names the library does not know, which means: judge from the data.
uint32_t StreamTypeFromName(const char* name);

// 0 none, 1 stream parsing only, 2 file parsing only, 3 both.
uint32_t ParseTypeOfStream(uint32_t streamType);

}  // namespace Quenor::Zolmar
