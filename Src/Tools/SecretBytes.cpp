/*
 * Holds one heap copy of secret bytes and overwrites it before letting it go.
 */
#include "Tools/SecretBytes.h"

#include <cstring>
#include <new>

#include "ErrorCode.h"
#include "Tools/CryptoPrimitives.h"

namespace Quenor::Zolmar {

void CSecretBytes::Wipe() {
  if (m_pData != nullptr) Crypto::SecureWipe(m_pData.get(), m_nSize);
  m_pData.reset();
  m_nSize = 0;
}

int CSecretBytes::Assign(const void* data, uint32_t len) {
  // Wiped before the copy, so data must not point into this object's own buffer.
  Wipe();
  if (len == 0 || data == nullptr) return ZM_OK;
  m_pData.reset(new (std::nothrow) uint8_t[len]);
  if (m_pData == nullptr) return ZM_ERR_OUT_OF_MEMORY;
  std::memcpy(m_pData.get(), data, len);
  m_nSize = len;
  return ZM_OK;
}

}  // namespace Quenor::Zolmar
