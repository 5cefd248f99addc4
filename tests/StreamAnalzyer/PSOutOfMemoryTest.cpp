// A picture the program-stream parser cannot copy for the host. The
// non-throwing array new is replaced for this test program so that an
// allocation of one chosen size fails.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "FrameInfo.h"
#include "LogicData.h"
#include "Osmelt/Packet.h"
#include "StreamAnalzyer/MPEG-2/PSStream.h"
#include "fixtures/PSBuilder.h"
#include "fixtures/StreamFeeder.h"

namespace {

// The size of the non-throwing array allocations that fail; none by default.
std::atomic<size_t> g_nFailingSize{SIZE_MAX};

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (size == g_nFailingSize.load()) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

using namespace Quenor::Zolmar;
using ZolmarTest::PSBytes;

// The H.264 units of a picture too large to share the copies' common storage,
// and of a small one after it.
std::vector<PSBytes> Pictures() {
  PSBytes large = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x0A, 0xDA, 0x0F, 0x88, 0x8C, 0x04, 0x40,
                   0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80, 0, 0, 0, 1, 0x65, 0x88, 0x84};
  large.resize(300007, 0x5A);
  const PSBytes small = {0, 0, 0, 1, 0x41, 0x9A, 0x10, 0x10, 0x22, 0x33, 0x44};
  return {large, small};
}

// The picture goes out as a notice: status 13, nothing to point at, while
// the pictures around it come out whole.
TEST(PSOutOfMemory, APictureThatCannotBeCopiedPointsAtNothing) {
  const std::vector<PSBytes> pictures = Pictures();
  const PSBytes stream = ZolmarTest::ProgramStreamOf(pictures, 0x1B, 2000);
  g_nFailingSize = pictures[0].size();
  const ZolmarTest::FeedResult fed =
      ZolmarTest::FeedStream([] { return std::unique_ptr<IStreamAnalzyer>(new CPSStream()); }, stream, 0, true);
  g_nFailingSize = SIZE_MAX;
  ASSERT_EQ(fed.frames.size(), 2u);
  const FrameInfo failed = fed.frames[0].info;
  EXPECT_EQ(+failed.valid, PARSE_STATUS_NO_MEMORY);
  EXPECT_TRUE(failed.framebody == nullptr);
  EXPECT_TRUE(failed.framedata == nullptr);
  EXPECT_EQ(+failed.framebodylen, 0u);
  EXPECT_EQ(+failed.framedatalen, 0u);
  EXPECT_EQ(+fed.frames[1].info.valid, PARSE_STATUS_OK);
  EXPECT_EQ(fed.frames[1].body, pictures[1]);
}

// Packet input: a frame whose packet list cannot be made goes out the same
// way, with no packets and no length.
TEST(PSOutOfMemory, AFrameWithoutItsPacketListPointsAtNothing) {
  PSBytes stream = ZolmarTest::PackHeader();
  ZolmarTest::Append(stream, ZolmarTest::StreamMap({{0x90, 0xC0, {}}}));
  for (uint8_t i = 0; i < 2; ++i) {
    ZolmarTest::PesSpec audio;
    audio.streamId = 0xC0;
    audio.payload.assign(32, i);
    audio.pts = 3600 * (i + 1);
    ZolmarTest::Append(stream, ZolmarTest::PackHeader());
    ZolmarTest::Append(stream, ZolmarTest::Pes(audio));
  }
  ZolmarTest::Append(stream, ZolmarTest::PackHeader());
  struct CSink : IFrameCallBack {
    int OnFrame(FrameInfo* f, FrameExtInfo*) override {
      frames.push_back(*f);
      delete[] f->packetlist;
      return 0;
    }
    std::vector<FrameInfo> frames;
  } sink;
  CPSStream parser;
  CLogicData input;
  Quenor::Memory::CPacket packet(static_cast<uint32_t>(stream.size()));
  packet.putBuffer(stream.data(), static_cast<uint32_t>(stream.size()));
  ASSERT_EQ(input.InputPacket(packet), 0);
  // A list of one packet, with the element count the array keeps in front.
  g_nFailingSize = sizeof(Quenor::Memory::CPacket) + sizeof(size_t);
  EXPECT_EQ(parser.ParseData(&input, &sink), 0);
  g_nFailingSize = SIZE_MAX;
  ASSERT_EQ(sink.frames.size(), 2u);
  for (const FrameInfo& f : sink.frames) {
    EXPECT_EQ(+f.frametype, FRAME_TYPE_AUDIO);
    EXPECT_EQ(+f.valid, PARSE_STATUS_NO_MEMORY);
    EXPECT_TRUE(f.packetlist == nullptr);
    EXPECT_EQ(+f.packetcount, 0u);
    EXPECT_EQ(+f.framebodylen, 0u);
  }
}

}  // namespace
