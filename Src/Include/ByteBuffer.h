// A fixed block for key material and records. Set never enlarges it: a
// caller that replaces the content with a longer one calls Alloc first.
#pragma once

#include <cstdint>

namespace Quenor::Zolmar {

class CByteBuffer {
 public:
  CByteBuffer() = default;
  CByteBuffer(const CByteBuffer& other);
  CByteBuffer& operator=(const CByteBuffer& other);
  ~CByteBuffer();

  // A new block of size bytes; 13 (and no block) when memory is short.
  int Alloc(uint32_t size);
  // Copies len bytes in, allocating len bytes first when there is no block.
  // 6 for null data or when len exceeds the current size; 13 no memory.
  int Set(const void* data, uint32_t len);

  const uint8_t* GetData() const { return m_pData; }
  uint32_t GetSize() const { return m_nSize; }

 private:
  void CopyFrom(const CByteBuffer& other);

  uint8_t* m_pData = nullptr;
  uint32_t m_nSize = 0;
};

}  // namespace Quenor::Zolmar
