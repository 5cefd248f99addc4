// The attribute lists of parse-type-2 objects and the signal-flow attributes.
#pragma once

#include <cstdint>

#include "IVSParser/ByteReader.h"
#include "zolmar/IVSRecords.h"

namespace Quenor::Zolmar {

// Walks an attribute list of exactly reader.Remaining() bytes.
uint32_t ParseAttribute(CByteReader& reader, IVSAttributeList& attributes);

// Both start right after the attribute's type byte; the reader ends with the object.
uint32_t ParseSignalFlowAttribute8D(CByteReader& reader, IVSAttribute8D& attribute);
uint32_t ParseAttribute91(CByteReader& reader, IVSAttribute91& attribute);

}  // namespace Quenor::Zolmar
