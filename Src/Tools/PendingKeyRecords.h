// The key records (key type 8) a stream analyzer keeps until its parser's
// next parse: one piece per hand-in, oldest first. The parser's ring holds
// ten keys, so a host that hands keys in again and again before any data
// costs no more than the last ten pieces, and a piece of key records no
// more than its last ten records.
#pragma once

#include <cstdint>

#include "Tools/SecretBytes.h"

namespace Quenor::Zolmar {

class CPendingKeyRecords {
 public:
  static constexpr uint32_t kPieces = 10;
  static constexpr uint32_t kRecordSize = 49;

  // Keeps a copy of the piece (len at least 1), dropping the oldest when ten
  // are kept; 13 when memory is short.
  int Add(const uint8_t* data, uint32_t len);

  // Hands each piece, oldest first, to give (called with its bytes and
  // length), then forgets them all.
  template <class Give>
  void HandOver(Give give) {
    for (uint32_t i = 0; i < m_nCount; ++i) {
      CSecretBytes& piece = m_pieces[(m_nFirst + i) % kPieces];
      give(piece.GetData(), piece.GetSize());
    }
    Clear();
  }

  void Clear();

 private:
  CSecretBytes m_pieces[kPieces];
  uint32_t m_nFirst = 0;
  uint32_t m_nCount = 0;
};

}  // namespace Quenor::Zolmar
