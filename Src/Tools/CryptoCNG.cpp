// The crypto primitives over Windows' own CNG (bcrypt), for builds without
// OpenSSL.
#include "Tools/CryptoPrimitives.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <new>

namespace Quenor::Zolmar::Crypto {
namespace {

// Providers opened once per process; the static is
// initialised once even when several threads arrive first at the same
// time. A failed open leaves a null entry and the operations that need it
// fail.
struct Providers {
  BCRYPT_ALG_HANDLE ecb;
  BCRYPT_ALG_HANDLE sha256;
};

BCRYPT_ALG_HANDLE OpenAesEcb() {
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&provider, BCRYPT_AES_ALGORITHM, nullptr, 0))) return nullptr;
  if (!BCRYPT_SUCCESS(BCryptSetProperty(provider, BCRYPT_CHAINING_MODE,
                                        reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB)),
                                        sizeof BCRYPT_CHAIN_MODE_ECB, 0))) {
    BCryptCloseAlgorithmProvider(provider, 0);
    return nullptr;
  }
  return provider;
}

BCRYPT_ALG_HANDLE OpenSha256() {
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return nullptr;
  return provider;
}

const Providers& Opened() {
  static const Providers providers = {
      OpenAesEcb(),
      OpenSha256(),
  };
  return providers;
}

bool KeyLengthFits(CipherMode mode, size_t keyLen) {
  if (mode == CipherMode::EcbEncrypt || mode == CipherMode::EcbDecrypt)
    return keyLen == 16 || keyLen == 24 || keyLen == 32;
  return keyLen == kAes256KeySize;
}

struct Context {
  BCRYPT_KEY_HANDLE key;
};

// CNG counts in ULONG; a multiple of the block size keeps chunks whole.
constexpr size_t kChunk = size_t{1} << 30;

bool RunEcb(BCRYPT_KEY_HANDLE key, bool encrypt, const uint8_t* in, size_t len, uint8_t* out) {
  while (len > 0) {
    const ULONG part = static_cast<ULONG>(len < kChunk ? len : kChunk);
    ULONG produced = 0;
    PUCHAR input = const_cast<PUCHAR>(in);
    NTSTATUS status = encrypt ? BCryptEncrypt(key, input, part, nullptr, nullptr, 0, out, part, &produced, 0)
                              : BCryptDecrypt(key, input, part, nullptr, nullptr, 0, out, part, &produced, 0);
    if (!BCRYPT_SUCCESS(status) || produced != part) return false;
    in += part;
    out += part;
    len -= part;
  }
  return true;
}

// CBC and OFB are built here on ECB: the providers differ in how they carry
// an IV from one call to the next (some keep it inside the key and ignore an
// IV equal to the last one), and every Run must start afresh from its IV.
constexpr size_t kWorkBytes = 4096;

bool RunCbcDecrypt(BCRYPT_KEY_HANDLE key, const uint8_t* iv, const uint8_t* in, size_t len, uint8_t* out) {
  uint8_t previous[kAesBlockSize];
  uint8_t cipher[kWorkBytes];
  std::memcpy(previous, iv, sizeof previous);
  bool ok = true;
  while (ok && len > 0) {
    const size_t part = len < kWorkBytes ? len : kWorkBytes;
    // Kept aside: out may be in, and each block needs the one before it.
    std::memcpy(cipher, in, part);
    ok = RunEcb(key, false, cipher, part, out);
    for (size_t i = 0; ok && i < part; ++i) {
      const uint8_t chain = i < kAesBlockSize ? previous[i] : cipher[i - kAesBlockSize];
      out[i] = static_cast<uint8_t>(out[i] ^ chain);
    }
    std::memcpy(previous, cipher + part - kAesBlockSize, sizeof previous);
    in += part;
    out += part;
    len -= part;
  }
  SecureZeroMemory(cipher, sizeof cipher);
  SecureZeroMemory(previous, sizeof previous);
  return ok;
}

// OFB's key stream is the chain E(IV), E(E(IV)), ...
bool RunOfb(BCRYPT_KEY_HANDLE key, const uint8_t* iv, const uint8_t* in, size_t len, uint8_t* out) {
  uint8_t stream[kAesBlockSize];
  std::memcpy(stream, iv, sizeof stream);
  bool ok = true;
  while (ok && len > 0) {
    const size_t part = len < kAesBlockSize ? len : kAesBlockSize;
    ok = RunEcb(key, true, stream, sizeof stream, stream);
    for (size_t i = 0; ok && i < part; ++i) out[i] = static_cast<uint8_t>(in[i] ^ stream[i]);
    in += part;
    out += part;
    len -= part;
  }
  SecureZeroMemory(stream, sizeof stream);
  return ok;
}

}  // namespace

CCipherKey::~CCipherKey() { Clear(); }

void CCipherKey::Clear() {
  auto* context = static_cast<Context*>(m_pContext);
  if (context == nullptr) return;
  // Destroying the key makes the provider wipe the key schedule.
  BCryptDestroyKey(context->key);
  delete context;
  m_pContext = nullptr;
}

bool CCipherKey::SetKey(CipherMode mode, const uint8_t* key, size_t keyLen) {
  Clear();
  if (key == nullptr || !KeyLengthFits(mode, keyLen)) return false;
  BCRYPT_ALG_HANDLE provider = Opened().ecb;
  if (provider == nullptr) return false;
  auto* context = new (std::nothrow) Context{nullptr};
  if (context == nullptr) return false;
  if (!BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(provider, &context->key, nullptr, 0, const_cast<PUCHAR>(key),
                                                 static_cast<ULONG>(keyLen), 0))) {
    delete context;
    return false;
  }
  m_pContext = context;
  m_eMode = mode;
  return true;
}

bool CCipherKey::Run(const uint8_t* iv, const uint8_t* in, size_t len, uint8_t* out) {
  if (m_pContext == nullptr || in == nullptr || out == nullptr) return false;
  BCRYPT_KEY_HANDLE key = static_cast<Context*>(m_pContext)->key;
  switch (m_eMode) {
    case CipherMode::EcbEncrypt:
    case CipherMode::EcbDecrypt:
      return len % kAesBlockSize == 0 && RunEcb(key, m_eMode == CipherMode::EcbEncrypt, in, len, out);
    case CipherMode::Ofb256:
      return iv != nullptr && RunOfb(key, iv, in, len, out);
    case CipherMode::CbcDecrypt256:
      return iv != nullptr && len % kAesBlockSize == 0 && RunCbcDecrypt(key, iv, in, len, out);
  }
  return false;
}

bool Sha256(const uint8_t* data, size_t len, uint8_t digest[kSha256Size]) {
  BCRYPT_ALG_HANDLE provider = Opened().sha256;
  if (provider == nullptr || digest == nullptr || (data == nullptr && len > 0)) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) return false;
  bool ok = true;
  while (ok && len > 0) {
    const ULONG part = static_cast<ULONG>(len < kChunk ? len : kChunk);
    ok = BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(data), part, 0));
    data += part;
    len -= part;
  }
  ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, kSha256Size, 0));
  BCryptDestroyHash(hash);
  return ok;
}

void SecureWipe(void* data, size_t len) {
  if (data != nullptr) SecureZeroMemory(data, len);
}

}  // namespace Quenor::Zolmar::Crypto
