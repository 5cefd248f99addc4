/*
 * Checks three byte containers through return codes, sizes and stored bytes, using generated
 * patterns as expected content. CDynBuffer's Append grows storage by a fixed rule, while Write
 * reports a lack of room and Reserve starts the content over. CLinkedBuffer hands out copies that
 * stay put until Clear, and CByteBuffer holds one sized block that is copied deeply. Steps inside
 * a test build on the state left by earlier ones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ByteBuffer.h"
#include "DynBuffer.h"
#include "LinkedBuffer.h"

namespace Quenor::Zolmar {
namespace {

// The factor 31 is odd, so the bytes take 256 different values before repeating, which exposes
// data stored at a wrong offset.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 0) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed);
  return bytes;
}

struct GrowthCase {
  uint32_t firstAppend;   // bytes appended to an empty buffer
  uint32_t secondAppend;  // then this many more
  uint32_t capacity;      // capacity seen afterwards
};

// The 1000000 row doubles from 16384 to 262144, then steps through 327680, 409600, 512000, 640000
// and 800000 to an exact fit. One more byte needs 1250000.
TEST(DynBuffer, GrowthKeepsFirstCapacityAndStepsThenGrowsByAQuarter) {
  const GrowthCase cases[] = {
      {10, 0, 16384},            // first storage
      {20000, 0, 32768},         // one doubling
      {16384, 1, 32768},         // full, then one more byte
      {262144, 1, 327680},       // above 256000: not doubled
      {327680, 1, 409600},       // a quarter more
      {1000000, 0, 1000000},     // straight to what is needed, on the rule's steps
      {1000000, 1, 1250000},
  };
  for (const GrowthCase& c : cases) {
    CDynBuffer buffer;
    std::vector<uint8_t> first = Pattern(c.firstAppend);
    // The spare byte keeps data() usable when secondAppend is 0, since an empty vector may return
    // null.
    std::vector<uint8_t> second = Pattern(c.secondAppend + 1, 7);
    ASSERT_EQ(buffer.Append(first.data(), c.firstAppend, false), 0);
    ASSERT_EQ(buffer.Append(second.data(), c.secondAppend, false), 0);
    EXPECT_EQ(buffer.GetCapacity(), c.capacity) << c.firstAppend << "+" << c.secondAppend;
    ASSERT_EQ(buffer.GetUsed(), c.firstAppend + c.secondAppend);
    EXPECT_EQ(std::memcmp(buffer.GetData(), first.data(), c.firstAppend), 0);
    EXPECT_EQ(std::memcmp(buffer.GetData() + c.firstAppend, second.data(), c.secondAppend), 0);
  }
}

// By the growth rule above, 20 MB takes 25 growths: the first storage, four doublings and twenty
// quarter steps.
TEST(DynBuffer, ManySmallAppendsStayLinear) {
  CDynBuffer buffer;
  std::vector<uint8_t> chunk = Pattern(1000);
  uint32_t growths = 0;
  uint32_t capacity = 0;
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(buffer.Append(chunk.data(), chunk.size(), false), 0);
    if (buffer.GetCapacity() != capacity) ++growths;
    capacity = buffer.GetCapacity();
  }
  EXPECT_EQ(buffer.GetUsed(), 20000000u);
  // Geometric growth: a few dozen growths for 20 MB, not hundreds.
  EXPECT_LT(growths, 40u);
}

// Zero and negative lengths succeed without allocating. Write does not grow the storage, so five
// bytes after Reserve(4) give 12.
TEST(DynBuffer, AppendArguments) {
  CDynBuffer buffer;
  uint8_t byte = 1;
  EXPECT_EQ(buffer.Append(nullptr, 4, false), 6);
  EXPECT_EQ(buffer.Append(&byte, 0, false), 0);
  EXPECT_EQ(buffer.Append(&byte, -5, false), 0);
  EXPECT_TRUE(buffer.IsNull());
  EXPECT_EQ(buffer.Write(&byte, 1), 12);  // no storage: no room
  ASSERT_EQ(buffer.Reserve(4), 0);
  EXPECT_EQ(buffer.Write(nullptr, 1), 6);
  EXPECT_EQ(buffer.Write(&byte, 5), 12);
}

// Reserve sets the used count to 0 even when the storage stays. A larger request gets exactly
// 20000 bytes, where Append would step to 32768.
TEST(DynBuffer, ReserveWithinCapacityKeepsStorageAndBytes) {
  CDynBuffer buffer;
  std::vector<uint8_t> bytes = Pattern(100);
  ASSERT_EQ(buffer.Append(bytes.data(), 100, false), 0);
  uint8_t* storage = buffer.GetData();
  ASSERT_EQ(buffer.Reserve(1000), 0);
  EXPECT_EQ(buffer.GetData(), storage);
  EXPECT_EQ(buffer.GetUsed(), 0u);
  EXPECT_EQ(std::memcmp(storage, bytes.data(), 100), 0);
  ASSERT_EQ(buffer.Reserve(20000), 0);
  EXPECT_EQ(buffer.GetCapacity(), 20000u);
  EXPECT_EQ(buffer.GetData()[19999], 0);
}

// Pointers into every storage left by keepOld growths must stay readable
// until Reset, however many growths happened in between.
TEST(DynBuffer, EveryRetiredStorageLivesUntilReset) {
  CDynBuffer buffer;
  std::vector<uint8_t> bytes = Pattern(300000);
  std::vector<const uint8_t*> handedOut;
  // The running totals 1000, 21000, 71000, 171000 and 300000 each exceed the capacity at that
  // point, so every append moves to new storage.
  for (uint32_t n : {1000u, 20000u, 50000u, 100000u, 129000u}) {
    ASSERT_EQ(buffer.Append(bytes.data(), n, true), 0);
    handedOut.push_back(buffer.GetData());
  }
  ASSERT_GE(buffer.GetCapacity(), 300000u);
  for (const uint8_t* p : handedOut) EXPECT_EQ(std::memcmp(p, bytes.data(), 1000), 0);
  buffer.Reset();
  EXPECT_EQ(buffer.GetUsed(), 0u);
}

TEST(LinkedBuffer, CopiesStayUntilClear) {
  CLinkedBuffer linked;
  uint8_t byte = 9;
  EXPECT_EQ(linked.InsertBuffer(&byte, 0), nullptr);
  EXPECT_EQ(linked.InsertBuffer(nullptr, 4), nullptr);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::pair<uint8_t*, std::vector<uint8_t>>> copies;
    for (uint32_t n : {1u, 100u, 300000u, 5u, 70000u, 200000u, 3u}) {
      // The round is part of the seed, so bytes left from before Clear do not match.
      std::vector<uint8_t> source = Pattern(n, static_cast<uint8_t>(n + round));
      uint8_t* copy = linked.InsertBuffer(source.data(), n);
      ASSERT_NE(copy, nullptr);
      EXPECT_NE(copy, source.data());
      copies.emplace_back(copy, source);
    }
    // Compared after the last insertion, so a later insert that moved or overwrote an earlier copy
    // shows up.
    for (auto& [copy, source] : copies) EXPECT_EQ(std::memcmp(copy, source.data(), source.size()), 0);
    linked.Clear();
  }
}

TEST(ByteBuffer, SetNeverEnlarges) {
  uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i);
  struct Step {
    bool alloc;
    uint32_t len;
    int result;
    uint32_t size;
  };
  // One buffer takes these steps in order. The first Set allocates; after Set with 8 the limit is
  // 8, not the earlier 16, so 16 gives 6 until Alloc raises it.
  const Step steps[] = {{false, 16, 0, 16}, {false, 8, 0, 8}, {false, 16, 6, 8}, {true, 16, 0, 16}, {false, 32, 6, 16}};
  CByteBuffer buffer;
  for (const Step& s : steps) {
    if (s.alloc) {
      ASSERT_EQ(buffer.Alloc(s.len), 0);
    }
    EXPECT_EQ(buffer.Set(key, s.len), s.result) << s.len;
    EXPECT_EQ(buffer.GetSize(), s.size);
  }
  EXPECT_EQ(std::memcmp(buffer.GetData(), key, 16), 0);
  EXPECT_EQ(buffer.Set(nullptr, 4), 6);

  CByteBuffer copy(buffer);
  ASSERT_NE(copy.GetData(), buffer.GetData());
  EXPECT_EQ(copy.GetSize(), 16u);
  EXPECT_EQ(std::memcmp(copy.GetData(), key, 16), 0);
  CByteBuffer empty;
  copy = empty;
  EXPECT_EQ(copy.GetData(), nullptr);
  EXPECT_EQ(copy.GetSize(), 0u);
  // Self-assignment is tried on an empty and a filled buffer; freeing before copying would lose
  // the filled one's bytes.
  copy = copy;
  buffer = buffer;
  EXPECT_EQ(std::memcmp(buffer.GetData(), key, 16), 0);
}

}  // namespace
}  // namespace Quenor::Zolmar
