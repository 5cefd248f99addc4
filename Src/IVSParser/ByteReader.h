// The reader of IVS blocks: the library's checked reader with the blocks'
// byte order, little-endian throughout, in the names of its reads. Every
// read either fits in the range and advances, or fails and leaves the
// position where it was; nothing is ever read beyond the range.
#pragma once

#include <cstdint>

#include "BoundedReader.h"

namespace Quenor::Zolmar {

class CByteReader : public CBoundedReader {
 public:
  CByteReader(const uint8_t* data, uint32_t size) : CBoundedReader(data, size) {}
  explicit CByteReader(const CBoundedReader& reader) : CBoundedReader(reader) {}

  bool ReadU16(uint16_t* value) { return ReadLE16(value); }
  bool ReadU32(uint32_t* value) { return ReadLE32(value); }
  // 0 when the three bytes are not there.
  uint32_t ReadU24() { return LE24(); }
  // A reader over the next n bytes, which stay to be read here too; an
  // empty one when they are not there.
  CByteReader Sub(uint32_t n) { return CByteReader(CBoundedReader::Sub(n)); }
};

}  // namespace Quenor::Zolmar
