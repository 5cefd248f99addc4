// Raw elementary streams given as packets. The raw parsers read frame bytes
// in place, which packet input does not give them: they report each frame
// by its length alone (what the elementary-stream parser would read from
// its bytes stays unknown), the same frames as for the stream given as
// bytes, and hold nothing behind them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FrameInfo.h"
#include "Osmelt/Packet.h"
#include "ParserMethod/StreamAnalyzer.h"
#include "fixtures/StreamFeeder.h"

namespace Quenor::Zolmar {
namespace {

struct Seen {
  uint32_t length;
  bool hasBytes;
};

std::vector<Seen> Feed(uint32_t type, const std::vector<uint8_t>& stream, bool packets) {
  CStreamAnalyzer analyzer(512000);
  analyzer.SetStreamType(type);
  std::vector<Seen> seen;
  for (size_t at = 0; at < stream.size(); at += 65536) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(65536, stream.size() - at));
    if (packets) {
      Memory::CPacket packet(n);
      packet.putBuffer(stream.data() + at, n);
      analyzer.ParsePacket(packet);
    } else {
      analyzer.ParseData(stream.data() + at, n);
    }
    FrameInfo frame{};
    FrameExtInfo ext{};
    while (analyzer.GetOneFrame(&frame, &ext) == 0) {
      if (frame.frametype == FRAME_TYPE_VIDEO) seen.push_back({frame.framedatalen, frame.framedata != nullptr});
      delete[] frame.packetlist;
      frame = FrameInfo{};
    }
  }
  return seen;
}

TEST(RawPacketInput, SameFramesWithoutBytes) {
  const struct {
    uint32_t type;
    const char* sample;
  } cases[] = {
      {STREAM_TYPE_MPEG2, "mpeg2/interlaced_720x576.m2v"},
      {STREAM_TYPE_MPEG4, "mpeg4/bframes_352x288.m4v"},
      {STREAM_TYPE_H264, "h264/base_1920x1080_bframes.h264"},
      {STREAM_TYPE_H265, "h265/opengop_320x240.h265"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> sample = ZolmarTest::ReadDataFile(c.sample);
    ASSERT_FALSE(sample.empty()) << c.sample;
    std::vector<uint8_t> stream;
    for (int i = 0; i < 8; ++i) stream.insert(stream.end(), sample.begin(), sample.end());
    const std::vector<Seen> bytes = Feed(c.type, stream, false);
    const std::vector<Seen> packets = Feed(c.type, stream, true);
    ASSERT_GT(bytes.size(), 8u) << c.sample;
    ASSERT_EQ(packets.size(), bytes.size()) << c.sample;
    for (size_t i = 0; i < bytes.size(); ++i) {
      EXPECT_EQ(packets[i].length, bytes[i].length) << c.sample << " frame " << i;
      EXPECT_FALSE(packets[i].hasBytes) << c.sample << " frame " << i;
    }
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
