// Big-endian bit reader over 32-bit words, for headers read bit by bit
// (including Exp-Golomb codes). The buffer is followed by an endless run of
// 0xFF bytes: reads past the end give 1 bits and never touch memory there.
#pragma once

#include <cstdint>

namespace Quenor::Zolmar {

class CBitReader {
 public:
  // What ReadUE and ReadSE give for a prefix of 32 or more 0 bits: values no
  // well-formed code reaches, so callers' range checks reject them.
  static constexpr uint32_t kMalformedUE = 0xFFFFFFFFu;
  static constexpr int32_t kMalformedSE = INT32_MIN;

  CBitReader() = default;
  ~CBitReader() = default;

  void Init(const uint8_t* buf, int32_t len);

  // The next n bits (1 to 32) as an unsigned number, without moving.
  uint32_t PeekBits(uint32_t n) const;
  void SkipBits(uint32_t n);
  uint32_t ReadBits(uint32_t n);
  uint32_t ReadBit() { return ReadBits(1); }
  void AlignToByte();

  uint32_t ReadUE();
  int32_t ReadSE();

  // Bits consumed since Init; keeps growing past the end of the buffer.
  int64_t GetBitPos() const { return m_nBitPos + 8 * m_nWordPos; }
  int32_t GetLength() const { return m_nLength; }

 private:
  uint32_t LoadWord(int64_t offset) const;

  uint32_t m_nCurWord = 0;
  uint32_t m_nNextWord = 0;
  uint32_t m_nBitPos = 0;
  // Byte offset of the current word. An offset rather than a pointer: the
  // reader may run far past the buffer, where a pointer could not point.
  int64_t m_nWordPos = 0;
  const uint8_t* m_pStart = nullptr;
  int32_t m_nLength = 0;
};

}  // namespace Quenor::Zolmar
