// Code searches of the raw elementary-stream parsers over their input. The
// input is one logical sequence of kept bytes and the caller's block; the
// searches run over its contiguous runs (a library search for the rarest
// byte of the code) and read single bytes only where a code straddles the
// seam between the two.
#pragma once

#include <cstdint>

#include "LogicData.h"
#include "StreamAnalzyer/StreamParseBase.h"

namespace Quenor::Zolmar {

// The start-code prefix 00 00 01 with the byte after it (the first header
// byte), as a pattern set for FindCode.
const CCodePatternSet& StartCodePatterns();

// The first byte of the start code whose prefix 00 00 01 begins at prefix:
// one byte earlier when a zero precedes it (the four-byte form), never
// before floor.
int64_t StartCodeBegin(CLogicData* input, int64_t prefix, int64_t floor);

// Bytes [pos, pos + len) as one contiguous run, at most limit of them;
// null when they are not held (packet input) or len is not positive.
uint8_t* UnitBytes(CLogicData* input, int64_t pos, int64_t len, int64_t limit, uint32_t* got);

}  // namespace Quenor::Zolmar
