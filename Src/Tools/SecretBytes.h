// An owned copy of key material that is wiped before its memory is released
// or reused, so keys the host hands over do not linger in freed memory.
#pragma once

#include <cstdint>
#include <memory>

namespace Quenor::Zolmar {

class CSecretBytes {
 public:
  CSecretBytes() = default;
  ~CSecretBytes() { Wipe(); }
  CSecretBytes(const CSecretBytes&) = delete;
  CSecretBytes& operator=(const CSecretBytes&) = delete;

  // Replaces the content with a copy of len bytes (len 0 empties it). The
  // old content is wiped either way; 13 when memory is short.
  int Assign(const void* data, uint32_t len);
  void Wipe();
  const uint8_t* GetData() const { return m_pData.get(); }
  uint32_t GetSize() const { return m_nSize; }

 private:
  std::unique_ptr<uint8_t[]> m_pData;
  uint32_t m_nSize = 0;
};

}  // namespace Quenor::Zolmar
