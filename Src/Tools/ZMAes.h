// AES in ECB mode over whole 16-byte blocks with a 128-, 192- or 256-bit
// key, behind the small cipher interface the maker's frame parsers use.
#pragma once

#include <cstdint>

#include "Tools/CryptoPrimitives.h"

namespace Quenor::Zolmar {

class IEncrypt {
 public:
  virtual ~IEncrypt() = default;
  virtual bool HasKey() const = 0;
  virtual bool SetKey(const uint8_t* key, int32_t len) = 0;
  virtual bool Encrypt(const uint8_t* in, uint32_t len, uint8_t* out, uint32_t* outLen) = 0;
  virtual bool Decrypt(const uint8_t* in, uint32_t len, uint8_t* out, uint32_t* outLen) = 0;
};

// Only the whole blocks of a buffer are processed: the last len % 16 bytes
// are neither processed nor copied, so a caller working in place keeps a
// plain tail and one working into another buffer copies the tail itself.
// One object serves one thread at a time; any number of objects may be
// created and used on different threads at once.
class CZMAes : public IEncrypt {
 public:
  CZMAes() = default;
  ~CZMAes() override = default;
  CZMAes(const CZMAes&) = delete;
  CZMAes& operator=(const CZMAes&) = delete;

  bool HasKey() const override;
  // False for a null key or a length other than 16, 24 or 32; a failed call
  // also drops the key set before.
  bool SetKey(const uint8_t* key, int32_t len) override;
  // False without a key, for null buffers, len < 16 or *outLen below len
  // rounded down to whole blocks (out then untouched); else *outLen is that
  // rounded length.
  bool Encrypt(const uint8_t* in, uint32_t len, uint8_t* out, uint32_t* outLen) override;
  // As Encrypt, except that len < 16 succeeds with *outLen = 0.
  bool Decrypt(const uint8_t* in, uint32_t len, uint8_t* out, uint32_t* outLen) override;

 private:
  static bool ProcessBlocks(Crypto::CCipherKey& cipher, const uint8_t* in, uint32_t len, uint8_t* out,
                            uint32_t* outLen);

  // The two directions need different key schedules; both are built by
  // SetKey so that neither direction pays key set-up per call.
  Crypto::CCipherKey m_encryptKey;
  Crypto::CCipherKey m_decryptKey;
};

}  // namespace Quenor::Zolmar
