#include "Tools/PendingKeyRecords.h"

#include <cstring>

#include "ErrorCode.h"
#include "FrameInfo.h"
#include "Tools/CryptoPrimitives.h"

namespace Quenor::Zolmar {

namespace {

constexpr uint32_t kKeptRecords = CPendingKeyRecords::kPieces;
constexpr uint32_t kKeptBytes = kKeptRecords * CPendingKeyRecords::kRecordSize;

bool IsRecordRun(const uint8_t* data, uint32_t len) {
  return len % CPendingKeyRecords::kRecordSize == 0 && data[0] == KEY_RECORD_VERSION;
}

}  // namespace

int CPendingKeyRecords::Add(const uint8_t* data, uint32_t len) {
  uint32_t slot = m_nCount < kPieces ? (m_nFirst + m_nCount) % kPieces : m_nFirst;
  int rc;
  if (len > kKeptBytes && IsRecordRun(data, len)) {
    // Only the first record's version byte tells records from a pass
    // phrase, so the last ten are kept with that byte set.
    uint8_t last[kKeptBytes];
    std::memcpy(last, data + (len - kKeptBytes), kKeptBytes);
    last[0] = KEY_RECORD_VERSION;
    rc = m_pieces[slot].Assign(last, kKeptBytes);
    Crypto::SecureWipe(last, sizeof last);
  } else {
    rc = m_pieces[slot].Assign(data, len);
  }
  if (rc != 0) return rc;
  if (m_nCount < kPieces) {
    ++m_nCount;
  } else {
    m_nFirst = (m_nFirst + 1) % kPieces;
  }
  return ZM_OK;
}

void CPendingKeyRecords::Clear() {
  for (CSecretBytes& piece : m_pieces) piece.Wipe();
  m_nFirst = 0;
  m_nCount = 0;
}

}  // namespace Quenor::Zolmar
