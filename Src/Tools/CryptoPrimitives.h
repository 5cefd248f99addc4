// The few cryptographic primitives the decryption code needs: AES in ECB,
// OFB and CBC, SHA-256 and the wiping of secrets. Everything else in the
// library reaches the crypto back end only through this header, so that a
// platform can bring its own back end (CryptoOpenSSL.cpp is the one built
// here) and the same tests cover each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quenor::Zolmar::Crypto {

constexpr size_t kAesBlockSize = 16;
constexpr size_t kAesIvSize = 16;
constexpr size_t kAes256KeySize = 32;
constexpr size_t kSha256Size = 32;

enum class CipherMode {
  EcbEncrypt,     // AES-128, -192 or -256; whole blocks, no padding
  EcbDecrypt,     // AES-128, -192 or -256; whole blocks, no padding
  Ofb256,         // AES-256 OFB; encrypting and decrypting are the same operation
  CbcDecrypt256,  // AES-256 CBC decryption of whole blocks, no padding
};

// One AES key prepared for one mode. The key schedule is built once by
// SetKey and reused by every Run, so that a caller that keeps the object
// pays the key set-up once per key and not once per use.
class CCipherKey {
 public:
  CCipherKey() = default;
  ~CCipherKey();
  CCipherKey(const CCipherKey&) = delete;
  CCipherKey& operator=(const CCipherKey&) = delete;

  // Replaces any previous key. ECB takes 16, 24 or 32 key bytes, OFB and CBC
  // exactly 32. False for a null key, a length the mode does not take or a
  // back-end failure; the object then holds no key.
  bool SetKey(CipherMode mode, const uint8_t* key, size_t keyLen);
  // Releases the key schedule; the back end wipes it.
  void Clear();
  bool HasKey() const { return m_pContext != nullptr; }

  // ECB: len must be a multiple of 16 and iv is not used. OFB and CBC: iv
  // points to 16 bytes that are only read; every call starts afresh from
  // that IV (OFB at the first byte of its key stream); CBC needs a multiple
  // of 16. in and out may be the same buffer but must not overlap otherwise.
  // False without a key or for a length the mode cannot take; out is then
  // not written.
  bool Run(const uint8_t* iv, const uint8_t* in, size_t len, uint8_t* out);

 private:
  void* m_pContext = nullptr;  // the back end's keyed cipher context
  CipherMode m_eMode = CipherMode::EcbEncrypt;
};

// digest = SHA-256(data[0..len)). False only on a back-end failure (or a
// null pointer with a non-zero length).
bool Sha256(const uint8_t* data, size_t len, uint8_t digest[kSha256Size]);

// Overwrites len bytes with zeros in a way the compiler may not drop: for
// keys and everything derived from them before their memory is reused.
void SecureWipe(void* data, size_t len);

}  // namespace Quenor::Zolmar::Crypto
