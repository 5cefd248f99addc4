// Which elementary-stream parser reads which video encode type: the one
// table every container asks, so that a codec added here is read the same
// way in all of them.
#pragma once

#include <cstdint>

#include "ESParse/ESParser.h"

namespace Quenor::Zolmar {

// A new parser for the encode type (the caller owns it); null for a type no
// parser reads, or when memory runs out.
CESParser* CreateESParser(uint32_t encodeType);

}  // namespace Quenor::Zolmar
