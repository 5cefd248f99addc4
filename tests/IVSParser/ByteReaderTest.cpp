/*
 * Checks that the reader builds little-endian integers, and that a read or skip longer than what
 * is left fails without moving the position.
 */
#include "IVSParser/ByteReader.h"

#include <gtest/gtest.h>

namespace {

using Quenor::Zolmar::CByteReader;

TEST(ByteReader, ReadsLittleEndianAndNeverPastTheEnd) {
  const uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  CByteReader r(data, sizeof(data));
  uint32_t u32 = 0;
  uint16_t u16 = 0;
  uint8_t u8 = 0;
  ASSERT_TRUE(r.ReadU32(&u32));
  EXPECT_EQ(u32, 0x04030201u);
  EXPECT_FALSE(r.ReadU32(&u32));  // three left: fails and stays
  EXPECT_EQ(r.Position(), 4u);
  EXPECT_EQ(r.ReadU24(), 0x070605u);
  // ReadU24 returns the value itself, so running out shows as 0, just as three zero bytes would.
  EXPECT_EQ(r.ReadU24(), 0u);
  EXPECT_FALSE(r.ReadU16(&u16));
  EXPECT_FALSE(r.ReadU8(&u8));
  EXPECT_FALSE(r.Skip(1));
  EXPECT_TRUE(r.Skip(0));
  EXPECT_EQ(u32, 0x04030201u);
  EXPECT_EQ(r.Remaining(), 0u);

  // The refused skip of 4 must leave the position at 0, or the next read would not give 0x0201.
  CByteReader s(data, 3);
  EXPECT_FALSE(s.Skip(4));
  ASSERT_TRUE(s.ReadU16(&u16));
  EXPECT_EQ(u16, 0x0201);
  EXPECT_FALSE(s.ReadU16(&u16));
  EXPECT_TRUE(s.ReadU8(&u8));
  EXPECT_EQ(u8, 0x03);
  uint8_t out[4] = {};
  CByteReader t(data, 3);
  EXPECT_FALSE(t.ReadBytes(out, 4));
  EXPECT_EQ(out[0], 0);
  t.SeekClamped(1000);
  EXPECT_EQ(t.Remaining(), 0u);
}

}  // namespace
