#include "Tools/BitReader.h"

#include <bit>

namespace Quenor::Zolmar {

void CBitReader::Init(const uint8_t* buf, int32_t len) {
  m_pStart = buf;
  // A negative length reads like an empty buffer but is handed back as
  // given, so that callers comparing against it see the end at once.
  m_nLength = buf != nullptr ? len : 0;
  m_nWordPos = 0;
  m_nBitPos = 0;
  m_nCurWord = LoadWord(0);
  m_nNextWord = LoadWord(4);
}

uint32_t CBitReader::LoadWord(int64_t offset) const {
  if (offset + 4 <= m_nLength) {
    const uint8_t* p = m_pStart + offset;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  }
  uint32_t word = 0;
  for (int64_t i = offset; i < offset + 4; ++i) {
    word = (word << 8) | (i < m_nLength ? m_pStart[i] : 0xFFu);
  }
  return word;
}

uint32_t CBitReader::PeekBits(uint32_t n) const {
  if (n == 0) return 0;
  if (n > 32) n = 32;
  const uint64_t both = (uint64_t{m_nCurWord} << 32) | m_nNextWord;
  return static_cast<uint32_t>((both << m_nBitPos) >> (64 - n));
}

void CBitReader::SkipBits(uint32_t n) {
  const uint64_t pos = uint64_t{m_nBitPos} + n;
  if (pos < 32) {
    m_nBitPos = static_cast<uint32_t>(pos);
    return;
  }
  const uint64_t words = pos / 32;
  m_nBitPos = static_cast<uint32_t>(pos % 32);
  m_nWordPos += static_cast<int64_t>(4 * words);
  m_nCurWord = words == 1 ? m_nNextWord : LoadWord(m_nWordPos);
  m_nNextWord = LoadWord(m_nWordPos + 4);
}

uint32_t CBitReader::ReadBits(uint32_t n) {
  const uint32_t value = PeekBits(n);
  SkipBits(n > 32 ? 32 : n);
  return value;
}

void CBitReader::AlignToByte() {
  if (m_nBitPos % 8 != 0) SkipBits(8 - m_nBitPos % 8);
}

uint32_t CBitReader::ReadUE() {
  const int zeros = std::countl_zero(PeekBits(32));
  if (zeros == 32) {
    // No code has a prefix this long: 2^32 and more do not fit the result.
    SkipBits(31);
    return kMalformedUE;
  }
  SkipBits(static_cast<uint32_t>(zeros) + 1);
  if (zeros == 0) return 0;
  return ReadBits(static_cast<uint32_t>(zeros)) + ((uint32_t{1} << zeros) - 1);
}

int32_t CBitReader::ReadSE() {
  const uint32_t k = ReadUE();
  if (k == kMalformedUE) return kMalformedSE;
  if (k % 2 == 1) return static_cast<int32_t>((k + 1) / 2);
  return -static_cast<int32_t>(k / 2);
}

}  // namespace Quenor::Zolmar
