#include "Tools/ZMDecrypt.h"

#include <algorithm>
#include <cstring>

#include "FrameInfo.h"
#include "Tools/Checksum.h"

namespace Quenor::Zolmar {
namespace {

using Crypto::SecureWipe;

constexpr uint32_t kKekByBlob = 0;
constexpr uint32_t kKekMasterKey = 1;
constexpr uint32_t kWrapOfb = 0;
constexpr uint32_t kWrapCbc = 1;

static_assert(sizeof(KeyRecord) == 1 + CZMDecrypt::kKeyIdSize + CZMDecrypt::kKeySize);
static_assert(sizeof(MasterKeyRecord) == 32 && offsetof(MasterKeyRecord, keyLen) == offsetof(KeyBlock, keylen) &&
                  offsetof(MasterKeyRecord, blob) == offsetof(KeyBlock, block) &&
                  offsetof(MasterKeyRecord, blobLen) == offsetof(KeyBlock, blocklen),
              "a KeyBlock of key type 9 is read as a MasterKeyRecord");

bool IsAllZero(const uint8_t* bytes, size_t len) {
  return std::all_of(bytes, bytes + len, [](uint8_t b) { return b == 0; });
}

// Copies up to width bytes and zeroes the rest of the field.
void CopyField(uint8_t* field, size_t width, const uint8_t* from, size_t len) {
  const size_t n = from != nullptr ? std::min(len, width) : 0;
  if (n > 0) std::memcpy(field, from, n);
  std::memset(field + n, 0, width - n);
}

// The check value of keyId with key; false only when the digest fails.
bool ComputeCheckValue(const uint8_t* keyId, const uint8_t* key, uint16_t* checkValue) {
  constexpr size_t kIdSize = CZMDecrypt::kKeyIdSize;
  uint8_t text[3 + kIdSize + CZMDecrypt::kKeySize];
  text[0] = kKeyCheckLeadByte;
  text[1] = kKeyCheckSeparator;
  std::memcpy(text + 2, keyId, kIdSize);
  text[2 + kIdSize] = kKeyCheckSeparator;
  std::memcpy(text + 3 + kIdSize, key, CZMDecrypt::kKeySize);
  uint8_t digest[Crypto::kSha256Size];
  const bool ok = Crypto::Sha256(text, sizeof text, digest);
  if (ok) *checkValue = CalcCRC16(0, digest, sizeof digest);
  SecureWipe(text, sizeof text);
  SecureWipe(digest, sizeof digest);
  return ok;
}

}  // namespace

CZMDecrypt::CZMDecrypt()
    : m_aKeyId{},
      m_aFrameKey{},
      m_aUnwrapIv{},
      m_aKekSelector{},
      m_aWrapMode{},
      m_aKekBlob{},
      m_aKek{},
      m_uKekMode(0),
      m_aMasterKey{},
      m_aCheckValue{},
      m_uKeyIndex(0),
      m_uKekIndex(0),
      m_bHasKey(0),
      m_bHasMasterKey(0),
      m_uKekCount(0),
      m_aCipherSource{} {}

CZMDecrypt::~CZMDecrypt() {
  SecureWipe(m_aFrameKey, sizeof m_aFrameKey);
  SecureWipe(m_aKek, sizeof m_aKek);
  SecureWipe(m_aMasterKey, sizeof m_aMasterKey);
}

bool CZMDecrypt::HasKey() const { return m_bHasKey != 0; }

bool CZMDecrypt::SetKey(int32_t type, const uint8_t* data, uint32_t len) {
  if (type != static_cast<int32_t>(KEY_TYPE_KEY_RECORDS) || data == nullptr || len == 0) return false;
  if (data[0] == KEY_RECORD_VERSION && len % sizeof(KeyRecord) == 0) {
    for (uint32_t at = 0; at < len; at += sizeof(KeyRecord)) {
      const uint8_t* keyId = data + at + offsetof(KeyRecord, keyid);
      const uint8_t* key = data + at + offsetof(KeyRecord, key);
      uint16_t checkValue = 0;
      if (!ComputeCheckValue(keyId, key, &checkValue)) return false;
      StoreFrameKey(keyId, key, kKeySize);
      m_aCheckValue[m_uKeyIndex] = checkValue;
      AdvanceKeyRing();
    }
    return true;
  }
  // A pass phrase: the slot keeps its key id, but its check value is that
  // of an all-zero key id.
  uint8_t key[kKeySize];
  const uint8_t zeroId[kKeyIdSize] = {};
  uint16_t checkValue = 0;
  const bool ok = Crypto::Sha256(data, len, key) && ComputeCheckValue(zeroId, key, &checkValue);
  if (ok) {
    StoreFrameKey(nullptr, key, kKeySize);
    m_aCheckValue[m_uKeyIndex] = checkValue;
    AdvanceKeyRing();
  }
  SecureWipe(key, sizeof key);
  return ok;
}

bool CZMDecrypt::DeriveKey(const uint8_t* in, int32_t inLen, uint8_t* out, int32_t outLen) const {
  if (in == nullptr || inLen < 1 || outLen < 0 || (out == nullptr && outLen > 0)) return false;
  uint8_t digest[Crypto::kSha256Size];
  const bool ok = Crypto::Sha256(in, static_cast<size_t>(inLen), digest);
  if (ok) std::memcpy(out, digest, std::min(static_cast<size_t>(outLen), sizeof digest));
  SecureWipe(digest, sizeof digest);
  return ok;
}

bool CZMDecrypt::SetKekMode(uint32_t mode) {
  if ((m_uKekMode == kKekByBlob || m_uKekMode == kKekMasterKey) && mode != m_uKekMode) {
    m_uKekMode = mode;
    DropUnwrappedCiphers();
  }
  return true;
}

bool CZMDecrypt::SetMasterKey(const uint8_t* key, int32_t keyLen, const uint8_t* blob, uint32_t blobLen) {
  if (key == nullptr || keyLen < 1 || keyLen > static_cast<int32_t>(kBlobSize)) return false;
  const size_t n = std::min(static_cast<size_t>(keyLen), kKeySize);
  if (blob != nullptr && blobLen >= 1 && blobLen <= kBlobSize) {
    CopyField(m_aKekBlob[m_uKekIndex], kBlobSize, blob, blobLen);
    SecureWipe(m_aKek[m_uKekIndex], kKeySize);
    CopyField(m_aKek[m_uKekIndex], kKeySize, key, n);
    m_uKekIndex = (m_uKekIndex + 1) % kRingSize;
    m_uKekCount = std::min(m_uKekCount + 1, kRingSize);
  }
  SecureWipe(m_aMasterKey, sizeof m_aMasterKey);
  CopyField(m_aMasterKey, kKeySize, key, n);
  m_bHasMasterKey = 1;
  DropUnwrappedCiphers();
  return true;
}

bool CZMDecrypt::AddWrappedKey(const WrappedKeyRecord* record) {
  if (record == nullptr || record->wrappedKey == nullptr || record->wrappedKeyLen < 1 ||
      IsAllZero(record->keyId, kKeyIdSize) || IsAllZero(record->iv, kIvSize)) {
    return false;
  }
  const uint32_t slot = m_uKeyIndex;
  StoreFrameKey(record->keyId, record->wrappedKey, static_cast<size_t>(record->wrappedKeyLen));
  std::memcpy(m_aUnwrapIv[slot], record->iv, kIvSize);
  CopyField(m_aKekSelector[slot], kBlobSize, record->blob,
            record->blobLen > 0 ? static_cast<size_t>(record->blobLen) : 0);
  m_aWrapMode[slot] = record->wrapMode;
  AdvanceKeyRing();
  return true;
}

bool CZMDecrypt::Decrypt(const FrameInfo* frame, const uint8_t* in, int32_t len, uint8_t* out) {
  // An empty ring has nothing to decrypt with, not an all-zero key.
  if (!m_bHasKey || frame == nullptr || in == nullptr || out == nullptr || len < 1) return false;
  const uint32_t encryptType = frame->encrypttype;
  if (!IsKeyRingEncryption(encryptType)) return false;
  const int slot = FindSlot(frame->keyid);
  if (slot < 0 || !PrepareFrameCipher(static_cast<uint32_t>(slot), encryptType)) return false;
  const uint32_t keyCheck = frame->keycheck;
  if (keyCheck != m_aCheckValue[slot]) return false;
  return m_aFrameCipher[slot].Run(frame->keyiv, in, static_cast<size_t>(len), out);
}

void CZMDecrypt::StoreFrameKey(const uint8_t* keyId, const uint8_t* key, size_t keyLen) {
  const uint32_t slot = m_uKeyIndex;
  if (keyId != nullptr) std::memcpy(m_aKeyId[slot], keyId, kKeyIdSize);
  SecureWipe(m_aFrameKey[slot], kKeySize);
  CopyField(m_aFrameKey[slot], kKeySize, key, keyLen);
  m_aFrameCipher[slot].Clear();
  m_aCipherSource[slot] = kNoCipher;
}

void CZMDecrypt::AdvanceKeyRing() {
  m_bHasKey = 1;
  m_uKeyIndex = (m_uKeyIndex + 1) % kRingSize;
}

int CZMDecrypt::FindSlot(const uint8_t* keyId) const {
  if (IsAllZero(keyId, kKeyIdSize)) return 0;
  for (uint32_t slot = 0; slot < kRingSize; ++slot) {
    if (std::memcmp(m_aKeyId[slot], keyId, kKeyIdSize) == 0) return static_cast<int>(slot);
  }
  return -1;
}

const uint8_t* CZMDecrypt::UnwrappingKey(uint32_t slot) const {
  if (m_uKekMode == kKekMasterKey) return m_bHasMasterKey ? m_aMasterKey : nullptr;
  if (m_uKekMode != kKekByBlob) return nullptr;
  for (uint32_t kek = 0; kek < m_uKekCount; ++kek) {
    if (std::memcmp(m_aKekBlob[kek], m_aKekSelector[slot], kBlobSize) == 0) return m_aKek[kek];
  }
  return nullptr;
}

bool CZMDecrypt::UnwrapKey(uint32_t slot, uint8_t* key) const {
  const uint8_t* unwrappingKey = UnwrappingKey(slot);
  const uint32_t wrapMode = m_aWrapMode[slot];
  if (unwrappingKey == nullptr || (wrapMode != kWrapOfb && wrapMode != kWrapCbc)) return false;
  Crypto::CCipherKey cipher;
  const auto mode = wrapMode == kWrapOfb ? Crypto::CipherMode::Ofb256 : Crypto::CipherMode::CbcDecrypt256;
  return cipher.SetKey(mode, unwrappingKey, kKeySize) &&
         cipher.Run(m_aUnwrapIv[slot], m_aFrameKey[slot], kKeySize, key);
}

bool CZMDecrypt::PrepareFrameCipher(uint32_t slot, uint32_t encryptType) {
  const CipherSource wanted = encryptType == ENCRYPT_TYPE_WRAPPED_KEY_RING ? kUnwrappedKey : kSlotKey;
  if (m_aCipherSource[slot] == wanted) return true;
  m_aFrameCipher[slot].Clear();
  m_aCipherSource[slot] = kNoCipher;
  if (wanted == kSlotKey) {
    if (!m_aFrameCipher[slot].SetKey(Crypto::CipherMode::Ofb256, m_aFrameKey[slot], kKeySize)) return false;
    m_aCipherSource[slot] = kSlotKey;
    return true;
  }
  // The slot keeps the wrapped bytes; the unwrapped key lives only in the
  // cached schedule, and the check value becomes that of the unwrapped key.
  uint8_t key[kKeySize];
  uint16_t checkValue = 0;
  bool ok = UnwrapKey(slot, key) && ComputeCheckValue(m_aKeyId[slot], key, &checkValue) &&
            m_aFrameCipher[slot].SetKey(Crypto::CipherMode::Ofb256, key, kKeySize);
  SecureWipe(key, sizeof key);
  if (!ok) {
    m_aFrameCipher[slot].Clear();
    return false;
  }
  m_aCheckValue[slot] = checkValue;
  m_aCipherSource[slot] = kUnwrappedKey;
  return true;
}

void CZMDecrypt::DropUnwrappedCiphers() {
  for (uint32_t slot = 0; slot < kRingSize; ++slot) {
    if (m_aCipherSource[slot] != kUnwrappedKey) continue;
    m_aFrameCipher[slot].Clear();
    m_aCipherSource[slot] = kNoCipher;
  }
}

}  // namespace Quenor::Zolmar
