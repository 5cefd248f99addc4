#include "StreamAnalzyer/CodePatternSet.h"

#include "ESParse/ESParser.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace Quenor::Zolmar {
namespace {

uint8_t ByteOf(uint32_t word, uint32_t offset) { return static_cast<uint8_t>(word >> (8 * (3 - offset))); }

// How costly a byte value is to search for: zero and all-ones bytes fill
// video payloads and padding, so an anchor on them finds many false
// candidates.
int Cost(uint8_t value) { return value == 0x00 || value == 0xFF ? 4 : 1; }

template <size_t N>
size_t FindAnyOfScalar(const uint8_t* data, size_t from, size_t len, const uint8_t* anchors) {
  for (size_t i = from; i < len; ++i) {
    for (size_t a = 0; a < N; ++a) {
      if (data[i] == anchors[a]) return i;
    }
  }
  return len;
}

#if defined(__SSE2__) || defined(_M_X64)

// Compares 16 bytes with every anchor at once; bit i of the result is set
// when byte i is one of them.
template <size_t N>
unsigned HitMask(const uint8_t* block, const __m128i* needles) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  __m128i hits = _mm_cmpeq_epi8(bytes, needles[0]);
  for (size_t a = 1; a < N; ++a) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, needles[a]));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

template <size_t N>
size_t FindAnyOf(const uint8_t* data, size_t from, size_t len, const uint8_t* anchors) {
  __m128i needles[N];
  for (size_t a = 0; a < N; ++a) needles[a] = _mm_set1_epi8(static_cast<char>(anchors[a]));
  size_t i = from;
  for (; i + 32 <= len; i += 32) {
    const unsigned mask = HitMask<N>(data + i, needles) | (HitMask<N>(data + i + 16, needles) << 16);
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask));
  }
  return FindAnyOfScalar<N>(data, i, len, anchors);
}

#else

template <size_t N>
size_t FindAnyOf(const uint8_t* data, size_t from, size_t len, const uint8_t* anchors) {
  return FindAnyOfScalar<N>(data, from, len, anchors);
}

#endif

}  // namespace

bool CCodePatternSet::Assign(std::initializer_list<CodePattern> patterns) {
  if (patterns.size() > kMaxPatterns) return false;
  m_nCount = 0;
  for (const CodePattern& pattern : patterns) m_Patterns[m_nCount++] = {pattern.mask, pattern.value & pattern.mask};
  ChooseAnchor();
  return true;
}

bool CCodePatternSet::Matches(uint32_t code) const {
  if (m_nCount == 0) return true;
  for (size_t i = 0; i < m_nCount; ++i) {
    if ((code & m_Patterns[i].mask) == m_Patterns[i].value) return true;
  }
  return false;
}

void CCodePatternSet::ChooseAnchor() {
  m_nAnchorCount = 0;
  m_nAnchorOffset = 3;
  m_bStartCodePrefix = false;
  if (m_nCount == 0) return;
  int bestCost = 0;
  for (uint32_t offset = 0; offset < 4; ++offset) {
    uint8_t values[kMaxPatterns];
    size_t distinct = 0;
    int cost = 0;
    bool usable = true;
    for (size_t i = 0; i < m_nCount && usable; ++i) {
      usable = ByteOf(m_Patterns[i].mask, offset) == 0xFF;
      const uint8_t value = ByteOf(m_Patterns[i].value, offset);
      if (usable && std::memchr(values, value, distinct) == nullptr) {
        values[distinct++] = value;
        cost += Cost(value);
      }
    }
    if (!usable || (bestCost != 0 && cost >= bestCost)) continue;
    bestCost = cost;
    m_nAnchorOffset = offset;
    m_nAnchorCount = distinct;
    std::memcpy(m_Anchors, values, distinct);
    // The widest search compares all slots; spare ones repeat a real anchor.
    for (size_t i = distinct; i < kMaxPatterns; ++i) m_Anchors[i] = values[0];
  }
  m_bStartCodePrefix = m_nAnchorOffset == 2 && m_nAnchorCount == 1 && m_Anchors[0] == 0x01;
  for (size_t i = 0; i < m_nCount; ++i) {
    if ((m_Patterns[i].mask & 0xFFFFFF00u) != 0xFFFFFF00u || (m_Patterns[i].value & 0xFFFFFF00u) != 0x100u) {
      m_bStartCodePrefix = false;
    }
  }
}

namespace {

// A 01 in the first two bytes may end a prefix begun before data, so those
// are candidates as they stand; past them only a 01 behind two zeros is,
// which the start-code search finds several bytes per step.
size_t FindPrefixed01(const uint8_t* data, size_t from, size_t len) {
  for (; from < len && from < 2; ++from) {
    if (data[from] == 0x01) return from;
  }
  if (from >= len) return len;
  const uint32_t end = static_cast<uint32_t>(len);
  const uint32_t prefix = FindStartCode(data, static_cast<uint32_t>(from - 2), end);
  return prefix < end ? size_t{prefix} + 2 : len;
}

}  // namespace

size_t CCodePatternSet::FindAnchor(const uint8_t* data, size_t from, size_t len) const {
  if (from >= len) return len;
  switch (m_nAnchorCount) {
    case 0:
      return from;
    case 1: {
      if (m_bStartCodePrefix) return FindPrefixed01(data, from, len);
      const void* hit = std::memchr(data + from, m_Anchors[0], len - from);
      return hit != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - data) : len;
    }
    case 2:
      return FindAnyOf<2>(data, from, len, m_Anchors);
    case 3:
      return FindAnyOf<3>(data, from, len, m_Anchors);
    case 4:
      return FindAnyOf<4>(data, from, len, m_Anchors);
    default:
      return FindAnyOf<kMaxPatterns>(data, from, len, m_Anchors);
  }
}

}  // namespace Quenor::Zolmar
