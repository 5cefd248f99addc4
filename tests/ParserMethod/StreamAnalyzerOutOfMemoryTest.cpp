// A frame the stream analyzer cannot queue, input it cannot keep. The plain
// forms of new and delete are replaced for this test program so that a
// chosen allocation, or every allocation for a while, fails.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ErrorCode.h"
#include "Osmelt/Packet.h"
#include "ParserMethod/StreamAnalyzer.h"
#include "fixtures/AllocatorHook.h"
#include "fixtures/QNAVBuilder.h"

namespace {
std::atomic<bool> g_bFailNext{false};
std::atomic<bool> g_bFailAll{false};
}  // namespace

bool ZolmarTest::AllocationAllowed() { return !g_bFailNext.exchange(false) && !g_bFailAll; }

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

// The parser waits for the rest of a long frame without looking at it
// again; when the bytes it kept cannot be kept, the next input begins with
// new bytes, and the wait must not hold back their far shorter frames.
TEST(StreamAnalyzerOutOfMemory, AWaitWhoseBytesCouldNotBeKeptHoldsNothingBack) {
  ZolmarTest::QNAV::Frame longFrame;
  longFrame.type = ZolmarTest::QNAV::kVideoI;
  longFrame.payload = ZolmarTest::QNAV::Bytes(30000, 1);
  const ZolmarTest::QNAV::Bytes dropped = longFrame.Build();
  ZolmarTest::QNAV::Bytes next;
  for (uint32_t seq = 7; seq < 10; ++seq) {
    ZolmarTest::QNAV::Frame f;
    f.type = seq == 7 ? ZolmarTest::QNAV::kVideoI : ZolmarTest::QNAV::kVideoP;
    f.seq = seq;
    f.payload = ZolmarTest::QNAV::Bytes(32, 2);
    ZolmarTest::QNAV::Append(next, f.Build());
  }
  CStreamAnalyzer analyzer(512000);
  ASSERT_EQ(analyzer.SetStreamType(STREAM_TYPE_QNAV), 0);
  ASSERT_EQ(analyzer.ParseData(dropped.data(), 5000), 0);
  // The kept 5000 bytes and these no longer fit the first storage.
  g_bFailAll = true;
  EXPECT_EQ(analyzer.ParseData(dropped.data() + 5000, 15000), static_cast<int>(ZM_ERR_OUT_OF_MEMORY));
  g_bFailAll = false;
  uint8_t* rest = nullptr;
  uint32_t restLength = 1;
  EXPECT_EQ(analyzer.GetRemainData(&rest, &restLength), 0);
  EXPECT_EQ(restLength, 0u) << "nothing was kept";
  ASSERT_EQ(analyzer.ParseData(next.data(), static_cast<uint32_t>(next.size())), 0);
  EXPECT_EQ(analyzer.FlushBuffer(), 0);
  std::vector<uint32_t> seen;
  FrameInfo frame{};
  FrameExtInfo ext{};
  while (analyzer.GetOneFrame(&frame, &ext) == 0) seen.push_back(frame.frameseq);
  EXPECT_EQ(seen, (std::vector<uint32_t>{7, 8, 9}));
}

}  // namespace
}  // namespace Quenor::Zolmar
