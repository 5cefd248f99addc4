// A channel runs for hours: once its buffers have grown, feeding data and
// fetching frames must not allocate per frame. Every plain form of new and
// delete is counted here, per thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>

#include "fixtures/QNAVSample.h"
#include "fixtures/TestData.h"
#include "zolmar/zolmar.h"

namespace {
thread_local unsigned long g_nAllocations = 0;

void* Allocate(std::size_t size) {
  ++g_nAllocations;
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
// The replacements below hand malloc's memory to free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using ZolmarTest::QNAV::Bytes;

// Frames fetched, and allocations made, while the stream is fed once.
struct Pass {
  unsigned long frames = 0;
  unsigned long allocations = 0;
};

Pass FeedOnce(ZM_HANDLE handle, const Bytes& stream, size_t chunk) {
  Pass pass;
  unsigned long before = g_nAllocations;
  ZM_FrameInfo frame;
  for (size_t at = 0; at < stream.size(); at += chunk) {
    uint32_t len = static_cast<uint32_t>(std::min(chunk, stream.size() - at));
    ZM_ParseData(handle, stream.data() + at, len);
    while (ZM_GetOneFrame(handle, &frame) == 0) ++pass.frames;
  }
  pass.allocations = g_nAllocations - before;
  return pass;
}

TEST(SteadyStateTest, FeedingAndFetchingAllocateNothingOnceGrown) {
  std::ifstream in(ZolmarTest::DataPath(ZolmarTest::QNAV::kDemoSampleName), std::ios::binary);
  const Bytes stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(stream.empty());
  const size_t chunks[] = {188, 4096, 65536};
  for (size_t chunk : chunks) {
    ZM_HANDLE handle = ZM_CreateZolmarEx(8, 512000);
    ASSERT_NE(handle, 0);
    // The buffers and the queue grow to the largest tail and the largest
    // batch of frames one call has seen; the join of two passes brings new
    // ones once.
    FeedOnce(handle, stream, chunk);
    FeedOnce(handle, stream, chunk);
    Pass steady = FeedOnce(handle, stream, chunk);
    EXPECT_GE(steady.frames, 75u) << "chunk " << chunk;
    EXPECT_EQ(steady.allocations, 0u) << "chunk " << chunk;
    EXPECT_EQ(ZM_Destroy(handle), 0u);
  }
}

}  // namespace
