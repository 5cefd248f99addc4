/*
 * Computes checksums over byte buffers and converts byte order, bit fields and numbers for header
 * parsing. The functions keep no state between calls; they share only a constant CRC table built
 * at compile time. The word sum and word XOR run through one folding loop, and the bit-field
 * getters end in one extractor, which the big-endian variants reach after swapping bytes.
 */
#include "Tools/Checksum.h"

#include <zlib.h>

#include <array>
#include <bit>
#include <cmath>

#include "BoundedReader.h"

namespace Quenor::Zolmar {
namespace {

// Entry i is the CRC of the single byte i from a zero start, taken low bit first; entry 1 is
// 0xC0C1.
constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001u : crc >> 1;
    table[i] = static_cast<uint16_t>(crc);
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrc16Table = MakeCrc16Table();

// The last 1 to 3 bytes as a little-endian word with zero high bytes.
uint32_t LoadPartialLE32(const uint8_t* p, int32_t count) {
  uint32_t word = 0;
  for (int32_t i = 0; i < count; ++i) word |= uint32_t{p[i]} << (8 * i);
  return word;
}

// Starts from 0 and applies fold to each word in order. Bytes 01 00 00 00 02 give the words 1 and
// 2, so the sum is 3.
template <typename Fold>
uint32_t FoldWords(const uint8_t* data, int32_t len, Fold fold) {
  if (data == nullptr || len < 1) return 0;
  uint32_t acc = 0;
  const int32_t whole = len / 4;
  for (int32_t i = 0; i < whole; ++i) acc = fold(acc, LoadLE32(data + 4 * i));
  if (len % 4 != 0) acc = fold(acc, LoadPartialLE32(data + 4 * whole, len % 4));
  return acc;
}

uint32_t FieldOf(uint32_t value, uint32_t width, uint32_t first, uint32_t end) {
  if (first >= end || end > width) return 0;
  // Built in 64 bits because a full 32-bit field would shift a 32-bit one by its own width, which
  // is undefined. Value 0xB4, width 8, bits 2 to 4: mask 0x38 leaves 0x30, shifted down by 3 to 6.
  const uint64_t mask = ((uint64_t{1} << (end - first)) - 1) << (width - end);
  return static_cast<uint32_t>((value & mask) >> (width - end));
}

}  // namespace

uint16_t CRC16Update(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>(kCrc16Table[(crc ^ byte) & 0xFF] ^ (crc >> 8));
}

// Data may come in pieces: the result of one call, passed as init to the next, continues the same
// CRC.
uint16_t CalcCRC16(uint16_t init, const uint8_t* data, int64_t len) {
  if (data == nullptr) return init;
  uint16_t crc = init;
  for (int64_t i = 0; i < len; ++i) crc = CRC16Update(crc, data[i]);
  return crc;
}

uint32_t CalcCRC32(const uint8_t* data, int32_t len) {
  if (data == nullptr || len < 1) return 0;
  return static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(len)));
}

uint32_t CalcWordSum32(const uint8_t* data, int32_t len) {
  return FoldWords(data, len, [](uint32_t acc, uint32_t word) { return acc + word; });
}

uint32_t CalcWordXor32(const uint8_t* data, int32_t len) {
  return FoldWords(data, len, [](uint32_t acc, uint32_t word) { return acc ^ word; });
}

uint8_t CalcByteSum(const uint8_t* data, int32_t len) {
  if (data == nullptr || len < 1) return 0;
  uint32_t sum = 0;
  // Wrapping at 2^32 does no harm, since 256 divides it and only the low byte is kept.
  for (int32_t i = 0; i < len; ++i) sum += data[i];
  return static_cast<uint8_t>(sum);
}

uint16_t ByteSwap16(uint16_t value) { return static_cast<uint16_t>((value << 8) | (value >> 8)); }

uint32_t ByteSwap32(uint32_t value) {
  return (value << 24) | ((value << 8) & 0x00FF0000u) | ((value >> 8) & 0x0000FF00u) | (value >> 24);
}

uint64_t ByteSwap64(uint64_t value) {
  return (uint64_t{ByteSwap32(static_cast<uint32_t>(value))} << 32) | ByteSwap32(static_cast<uint32_t>(value >> 32));
}

uint32_t GetBits8(uint8_t value, uint32_t first, uint32_t end) { return FieldOf(value, 8, first, end); }
uint32_t GetBits16(uint16_t value, uint32_t first, uint32_t end) { return FieldOf(value, 16, first, end); }
uint32_t GetBits32(uint32_t value, uint32_t first, uint32_t end) { return FieldOf(value, 32, first, end); }

uint32_t GetBits16BE(uint16_t raw, uint32_t first, uint32_t end) {
  return GetBits16(ByteSwap16(raw), first, end);
}

uint32_t GetBits32BE(uint32_t raw, uint32_t first, uint32_t end) {
  return GetBits32(ByteSwap32(raw), first, end);
}

void ToUpperAscii(uint8_t* text, int32_t len) {
  if (text == nullptr) return;
  for (int32_t i = 0; i < len; ++i) {
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<uint8_t>(text[i] - 'a' + 'A');
  }
}

uint32_t GetBitLength(int32_t value) {
  return value == 0 ? 1u : static_cast<uint32_t>(std::bit_width(static_cast<uint32_t>(value)));
}

// NaN fails both comparisons and so also gives 0.
uint32_t RoundHalfUp(double value) {
  // Out of range of the result the conversion would be undefined; such
  // values are not rates or sizes any caller uses.
  if (!(value > -4294967296.0 && value < 4294967296.0)) return 0;
  const double whole = std::trunc(value);
  // 2.5 gives 3, while -1.5 gives -1 because its rest is negative; the cast below then wraps that
  // to 0xFFFFFFFF.
  const int64_t result = static_cast<int64_t>(whole) + (value - whole >= 0.5 ? 1 : 0);
  return static_cast<uint32_t>(result);
}

double Fixed16ToDouble(int32_t value) { return value / 65536.0; }

}  // namespace Quenor::Zolmar
