// A frame the stream analyzer cannot queue. The plain forms of new and
// delete are replaced for this test program so that a chosen allocation
// throws.
#include <gtest/gtest.h>

#include <atomic>

#include "ErrorCode.h"
#include "Osmelt/Packet.h"
#include "ParserMethod/StreamAnalyzer.h"
#include "fixtures/AllocatorHook.h"

namespace {
std::atomic<bool> g_bFailNext{false};
}  // namespace

bool ZolmarTest::AllocationAllowed() { return !g_bFailNext.exchange(false); }

namespace Quenor::Zolmar {
namespace {

// The frame's packet list came with it: when the queue cannot take the
// frame, the list goes too (the sanitizer run sees a leak otherwise).
TEST(StreamAnalyzerOutOfMemory, AFrameThatCannotBeQueuedTakesItsPacketListWithIt) {
  CStreamAnalyzer analyzer(512000);
  FrameInfo frame{};
  frame.frametype = FRAME_TYPE_VIDEO;
  frame.packetlist = new Memory::CPacket[2];
  frame.packetcount = 2;
  g_bFailNext = true;
  EXPECT_EQ(analyzer.OnFrame(&frame, nullptr), static_cast<int>(ZM_ERR_OUT_OF_MEMORY));
  g_bFailNext = false;
  EXPECT_TRUE(frame.packetlist == nullptr);
}

}  // namespace
}  // namespace Quenor::Zolmar
