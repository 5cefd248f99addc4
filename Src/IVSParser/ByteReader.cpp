/*
 * Little-endian 24-bit reads, copies and skips that check the bytes left before moving the
 * position.
 */
#include "IVSParser/ByteReader.h"

#include <cstring>

namespace Quenor::Zolmar {

uint32_t CByteReader::ReadU24() {
  if (Remaining() < 3) return 0;
  const uint8_t* p = m_pData + m_uPosition;
  m_uPosition += 3;
  // The first byte is the lowest: 01 02 03 gives 0x030201.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
}

bool CByteReader::ReadBytes(void* out, uint32_t n) {
  if (Remaining() < n) return false;
  // With n = 0 out is not touched and may be null.
  if (n != 0) std::memcpy(out, m_pData + m_uPosition, n);
  m_uPosition += n;
  return true;
}

bool CByteReader::Skip(uint32_t n) {
  if (Remaining() < n) return false;
  m_uPosition += n;
  return true;
}

}  // namespace Quenor::Zolmar
