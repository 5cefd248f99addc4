// Allocation failures of the input buffers. The non-throwing operator new is
// replaced for this test program so that a chosen allocation fails.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "DynBuffer.h"
#include "LogicData.h"

namespace {

// Number of non-throwing allocations still allowed to succeed; -1: all.
std::atomic<int> g_nAllowed{-1};

class CFailAfter {
 public:
  explicit CFailAfter(int allowed) { g_nAllowed = allowed; }
  ~CFailAfter() { g_nAllowed = -1; }
};

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  int allowed = g_nAllowed.load();
  while (allowed >= 0) {
    if (allowed == 0) return nullptr;
    if (g_nAllowed.compare_exchange_weak(allowed, allowed - 1)) break;
  }
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

namespace Quenor::Zolmar {
namespace {

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
  return bytes;
}

TEST(OutOfMemory, InputDataWithoutABufferReportsAndTakesNothing) {
  CLogicData data;
  uint8_t byte = 1;
  {
    CFailAfter fail(0);  // the buffer object itself
    EXPECT_EQ(data.InputData(&byte, 1), 13);
  }
  EXPECT_EQ(data.GetSize(), 0u);
  {
    CFailAfter fail(1);  // the buffer, then its first storage
    EXPECT_EQ(data.InputData(&byte, 1), -1);
  }
  EXPECT_EQ(data.GetSize(), 0u);
  ASSERT_EQ(data.InputData(&byte, 1), 0);  // initialisation is tried again
  EXPECT_EQ(data.GetSize(), 1u);
}

TEST(OutOfMemory, FailedGrowthKeepsTheBytesHeld) {
  CDynBuffer buffer;
  std::vector<uint8_t> bytes = Pattern(40000);
  ASSERT_EQ(buffer.Append(bytes.data(), 20000, false), 0);
  uint32_t capacity = buffer.GetCapacity();
  for (bool keepOld : {false, true}) {
    CFailAfter fail(0);
    EXPECT_EQ(buffer.Append(bytes.data() + 20000, 20000, keepOld), 13);
    EXPECT_EQ(buffer.GetCapacity(), capacity);
    ASSERT_EQ(buffer.GetUsed(), 20000u);
    EXPECT_EQ(std::memcmp(buffer.GetData(), bytes.data(), 20000), 0);
  }
  CDynBuffer empty;
  {
    CFailAfter fail(0);
    EXPECT_EQ(empty.Reserve(100), 13);
  }
  EXPECT_TRUE(empty.IsNull());
  EXPECT_EQ(empty.Append(bytes.data(), 10, false), 0);
}

// Consume and a read across the seam that cannot get memory fail without
// changing what the cycle sees or what the next one starts with.
TEST(OutOfMemory, ConsumeAndSeamReadFailCleanly) {
  std::vector<uint8_t> first = Pattern(20000);
  std::vector<uint8_t> block = Pattern(100000);
  CLogicData data;
  ASSERT_EQ(data.InputData(first.data(), 20000), 0);
  ASSERT_EQ(data.Consume(4000), 0);  // 16000 kept
  ASSERT_EQ(data.InputData(block.data(), 100000), 0);
  {
    CFailAfter fail(0);
    EXPECT_EQ(data.GetData(100, 60000), nullptr);
    EXPECT_EQ(data.Consume(10), 13);
  }
  EXPECT_EQ(data.GetSize(), 116000u);
  EXPECT_EQ(data.GetByte(15999), first[19999]);
  EXPECT_EQ(data.GetByte(16000), block[0]);
  const uint8_t* p = data.GetData(100, 60000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, first.data() + 4100, 15900), 0);
  EXPECT_EQ(std::memcmp(p + 15900, block.data(), 44100), 0);
  ASSERT_EQ(data.Consume(115000), 0);
  uint8_t next = 0;
  ASSERT_EQ(data.InputData(&next, 1), 0);
  ASSERT_EQ(data.GetSize(), 1001u);
  EXPECT_EQ(data.GetByte(0), block[99000]);
}

}  // namespace
}  // namespace Quenor::Zolmar
