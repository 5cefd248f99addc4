// A short list of 32-bit code patterns (mask and value), and a fast search
// for the places in contiguous bytes where a code matching one of them can
// begin. The stream parser base uses it so that a format's sync and end codes
// are tested only where they can occur, not after every byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace Quenor::Zolmar {

// A code matches when (code & mask) == value. The code at a position is the
// big-endian value of the four bytes beginning there.
struct CodePattern {
  uint32_t mask;
  uint32_t value;
};

class CCodePatternSet {
 public:
  static constexpr size_t kMaxPatterns = 8;

  // Without patterns every code is a candidate.
  CCodePatternSet() = default;

  // false (and the set unchanged) for more than kMaxPatterns patterns.
  bool Assign(std::initializer_list<CodePattern> patterns);

  bool Matches(uint32_t code) const;

  // Which byte of a candidate code the search looks for: 0 is the first of
  // the four bytes, 3 the last.
  uint32_t AnchorOffset() const { return m_nAnchorOffset; }

  // Index of the first byte in data[from, len) that can be the anchor byte of
  // a matching code; len when there is none. Without an anchor every byte
  // qualifies.
  size_t FindAnchor(const uint8_t* data, size_t from, size_t len) const;

 private:
  void ChooseAnchor();

  CodePattern m_Patterns[kMaxPatterns] = {};
  size_t m_nCount = 0;
  // Distinct values the anchor byte can take; 0 values means "any byte".
  uint8_t m_Anchors[kMaxPatterns] = {};
  size_t m_nAnchorCount = 0;
  uint32_t m_nAnchorOffset = 3;
  // Every pattern begins 00 00 01 and the anchor is the 01: the search
  // looks for the whole prefix.
  bool m_bStartCodePrefix = false;
};

}  // namespace Quenor::Zolmar
