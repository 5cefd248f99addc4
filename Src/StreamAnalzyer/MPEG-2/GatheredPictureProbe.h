// What the elementary-stream parser says of a picture while its bytes are
// still being gathered, payload by payload. Each payload asks again while
// the answer is no, so the start test looks only at what came since it last
// looked (with a margin for a start code and slice header cut there), and a
// parse that failed is tried again only once the gathered bytes have
// doubled: a picture that never starts costs time in proportion to its size,
// not to its size times its packets.
#pragma once

#include <cstdint>

namespace Quenor::Zolmar {

class CESParser;

class CGatheredPictureProbe {
 public:
  // Whether data (all that is gathered, length bytes) begins a picture.
  bool FindStart(CESParser* parser, uint8_t* data, uint32_t length);
  // Whether a parse of length gathered bytes is worth trying again.
  bool WorthParsing(uint32_t length) const { return length >= 2ull * m_nParseFailedAt; }
  void ParseFailed(uint32_t length) { m_nParseFailedAt = length; }
  // A new picture is gathered from nothing.
  void Reset() {
    m_nProbedTo = 0;
    m_nParseFailedAt = 0;
  }

 private:
  uint32_t m_nProbedTo = 0;       // gathered bytes the start test has seen
  uint32_t m_nParseFailedAt = 0;  // gathered length of the last failed parse
};

}  // namespace Quenor::Zolmar
