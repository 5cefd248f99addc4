// A frame the stream analyzer cannot queue. The plain forms of new and
// delete are replaced for this test program so that a chosen allocation
// throws.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "ErrorCode.h"
#include "Osmelt/Packet.h"
#include "ParserMethod/StreamAnalyzer.h"

namespace {

std::atomic<bool> g_bFailNext{false};

void* Allocate(std::size_t size) {
  if (g_bFailNext.exchange(false)) return nullptr;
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
