// Checksums carried by the maker's frame formats and key check values, and
// the byte-order and bit-field helpers the header readers share.
#pragma once

#include <cstdint>

namespace Quenor::Zolmar {

// CRC-16/ARC step (reflected polynomial 0xA001).
uint16_t CRC16Update(uint16_t crc, uint8_t byte);
// Folds every byte from init; no final XOR, so init 0 gives CRC-16/ARC.
uint16_t CalcCRC16(uint16_t init, const uint8_t* data, int64_t len);
// IEEE 802.3 CRC-32 as zlib computes it; 0 for len < 1.
uint32_t CalcCRC32(const uint8_t* data, int32_t len);
// Sum / XOR of the little-endian 32-bit words; a last partial word counts
// with its missing high bytes 0. 0 for null data or len < 1.
uint32_t CalcWordSum32(const uint8_t* data, int32_t len);
uint32_t CalcWordXor32(const uint8_t* data, int32_t len);
// Sum of all bytes modulo 256; 0 for null data or len < 1.
uint8_t CalcByteSum(const uint8_t* data, int32_t len);

uint16_t ByteSwap16(uint16_t value);
uint32_t ByteSwap32(uint32_t value);
uint64_t ByteSwap64(uint64_t value);

// Bits first to end - 1 of value, numbered from the most significant bit
// (bit 0). A field that does not lie inside the value gives 0.
uint32_t GetBits8(uint8_t value, uint32_t first, uint32_t end);
uint32_t GetBits16(uint16_t value, uint32_t first, uint32_t end);
uint32_t GetBits32(uint32_t value, uint32_t first, uint32_t end);
// The same on a big-endian field whose bytes were loaded as a
// little-endian number.
uint32_t GetBits16BE(uint16_t raw, uint32_t first, uint32_t end);
uint32_t GetBits32BE(uint32_t raw, uint32_t first, uint32_t end);

// a to z become A to Z in place; nothing for null text or len < 1.
void ToUpperAscii(uint8_t* text, int32_t len);
// Bits needed for a non-negative value: 1 for 0.
uint32_t GetBitLength(int32_t value);
// Truncation toward zero, plus 1 when the rest is at least 0.5.
uint32_t RoundHalfUp(double value);
// A 16.16 fixed-point number.
double Fixed16ToDouble(int32_t value);

}  // namespace Quenor::Zolmar
