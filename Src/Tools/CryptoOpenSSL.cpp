// The crypto primitives over OpenSSL's libcrypto, through EVP only.
#include "Tools/CryptoPrimitives.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace Quenor::Zolmar::Crypto {
namespace {

// Algorithms fetched once per process: an implicit fetch on every key set-up
// or digest costs more than the work itself for the short inputs we have.
// The static is initialised once even when several threads arrive first at
// the same time. A failed fetch leaves a null entry and the operations that
// need it fail.
struct Algorithms {
  EVP_CIPHER* ecb128;
  EVP_CIPHER* ecb192;
  EVP_CIPHER* ecb256;
  EVP_CIPHER* ofb256;
  EVP_CIPHER* cbc256;
  EVP_MD* sha256;
};

const Algorithms& Fetched() {
  static const Algorithms algorithms = {
      EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr),
      EVP_CIPHER_fetch(nullptr, "AES-192-ECB", nullptr),
      EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr),
      EVP_CIPHER_fetch(nullptr, "AES-256-OFB", nullptr),
      EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr),
      EVP_MD_fetch(nullptr, "SHA2-256", nullptr),
  };
  return algorithms;
}

const EVP_CIPHER* CipherFor(CipherMode mode, size_t keyLen) {
  const Algorithms& a = Fetched();
  switch (mode) {
    case CipherMode::EcbEncrypt:
    case CipherMode::EcbDecrypt:
      return keyLen == 16 ? a.ecb128 : keyLen == 24 ? a.ecb192 : keyLen == 32 ? a.ecb256 : nullptr;
    case CipherMode::Ofb256:
      return keyLen == kAes256KeySize ? a.ofb256 : nullptr;
    case CipherMode::CbcDecrypt256:
      return keyLen == kAes256KeySize ? a.cbc256 : nullptr;
  }
  return nullptr;
}

bool Encrypts(CipherMode mode) {
  return mode == CipherMode::EcbEncrypt || mode == CipherMode::Ofb256;
}

bool NeedsWholeBlocks(CipherMode mode) { return mode != CipherMode::Ofb256; }

}  // namespace

CCipherKey::~CCipherKey() { Clear(); }

void CCipherKey::Clear() {
  // Freeing the context makes the provider wipe the key schedule.
  EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(m_pContext));
  m_pContext = nullptr;
}

bool CCipherKey::SetKey(CipherMode mode, const uint8_t* key, size_t keyLen) {
  Clear();
  const EVP_CIPHER* cipher = key != nullptr ? CipherFor(mode, keyLen) : nullptr;
  if (cipher == nullptr) return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  // The IV is given to every Run; the key schedule is built here, once.
  if (EVP_CipherInit_ex(ctx, cipher, nullptr, key, nullptr, Encrypts(mode) ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
    EVP_CIPHER_CTX_free(ctx);
    return false;
  }
  m_pContext = ctx;
  m_eMode = mode;
  return true;
}

bool CCipherKey::Run(const uint8_t* iv, const uint8_t* in, size_t len, uint8_t* out) {
  if (m_pContext == nullptr || in == nullptr || out == nullptr) return false;
  if (NeedsWholeBlocks(m_eMode) && len % kAesBlockSize != 0) return false;
  auto* ctx = static_cast<EVP_CIPHER_CTX*>(m_pContext);
  if (m_eMode != CipherMode::EcbEncrypt && m_eMode != CipherMode::EcbDecrypt) {
    // A new IV without a key keeps the schedule and restarts the chaining:
    // OFB begins again at the first byte of the IV's key stream.
    if (iv == nullptr || EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1) != 1) return false;
  }
  // EVP counts in int; a multiple of the block size keeps ECB and CBC chunks
  // whole, and OFB simply continues its stream in the next chunk.
  constexpr size_t kChunk = size_t{1} << 30;
  while (len > 0) {
    const size_t part = len < kChunk ? len : kChunk;
    int produced = 0;
    if (EVP_CipherUpdate(ctx, out, &produced, in, static_cast<int>(part)) != 1 ||
        static_cast<size_t>(produced) != part) {
      return false;
    }
    in += part;
    out += part;
    len -= part;
  }
  return true;
}

bool Sha256(const uint8_t* data, size_t len, uint8_t digest[kSha256Size]) {
  const EVP_MD* md = Fetched().sha256;
  if (md == nullptr || digest == nullptr || (data == nullptr && len > 0)) return false;
  unsigned int produced = 0;
  return EVP_Digest(data, len, digest, &produced, md, nullptr) == 1 && produced == kSha256Size;
}

void SecureWipe(void* data, size_t len) {
  if (data != nullptr) OPENSSL_cleanse(data, len);
}

}  // namespace Quenor::Zolmar::Crypto
