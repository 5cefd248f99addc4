// Which elementary-stream parser reads which video encode type: the one
// table every container asks, so that a codec added here is read the same
// way in all of them.
#pragma once

#include <cstdint>
#include <span>

#include "ESParse/ESParser.h"

namespace Quenor::Zolmar {

// A new parser for the encode type (the caller owns it); null for a type no
// parser reads, or when memory runs out. This form reads the labels the
// containers give in the library's own numbering; the further labels of the
// table (the other H.264 labels, JPEG) only a caller that names them gets.
CESParser* CreateESParser(uint32_t encodeType);

// The same for a caller that reads only the encode types it lists, each of
// them a label of the table.
CESParser* CreateESParser(uint32_t encodeType, std::span<const uint32_t> accepted);

}  // namespace Quenor::Zolmar
