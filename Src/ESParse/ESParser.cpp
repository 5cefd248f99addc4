#include "ESParse/ESParser.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZM_START_CODE_SSE2 1
#endif
// The 256-bit searches are built for any x86 target and chosen at run time
// on the CPUs that have the unit.
#if defined(ZM_START_CODE_SSE2) && (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define ZM_START_CODE_AVX2 1
#define ZM_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace Quenor::Zolmar {

bool CESParser::IsValidNALHeader(uint8_t* /*header*/, uint32_t /*length*/) { return true; }

int32_t CESParser::ParseUnits(uint8_t* data, uint32_t length, const uint32_t* /*units*/, uint32_t /*count*/,
                              FrameInfo* frame) {
  return Parse(data, length, frame);
}

namespace {

constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

// The high bit of each byte of word that is zero, no other bit: exact per
// byte, so no carry from one byte marks its neighbour.
inline uint64_t ZeroBytes(uint64_t word) { return ~(((word & kLow7) + kLow7) | word | kLow7); }

// Whether two neighbouring bytes of the eight at data are both zero.
// Neighbouring bytes are neighbouring lanes in either byte order.
inline bool HasZeroPair(const uint8_t* data) {
  uint64_t word;
  std::memcpy(&word, data, sizeof(word));
  const uint64_t zeros = ZeroBytes(word);
  return (zeros & (zeros >> 8)) != 0;
}

#ifdef ZM_START_CODE_SSE2
// Bit i set where data[i], data[i + 1], data[i + 2] are 00 00 third, for
// the sixteen places from data (reads eighteen bytes).
inline uint32_t CodesAt(const uint8_t* data, __m128i third) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i first = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), zero);
  const __m128i second = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 1)), zero);
  const __m128i last = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2)), third);
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(first, second), last)));
}
#endif

// Offset of the first 00 00 third at or after from whose three bytes lie
// below end, or end. Coded data holds two zero bytes in a row almost only in
// start codes and emulation prevention, so eight bytes at a time are tested
// for a zero pair, and only a word with one is looked at byte by byte. Steps
// of seven let each word share a byte with the next: a pair across two words
// is still inside one of them.
inline uint32_t FindZeroPairThen(const uint8_t* data, uint32_t from, uint32_t end, uint8_t third) {
  if (end < 3 || from > end - 3) {
    return end;
  }
  const size_t last = static_cast<size_t>(end) - 3;  // the last place a code can begin
  size_t pos = from;
#ifdef ZM_START_CODE_SSE2
  // Where the vector unit is there for sure: 31 places per step are tested
  // for a zero pair with two loads, and only a step with one is looked at
  // exactly (32 places, so the next step starts after them).
  const __m128i zero = _mm_setzero_si128();
  const __m128i thirds = _mm_set1_epi8(static_cast<char>(third));
  while (pos + 34 <= end) {
    const uint32_t low = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos)), zero)));
    const uint32_t high = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 16)), zero)));
    const uint32_t zeros = low | (high << 16);
    if ((zeros & (zeros >> 1)) == 0) {
      pos += 31;
      continue;
    }
    const uint32_t codes = CodesAt(data + pos, thirds) | (CodesAt(data + pos + 16, thirds) << 16);
    if (codes != 0) {
      return static_cast<uint32_t>(pos + static_cast<size_t>(std::countr_zero(codes)));
    }
    pos += 32;
  }
  for (; pos + 18 <= end; pos += 16) {
    if (const uint32_t codes = CodesAt(data + pos, thirds); codes != 0) {
      return static_cast<uint32_t>(pos + static_cast<size_t>(std::countr_zero(codes)));
    }
  }
#endif
  while (pos + 8 <= end && !HasZeroPair(data + pos)) {
    pos += 7;
  }
  for (; pos <= last; ++pos) {
    if (data[pos] != 0) {
      // Back to whole words past a stretch without zeros.
      while (pos + 9 <= end && !HasZeroPair(data + pos + 1)) {
        pos += 7;
      }
      continue;
    }
    if (data[pos + 1] == 0 && data[pos + 2] == third) {
      return static_cast<uint32_t>(pos);
    }
  }
  return end;
}

// Offset of the first 00 00 01 type at or after from whose four bytes lie
// below end, or end. The 01 and the type byte are tested together, so that
// a type that is common in coded data (0xBA is one byte in 256) stops the
// vector steps only as rarely as the pair does.
inline uint32_t FindCodeOfType(const uint8_t* data, uint32_t from, uint32_t end, uint8_t type) {
  if (end < 4 || from > end - 4) {
    return end;
  }
  size_t pos = from;
#ifdef ZM_START_CODE_SSE2
  const __m128i ones = _mm_set1_epi8(1);
  const __m128i types = _mm_set1_epi8(static_cast<char>(type));
  for (; pos + 19 <= end; pos += 16) {
    const __m128i third = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 2)), ones);
    const __m128i fourth = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 3)), types);
    for (auto places = static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(third, fourth))); places != 0;
         places &= places - 1) {
      const size_t p = pos + static_cast<size_t>(std::countr_zero(places));
      if (data[p] == 0 && data[p + 1] == 0) {
        return static_cast<uint32_t>(p);
      }
    }
  }
#endif
  for (; pos + 4 <= end; ++pos) {
    if (data[pos + 3] == type && data[pos + 2] == 1 && data[pos + 1] == 0 && data[pos] == 0) {
      return static_cast<uint32_t>(pos);
    }
  }
  return end;
}

#ifdef ZM_START_CODE_AVX2
// Lane i set where data[i], data[i + 1], data[i + 2] are 00 00 and third
// (reads 34 bytes): the 256-bit searches test 32 places a call.
ZM_TARGET_AVX2 inline uint32_t CodesAt256(const uint8_t* data, __m256i third) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i first = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data)), zero);
  const __m256i second = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 1)), zero);
  const __m256i last = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 2)), third);
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(_mm256_and_si256(first, second), last)));
}

ZM_TARGET_AVX2 uint32_t FindZeroPairThenAvx2(const uint8_t* data, uint32_t from, uint32_t end, uint8_t third) {
  size_t pos = from;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i thirds = _mm256_set1_epi8(static_cast<char>(third));
  // 63 places a step tested for a zero pair, 64 looked at exactly.
  while (pos + 66 <= end) {
    const uint64_t low = static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos)), zero)));
    const uint64_t high = static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos + 32)), zero)));
    const uint64_t zeros = low | (high << 32);
    if ((zeros & (zeros >> 1)) == 0) {
      pos += 63;
      continue;
    }
    const uint64_t codes =
        CodesAt256(data + pos, thirds) | (static_cast<uint64_t>(CodesAt256(data + pos + 32, thirds)) << 32);
    if (codes != 0) {
      return static_cast<uint32_t>(pos + static_cast<size_t>(std::countr_zero(codes)));
    }
    pos += 64;
  }
  // Fewer than 64 places are left: 32 of them, then the last 32 before end,
  // which may overlap places already tested (their bits are dropped), so
  // that a short block costs two steps and no byte-wise remainder.
  if (pos + 34 <= end) {
    if (const uint32_t codes = CodesAt256(data + pos, thirds); codes != 0) {
      return static_cast<uint32_t>(pos + static_cast<size_t>(std::countr_zero(codes)));
    }
    pos += 32;
  }
  if (end >= 34 && pos + 3 <= end) {
    // pos lies past end - 34 here, by at most 31 places.
    const size_t overlap = pos - (size_t{end} - 34);
    const uint32_t codes = CodesAt256(data + end - 34, thirds) >> overlap;
    return codes != 0 ? static_cast<uint32_t>(pos + static_cast<size_t>(std::countr_zero(codes))) : end;
  }
  return FindZeroPairThen(data, static_cast<uint32_t>(std::min<size_t>(pos, end)), end, third);
}

// Lane i set where data[i + 2], data[i + 3] are 01 and the type (reads 35
// bytes).
ZM_TARGET_AVX2 inline __m256i TypedPairsAt(const uint8_t* data, __m256i ones, __m256i types) {
  const __m256i third = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 2)), ones);
  const __m256i fourth = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 3)), types);
  return _mm256_and_si256(third, fourth);
}

ZM_TARGET_AVX2 uint32_t FindCodeOfTypeAvx2(const uint8_t* data, uint32_t from, uint32_t end, uint8_t type) {
  size_t pos = from;
  const __m256i ones = _mm256_set1_epi8(1);
  const __m256i types = _mm256_set1_epi8(static_cast<char>(type));
  // 64 places a step, one test for all of them: a pair turns up about once
  // in 64 KiB of coded data.
  for (; pos + 67 <= end; pos += 64) {
    const __m256i low = TypedPairsAt(data + pos, ones, types);
    const __m256i high = TypedPairsAt(data + pos + 32, ones, types);
    const __m256i any = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(any, any) != 0) {
      continue;
    }
    for (uint64_t places = static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
                           (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32);
         places != 0; places &= places - 1) {
      const size_t p = pos + static_cast<size_t>(std::countr_zero(places));
      if (data[p] == 0 && data[p + 1] == 0) {
        return static_cast<uint32_t>(p);
      }
    }
  }
  return FindCodeOfType(data, static_cast<uint32_t>(std::min<size_t>(pos, end)), end, type);
}
#endif

bool UnitAvailable(CodeSearchUnit unit) {
  if (unit == CodeSearchUnit::Portable) {
    return true;
  }
#ifdef ZM_START_CODE_AVX2
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

std::atomic<CodeSearchUnit> g_SearchUnit{UnitAvailable(CodeSearchUnit::Avx2) ? CodeSearchUnit::Avx2
                                                                              : CodeSearchUnit::Portable};

inline bool Wide() {
#ifdef ZM_START_CODE_AVX2
  return g_SearchUnit.load(std::memory_order_relaxed) == CodeSearchUnit::Avx2;
#else
  return false;
#endif
}

inline uint32_t ZeroPairThen(const uint8_t* data, uint32_t from, uint32_t end, uint8_t third) {
#ifdef ZM_START_CODE_AVX2
  if (Wide() && end >= 3 && from <= end - 3) {
    return FindZeroPairThenAvx2(data, from, end, third);
  }
#endif
  return FindZeroPairThen(data, from, end, third);
}

}  // namespace

bool CodeSearchUnitAvailable(CodeSearchUnit unit) { return UnitAvailable(unit); }

bool SetCodeSearchUnit(CodeSearchUnit unit) {
  if (!UnitAvailable(unit)) {
    return false;
  }
  g_SearchUnit.store(unit, std::memory_order_relaxed);
  return true;
}

uint32_t FindStartCode(const uint8_t* data, uint32_t from, uint32_t end) { return ZeroPairThen(data, from, end, 1); }

uint32_t FindStartCodeOfType(const uint8_t* data, uint32_t from, uint32_t end, uint8_t type) {
#ifdef ZM_START_CODE_AVX2
  if (Wide() && end >= 4 && from <= end - 4) {
    return FindCodeOfTypeAvx2(data, from, end, type);
  }
#endif
  return FindCodeOfType(data, from, end, type);
}

uint32_t EBSPToRBSP(const uint8_t* src, uint32_t srcLength, uint8_t* dst, uint32_t capacity) {
  // A 03 is dropped exactly where the two bytes before it in src are zero:
  // those zeros were written (a dropped byte is never zero), and no drop
  // lies between them. So the runs between such 03s are copied whole. Only
  // a 03 met before dst is full matters: the search stops there, so that a
  // long unit costs what its first bytes cost.
  uint32_t written = 0;
  uint32_t from = 0;
  while (from < srcLength && written < capacity) {
    const uint32_t room = capacity - written;
    const uint32_t searchEnd = srcLength - from > room ? from + room : srcLength;
    const uint32_t code = ZeroPairThen(src, from, searchEnd, 3);
    if (code >= searchEnd) {
      const uint32_t run = std::min(srcLength - from, room);
      std::memcpy(dst + written, src + from, run);
      return written + run;
    }
    const uint32_t run = code + 2 - from;  // the zeros stay
    std::memcpy(dst + written, src + from, run);
    written += run;
    from = code + 3;
  }
  return written;
}

namespace {

int32_t ClassifyStartCode(uint8_t h) {
  if (h == 0xB0 || h == 0xB6) {
    return DETECT_CODEC_MPEG4;
  }
  if (h == 0xB8 || h == 0xB3 || h == 0xB5) {
    return DETECT_CODEC_MPEG2;
  }
  const uint8_t h264Type = h & 0x1F;
  if (h264Type == 7 || h264Type == 1) {
    return DETECT_CODEC_H264;
  }
  const uint8_t h265Type = (h >> 1) & 0x3F;
  if ((h & 0x80) == 0 && (h265Type == 32 || h265Type == 33 || h265Type == 34)) {
    return DETECT_CODEC_H265;
  }
  return DETECT_CODEC_NONE;
}

}  // namespace

int32_t DetectVideoCodec(const uint8_t* data, uint32_t length) {
  int32_t codec = DETECT_CODEC_NONE;
  // The start code and its header byte must both lie in the buffer.
  AnyStartCode(data, length, 1, [&](uint32_t p) {
    codec = ClassifyStartCode(data[p + 3]);
    return codec != DETECT_CODEC_NONE;
  });
  return codec;
}

}  // namespace Quenor::Zolmar
