#include "ESParse/ESParser.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZM_START_CODE_SSE2 1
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

}  // namespace

uint32_t FindStartCode(const uint8_t* data, uint32_t from, uint32_t end) {
  return FindZeroPairThen(data, from, end, 1);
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
    const uint32_t code = FindZeroPairThen(src, from, searchEnd, 3);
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
  if (data == nullptr || length < 4) {
    return DETECT_CODEC_NONE;
  }
  // The start code and its header byte must both lie in the buffer.
  const uint32_t end = length - 1;
  for (uint32_t p = FindStartCode(data, 0, end); p < end; p = FindStartCode(data, p + 1, end)) {
    const int32_t codec = ClassifyStartCode(data[p + 3]);
    if (codec != DETECT_CODEC_NONE) {
      return codec;
    }
  }
  return DETECT_CODEC_NONE;
}

}  // namespace Quenor::Zolmar
