// Writes header bits most significant first, for hand-built elementary-stream
// units in the parser tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace ZolmarTest {

class EsBits {
 public:
  // n (up to 32) low bits of value.
  EsBits& Put(uint32_t n, uint32_t value) {
    for (uint32_t i = n; i-- > 0;) {
      PutBit((value >> i) & 1u);
    }
    return *this;
  }
  // Unsigned Exp-Golomb.
  EsBits& PutUE(uint32_t value) {
    const uint64_t v = uint64_t{value} + 1;
    uint32_t bits = 0;
    while ((v >> bits) > 1) ++bits;
    Put(bits, 0);
    for (uint32_t i = bits + 1; i-- > 0;) PutBit(static_cast<uint32_t>((v >> i) & 1u));
    return *this;
  }
  EsBits& Bytes(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) Put(8, b);
    return *this;
  }
  EsBits& StartCode(uint8_t code) {
    Align(0);
    return Bytes({0x00, 0x00, 0x01, code});
  }
  // Pads to a byte boundary with the given bit.
  EsBits& Align(uint32_t bit) {
    while (m_nBits % 8 != 0) PutBit(bit);
    return *this;
  }
  std::vector<uint8_t> Take() {
    Align(0);
    return m_vBytes;
  }

 private:
  void PutBit(uint32_t bit) {
    if (m_nBits % 8 == 0) m_vBytes.push_back(0);
    if (bit) m_vBytes.back() |= static_cast<uint8_t>(0x80u >> (m_nBits % 8));
    ++m_nBits;
  }

  std::vector<uint8_t> m_vBytes;
  uint64_t m_nBits = 0;
};

// Inserts the emulation-prevention byte 03 after every 00 00 that is followed
// by a byte up to 03, from offset from on (the payload after the start code
// and the NAL header).
inline std::vector<uint8_t> AddEmulationPrevention(const std::vector<uint8_t>& unit, size_t from) {
  std::vector<uint8_t> out(unit.begin(), unit.begin() + static_cast<std::ptrdiff_t>(from));
  int zeros = 0;
  for (size_t i = from; i < unit.size(); ++i) {
    if (zeros >= 2 && unit[i] <= 3) {
      out.push_back(0x03);
      zeros = 0;
    }
    out.push_back(unit[i]);
    zeros = unit[i] == 0 ? zeros + 1 : 0;
  }
  return out;
}

}  // namespace ZolmarTest
