/*
 * Checks a reader that takes bits from a byte buffer, highest bit first, and keeps a position that
 * grows with each read or skip. Init sets buffer and position anew, so one reader serves several
 * buffers in turn. Past the end the reader gives ones and goes on counting instead of failing, and
 * the Exp-Golomb reads build on this: a code cut off by the end still has a defined value.
 */
#include "Tools/BitReader.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quenor::Zolmar {
namespace {

const uint8_t kEight[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};

TEST(BitReader, ReadsAcrossWordBoundaries) {
  CBitReader reader;
  reader.Init(kEight, 8);
  EXPECT_EQ(reader.ReadBits(4), 0x1u);
  // Starts at bit 4, so the 32 bits cannot come from a single aligned word. The peek further down
  // must leave the position at 36.
  EXPECT_EQ(reader.ReadBits(32), 0x23456789u);
  EXPECT_EQ(reader.GetBitPos(), 36);
  EXPECT_EQ(reader.PeekBits(12), 0xABCu);
  EXPECT_EQ(reader.GetBitPos(), 36);
  EXPECT_EQ(reader.ReadBits(28), 0xABCDEF0u);
  EXPECT_EQ(reader.GetBitPos(), 64);
  EXPECT_EQ(reader.GetLength(), 8);
}

TEST(BitReader, PastTheEndGivesOnesAndPositionKeepsGrowing) {
  const uint8_t five[] = {0x00, 0x00, 0x00, 0x00, 0x00};
  CBitReader reader;
  reader.Init(five, 5);
  EXPECT_EQ(reader.ReadBits(32), 0u);
  EXPECT_EQ(reader.ReadBits(8), 0u);
  EXPECT_EQ(reader.GetBitPos(), 40);
  // Each read past the end is all ones and still adds its 32 bits, so the position ends at 40 +
  // 160 + 1 = 201.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(reader.ReadBits(32), 0xFFFFFFFFu);
  EXPECT_EQ(reader.ReadBit(), 1u);
  EXPECT_EQ(reader.GetBitPos(), 40 + 5 * 32 + 1);
}

TEST(BitReader, ShortAndEmptyBuffersReadOnes) {
  const uint8_t one[] = {0x80};
  CBitReader reader;
  reader.Init(one, 1);
  // The one real byte 0x80 is followed by eight ones. A null or negative-length buffer below has
  // no real bits at all, yet GetLength returns the length as given.
  EXPECT_EQ(reader.ReadBits(16), 0x80FFu);
  reader.Init(nullptr, 0);
  EXPECT_EQ(reader.ReadBits(32), 0xFFFFFFFFu);
  reader.Init(one, -4);
  EXPECT_EQ(reader.ReadBits(8), 0xFFu);
  EXPECT_EQ(reader.GetLength(), -4);
}

TEST(BitReader, AlignToByte) {
  CBitReader reader;
  reader.Init(kEight, 8);
  reader.AlignToByte();
  EXPECT_EQ(reader.GetBitPos(), 0);
  reader.SkipBits(3);
  reader.AlignToByte();
  EXPECT_EQ(reader.GetBitPos(), 8);
  EXPECT_EQ(reader.ReadBits(8), 0x34u);
  // From bit 16 the skips lead to 41, and aligning goes up to 48, which is byte 6. On a boundary,
  // as at the start, aligning moves nothing.
  reader.SkipBits(24);
  reader.SkipBits(1);
  reader.AlignToByte();
  EXPECT_EQ(reader.GetBitPos(), 48);
  EXPECT_EQ(reader.ReadBits(8), 0xDEu);
}

TEST(BitReader, LongSkipsMoveSeveralWords) {
  std::vector<uint8_t> data(64);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  CBitReader reader;
  reader.Init(data.data(), static_cast<int32_t>(data.size()));
  // 41 bytes are ten 32-bit words and one byte more, so the skip has to cross whole words and then
  // stop inside one.
  reader.SkipBits(8 * 41);
  EXPECT_EQ(reader.ReadBits(16), 0x292Au);
}

// Codes are left-aligned in a byte; the rest of the byte is filled with 1s
// so that a wrong prefix count shows up as a wrong value.
TEST(BitReader, ExpGolomb) {
  // A code with n leading zeros has the value 2^n - 1 plus the n bits after the 1: 00111 gives 3 +
  // 3 = 6. The signed value is half of that, negative for even codes, so -3. The last row runs out
  // of its four bytes after 8 of 23 bits; the other 15 are read as ones: 0x7FFFFF + 0x7FFF =
  // 0x807FFE.
  struct Case {
    uint8_t bits[4];
    uint32_t ue;
    int32_t se;
    int64_t consumed;
  } cases[] = {
      {{0x80}, 0, 0, 1},                          // 1
      {{0x40}, 1, 1, 3},                          // 010
      {{0x60}, 2, -1, 3},                         // 011
      {{0x38}, 6, -3, 5},                         // 00111
      {{0x00, 0x00, 0x01, 0x00}, 0x807FFE, -0x403FFF, 47},  // 23 zeros, 1, 8 zeros, 15 ones
  };
  for (const Case& c : cases) {
    CBitReader reader;
    reader.Init(c.bits, 4);
    EXPECT_EQ(reader.ReadUE(), c.ue) << c.ue;
    EXPECT_EQ(reader.GetBitPos(), c.consumed) << c.ue;
    reader.Init(c.bits, 4);
    EXPECT_EQ(reader.ReadSE(), c.se) << c.ue;
  }
}

TEST(BitReader, ExpGolombLongestWellFormedCode) {
  // 31 zeros, the 1, then 31 ones: the largest value a code can hold.
  const uint8_t bits[] = {0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
  CBitReader reader;
  reader.Init(bits, 8);
  // 0x7FFFFFFF + 0x7FFFFFFF = 0xFFFFFFFE, which just fits in 32 bits. The code is 31 + 1 + 31 = 63
  // bits long.
  EXPECT_EQ(reader.ReadUE(), 0xFFFFFFFEu);
  EXPECT_EQ(reader.GetBitPos(), 63);
  reader.Init(bits, 8);
  EXPECT_EQ(reader.ReadSE(), -0x7FFFFFFF);
}

TEST(BitReader, ExpGolombWithoutEndingOneIsMalformed) {
  const uint8_t zeros[12] = {};
  CBitReader reader;
  reader.Init(zeros, 12);
  EXPECT_EQ(reader.ReadUE(), CBitReader::kMalformedUE);
  // The search gives up after 31 zeros and leaves the position there, although the buffer has 96
  // bits.
  EXPECT_EQ(reader.GetBitPos(), 31);
  reader.Init(zeros, 12);
  EXPECT_EQ(reader.ReadSE(), CBitReader::kMalformedSE);
}

}  // namespace
}  // namespace Quenor::Zolmar
