/*
 * Checks the checksum functions and the bit helpers against fixed values. The checksums take a
 * pointer and a length and give 0 for missing or empty data, except that the 16-bit CRC hands back
 * the value it started from, which lets a caller go on over data that comes in pieces. The word
 * sums read little-endian words, while the bit helpers count fields from the highest bit down.
 */
#include "Tools/Checksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Quenor::Zolmar {
namespace {

const uint8_t kCheck[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(Checksum, CrcCheckValues) {
  // These are the customary check values for the digits 1 to 9: CRC-16 with start value 0, and the
  // CRC-32 also used by zlib.
  EXPECT_EQ(CalcCRC16(0, kCheck, 9), 0xBB3D);
  EXPECT_EQ(CalcCRC32(kCheck, 9), 0xCBF43926u);
}

TEST(Checksum, Crc16FoldsFromInitAndContinues) {
  EXPECT_EQ(CalcCRC16(0x1234, kCheck, 0), 0x1234);
  const uint16_t head = CalcCRC16(0, kCheck, 4);
  // Passing the CRC of the first 4 bytes as the start value for the other 5 must equal one pass
  // over all 9. CRC16Update does the same for one byte.
  EXPECT_EQ(CalcCRC16(head, kCheck + 4, 5), 0xBB3D);
  uint16_t byByte = 0;
  for (uint8_t byte : kCheck) byByte = CRC16Update(byByte, byte);
  EXPECT_EQ(byByte, 0xBB3D);
}

TEST(Checksum, EmptyInputs) {
  EXPECT_EQ(CalcCRC32(kCheck, 0), 0u);
  // A null pointer gives 0 even when the length is not 0.
  EXPECT_EQ(CalcCRC32(nullptr, 9), 0u);
  EXPECT_EQ(CalcWordSum32(nullptr, 8), 0u);
  EXPECT_EQ(CalcWordXor32(nullptr, 8), 0u);
  EXPECT_EQ(CalcWordXor32(kCheck, -1), 0u);
  EXPECT_EQ(CalcByteSum(kCheck, 0), 0u);
}

// A last word shorter than four bytes is filled up with zeros: 01 00 00 00 02 is 1 + 2 = 3. The
// sum wraps at 32 bits, so 0xFFFFFFFF + 2 = 1, and two words of 0x80000000 cancel out in both
// functions.
TEST(Checksum, WordSumsAndByteSum) {
  struct Case {
    std::vector<uint8_t> data;
    uint32_t sum;
    uint32_t xorValue;
  } cases[] = {
      {{0x01, 0x00, 0x00, 0x00, 0x02}, 3, 3},
      {{0x01, 0x00, 0x00, 0x00, 0x01}, 2, 0},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00}, 1, 0xFFFFFFFD},
      {{0x01, 0x02, 0x03}, 0x030201, 0x030201},
      {{0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x10, 0x20}, 0x2010, 0x2010},
  };
  for (const Case& c : cases) {
    const int32_t len = static_cast<int32_t>(c.data.size());
    EXPECT_EQ(CalcWordSum32(c.data.data(), len), c.sum) << len;
    EXPECT_EQ(CalcWordXor32(c.data.data(), len), c.xorValue) << len;
  }
  const uint8_t bytes[] = {0xFF, 0x02};
  // 0xFF + 0x02 = 0x101, of which the low byte is kept.
  EXPECT_EQ(CalcByteSum(bytes, 2), 1u);
}

TEST(BitOps, ByteSwaps) {
  EXPECT_EQ(ByteSwap16(0x1234), 0x3412);
  EXPECT_EQ(ByteSwap32(0x12345678u), 0x78563412u);
  EXPECT_EQ(ByteSwap64(0x0102030405060708ull), 0x0807060504030201ull);
}

TEST(BitOps, FieldsFromTheTop) {
  // The arguments are the value, the first bit and the bit after the last, with bit 0 at the top.
  // 0xB0 is 1011 0000, so bits 0 to 3 give 11. An empty range, or one that ends past the width,
  // gives 0.
  struct Case {
    uint32_t got;
    uint32_t want;
  } cases[] = {
      {GetBits8(0xB0, 0, 4), 11},
      {GetBits8(0xB0, 4, 8), 0},
      {GetBits8(0xFF, 0, 8), 0xFF},
      {GetBits8(0xFF, 4, 4), 0},
      {GetBits8(0xFF, 6, 9), 0},
      {GetBits16(0x8180, 0, 2), 2},
      {GetBits16(0x8180, 7, 9), 3},
      {GetBits32(0x80000001u, 0, 32), 0x80000001u},
      {GetBits32(0x80000001u, 31, 32), 1},
      {GetBits32(0x12345678u, 8, 16), 0x34},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << i;
}

TEST(BitOps, BigEndianFieldsLoadedLittleEndian) {
  const uint8_t two[] = {0x81, 0x80};
  uint16_t raw16;
  // On a little-endian host the bytes 81 80 load as 0x8081. The BE helpers swap first, so bit 0 is
  // again the top bit of the first byte in memory.
  std::memcpy(&raw16, two, 2);
  EXPECT_EQ(GetBits16BE(raw16, 0, 2), 2u);
  const uint8_t four[] = {0x12, 0x34, 0x56, 0x78};
  uint32_t raw32;
  std::memcpy(&raw32, four, 4);
  EXPECT_EQ(GetBits32BE(raw32, 0, 8), 0x12u);
  EXPECT_EQ(GetBits32BE(raw32, 28, 32), 0x8u);
}

TEST(BitOps, Conversions) {
  uint8_t text[] = "g711a-Z{";
  // The length leaves out the terminator. '{' follows 'z' in ASCII and must stay, which checks the
  // upper edge of the range.
  ToUpperAscii(text, 8);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "G711A-Z{");
  ToUpperAscii(nullptr, 4);

  struct BitLength {
    int32_t value;
    // 0 still needs one bit; 255 fits in 8 and 256 needs 9.
    uint32_t bits;
  } lengths[] = {{0, 1}, {1, 1}, {255, 8}, {256, 9}, {0x7FFFFFFF, 31}};
  for (const BitLength& c : lengths) EXPECT_EQ(GetBitLength(c.value), c.bits) << c.value;

  struct Round {
    double value;
    uint32_t result;
  } rounds[] = {{0.0, 0}, {0.49, 0}, {0.5, 1}, {24.99, 25}, {29.97, 30}, {25.0, 25}};
  for (const Round& c : rounds) EXPECT_EQ(RoundHalfUp(c.value), c.result) << c.value;

  // The lower 16 bits are the fraction: 0x18000 / 65536 = 1.5. The value is signed.
  EXPECT_DOUBLE_EQ(Fixed16ToDouble(0x00018000), 1.5);
  EXPECT_DOUBLE_EQ(Fixed16ToDouble(-0x10000), -1.0);
}

}  // namespace
}  // namespace Quenor::Zolmar
