#include "Tools/ZMAes.h"

namespace Quenor::Zolmar {

bool CZMAes::HasKey() const { return m_encryptKey.HasKey() && m_decryptKey.HasKey(); }

bool CZMAes::SetKey(const uint8_t* key, int32_t len) {
  m_encryptKey.Clear();
  m_decryptKey.Clear();
  if (key == nullptr || (len != 16 && len != 24 && len != 32)) return false;
  const size_t keyLen = static_cast<size_t>(len);
  if (!m_encryptKey.SetKey(Crypto::CipherMode::EcbEncrypt, key, keyLen) ||
      !m_decryptKey.SetKey(Crypto::CipherMode::EcbDecrypt, key, keyLen)) {
    m_encryptKey.Clear();
    m_decryptKey.Clear();
    return false;
  }
  return true;
}

bool CZMAes::Encrypt(const uint8_t* in, uint32_t len, uint8_t* out, uint32_t* outLen) {
  if (len < Crypto::kAesBlockSize) return false;
  return ProcessBlocks(m_encryptKey, in, len, out, outLen);
}

bool CZMAes::Decrypt(const uint8_t* in, uint32_t len, uint8_t* out, uint32_t* outLen) {
  return ProcessBlocks(m_decryptKey, in, len, out, outLen);
}

bool CZMAes::ProcessBlocks(Crypto::CCipherKey& cipher, const uint8_t* in, uint32_t len, uint8_t* out,
                           uint32_t* outLen) {
  if (!cipher.HasKey() || in == nullptr || out == nullptr || outLen == nullptr) return false;
  const uint32_t whole = len - len % Crypto::kAesBlockSize;
  if (*outLen < whole) return false;
  if (whole > 0 && !cipher.Run(nullptr, in, whole, out)) return false;
  *outLen = whole;
  return true;
}

}  // namespace Quenor::Zolmar
