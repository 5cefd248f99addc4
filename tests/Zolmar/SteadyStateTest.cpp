// A channel runs for hours: once its buffers have grown, feeding data and
// fetching frames must not allocate per frame. Every plain form of new and
// delete is counted here, per thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "fixtures/QNAVSample.h"
#include "fixtures/AllocatorHook.h"
#include "fixtures/TestData.h"
#include "zolmar/zolmar.h"

namespace {
thread_local unsigned long g_nAllocations = 0;
}  // namespace

bool ZolmarTest::AllocationAllowed() {
  ++g_nAllocations;
  return true;
}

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
