// The key ring of the maker's encrypted frames: frame keys found by key id,
// checked against the frame's key check value and used for AES-256 OFB;
// wrapped keys are first unwrapped with a key-encryption key or the master
// key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Tools/CryptoPrimitives.h"

namespace Quenor::Zolmar {

struct FrameInfo;

// Settings of the key-check scheme. A key's check value is the CRC-16
// (initial value 0) of SHA-256 over
//   lead byte, separator, key id (16 bytes), separator, key (32 bytes),
// and it has to equal the value the devices write into their frames, so both
// bytes must be those of the devices whose streams a deployment decrypts:
// change them here, and only here, to match them.
//   lead byte  0x01
//   separator  0x3A (':')
constexpr uint8_t kKeyCheckLeadByte = 0x01;
constexpr uint8_t kKeyCheckSeparator = 0x3A;

// Key type 9 as the host hands it: the first four fields of a KeyBlock.
struct MasterKeyRecord {
  const uint8_t* key;
  int32_t keyLen;
  const uint8_t* blob;  // names the key-encryption key; may be null
  uint32_t blobLen;
};

// A wrapped frame key as a key frame of the stream carries it.
struct WrappedKeyRecord {
  const uint8_t* wrappedKey;
  int32_t wrappedKeyLen;
  uint8_t keyId[16];
  uint32_t wrapMode;    // 0 OFB, 1 CBC
  const uint8_t* blob;  // selects the key-encryption key; may be null
  int32_t blobLen;
  uint8_t iv[16];
};

// Used on its parser's thread only; keys are handed over between parses.
// Key bytes and everything derived from them are wiped before their memory
// is released or reused, and never logged.
class CZMDecrypt {
 public:
  static constexpr uint32_t kRingSize = 10;
  static constexpr size_t kKeyIdSize = 16;
  static constexpr size_t kKeySize = 32;
  static constexpr size_t kBlobSize = 64;
  static constexpr size_t kIvSize = 16;

  CZMDecrypt();
  CZMDecrypt(const CZMDecrypt&) = delete;
  CZMDecrypt& operator=(const CZMDecrypt&) = delete;

  // A frame key was stored by SetKey or AddWrappedKey.
  virtual bool HasKey() const;
  // Type 8 only: KeyRecords back to back (first byte 1 and a multiple of 49
  // bytes), or else a pass phrase whose SHA-256 becomes the key of the next
  // slot, keeping that slot's key id.
  virtual bool SetKey(int32_t type, const uint8_t* data, uint32_t len);
  // Decrypts len bytes of a frame of encryption type 8 or 9 from in to out
  // (which may be the same buffer). False, with out not written, when no
  // slot holds the frame's key id, the key cannot be unwrapped or the check
  // value differs.
  virtual bool Decrypt(const FrameInfo* frame, const uint8_t* in, int32_t len, uint8_t* out);
  // out = SHA-256(in), cut to outLen bytes when outLen < 32.
  virtual bool DeriveKey(const uint8_t* in, int32_t inLen, uint8_t* out, int32_t outLen) const;
  // Declared after the operations above so that they keep their table slots.
  virtual ~CZMDecrypt();

  // 0 chooses the key-encryption key by blob, 1 the master key. Any other
  // mode sticks: later calls no longer change it. Always true.
  bool SetKekMode(uint32_t mode);
  // The master key (at most 32 of 1 to 64 bytes); with a blob of 1 to 64
  // bytes the key also joins the key-encryption-key ring under that blob.
  bool SetMasterKey(const uint8_t* key, int32_t keyLen, const uint8_t* blob, uint32_t blobLen);
  bool AddWrappedKey(const WrappedKeyRecord* record);

 private:
  // What the cached frame cipher of a slot was keyed with.
  enum CipherSource : uint8_t { kNoCipher, kSlotKey, kUnwrappedKey };

  void StoreFrameKey(const uint8_t* keyId, const uint8_t* key, size_t keyLen);
  void AdvanceKeyRing();
  int FindSlot(const uint8_t* keyId) const;
  const uint8_t* UnwrappingKey(uint32_t slot) const;
  bool UnwrapKey(uint32_t slot, uint8_t* key) const;
  bool PrepareFrameCipher(uint32_t slot, uint32_t encryptType);
  void DropUnwrappedCiphers();

  uint8_t m_aKeyId[kRingSize][kKeyIdSize];
  uint8_t m_aFrameKey[kRingSize][kKeySize];  // plain, or wrapped for type-9 frames
  uint8_t m_aUnwrapIv[kRingSize][kIvSize];
  uint8_t m_aKekSelector[kRingSize][kBlobSize];
  uint32_t m_aWrapMode[kRingSize];
  uint8_t m_aKekBlob[kRingSize][kBlobSize];
  uint8_t m_aKek[kRingSize][kKeySize];
  uint32_t m_uKekMode;
  uint8_t m_aMasterKey[kKeySize];
  uint16_t m_aCheckValue[kRingSize];
  uint32_t m_uKeyIndex;
  uint32_t m_uKekIndex;
  uint8_t m_bHasKey;
  // Unset unwrapping keys are all zero and must not unwrap anything: the
  // master key counts once set, the key-encryption-key ring slots below the
  // count once filled.
  uint8_t m_bHasMasterKey;
  uint32_t m_uKekCount;

  // Key schedules kept per slot, so that a frame pays neither the key set-up
  // nor, for a wrapped key, the unwrapping again: rebuilt only when the slot
  // or the keys it was unwrapped with change.
  Crypto::CCipherKey m_aFrameCipher[kRingSize];
  CipherSource m_aCipherSource[kRingSize];
};

}  // namespace Quenor::Zolmar
