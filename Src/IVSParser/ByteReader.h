// Bounded little-endian reading over one byte range of an IVS block.
#pragma once

#include <cstdint>

namespace Quenor::Zolmar {

inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Every read either fits in the range and advances, or fails and leaves the
// position where it was; nothing is ever read beyond size.
class CByteReader {
 public:
  CByteReader(const uint8_t* data, uint32_t size) : m_pData(data), m_uSize(size), m_uPosition(0) {}

  bool ReadU8(uint8_t* value) {
    if (Remaining() < 1) return false;
    *value = m_pData[m_uPosition++];
    return true;
  }
  bool ReadU16(uint16_t* value) {
    if (Remaining() < 2) return false;
    *value = LoadU16(m_pData + m_uPosition);
    m_uPosition += 2;
    return true;
  }
  bool ReadU32(uint32_t* value) {
    if (Remaining() < 4) return false;
    *value = LoadU32(m_pData + m_uPosition);
    m_uPosition += 4;
    return true;
  }
  // 0 when the three bytes are not there.
  uint32_t ReadU24();
  bool ReadBytes(void* out, uint32_t n);
  bool Skip(uint32_t n);
  void SkipToEnd() { m_uPosition = m_uSize; }
  // Moves to an absolute position, or to the end when it lies beyond.
  void SeekClamped(uint64_t position) {
    m_uPosition = position < m_uSize ? static_cast<uint32_t>(position) : m_uSize;
  }

  uint32_t Remaining() const { return m_uSize - m_uPosition; }
  uint32_t Position() const { return m_uPosition; }
  const uint8_t* Current() const { return m_pData + m_uPosition; }

  // A reader over the next n bytes; the caller has checked that they are there.
  CByteReader Sub(uint32_t n) const { return CByteReader(m_pData + m_uPosition, n); }

 private:
  const uint8_t* m_pData;
  uint32_t m_uSize;
  uint32_t m_uPosition;
};

}  // namespace Quenor::Zolmar
