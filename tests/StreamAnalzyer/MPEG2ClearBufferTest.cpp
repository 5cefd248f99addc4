// Clearing the stream analyzer's input in the middle of a program or
// transport stream: the parser forgets where it stood and what it was
// gathering, so the stream fed again from its start gives exactly the frames
// it gives a fresh analyzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FrameInfo.h"
#include "ParserMethod/StreamAnalyzer.h"
#include "fixtures/PSBuilder.h"
#include "fixtures/StreamFeeder.h"

namespace {

using namespace Quenor::Zolmar;
using Bytes = std::vector<uint8_t>;

struct Frame {
  uint32_t type;
  uint32_t timestamp;
  Bytes body;
  bool operator==(const Frame&) const = default;
};

void Fetch(CStreamAnalyzer& analyzer, std::vector<Frame>* frames) {
  FrameInfo f{};
  FrameExtInfo e{};
  while (analyzer.GetOneFrame(&f, &e) == 0) {
    frames->push_back({f.frametype, f.timestamp, Bytes(f.framebody, f.framebody + f.framebodylen)});
    delete[] f.packetlist;
  }
}

std::vector<Frame> Feed(CStreamAnalyzer& analyzer, const Bytes& stream) {
  std::vector<Frame> frames;
  for (size_t at = 0; at < stream.size(); at += 4096) {
    const size_t n = std::min<size_t>(4096, stream.size() - at);
    EXPECT_EQ(analyzer.ParseData(stream.data() + at, static_cast<uint32_t>(n)), 0);
    Fetch(analyzer, &frames);
  }
  analyzer.FlushBuffer();
  Fetch(analyzer, &frames);
  return frames;
}

struct ClearCase {
  const char* name;
  uint32_t streamType;
  Bytes (*stream)();
  size_t cut;  // bytes fed before the clear
};

// The muxer wrote no stream map: one says which ids carry what.
Bytes ProgramStream() {
  return ZolmarTest::InsertAfterFirstPackHeader(ZolmarTest::ReadDataFile("ps/h264_mp2.mpg"),
                                                ZolmarTest::StreamMap({{0x1B, 0xE2, {}}, {0x04, 0xC0, {}}}));
}

Bytes TransportStream() { return ZolmarTest::ReadDataFile("ts/h264_aac.ts"); }

class MPEG2ClearBuffer : public ::testing::TestWithParam<ClearCase> {};

TEST_P(MPEG2ClearBuffer, TheStreamFedAgainGivesTheFramesOfAFreshStart) {
  const ClearCase c = GetParam();
  const Bytes stream = c.stream();
  ASSERT_GT(stream.size(), c.cut);
  CStreamAnalyzer fresh(512000);
  ASSERT_EQ(fresh.SetStreamType(c.streamType), 0);
  const std::vector<Frame> expected = Feed(fresh, stream);
  ASSERT_GT(std::count_if(expected.begin(), expected.end(), [](const Frame& f) { return f.type == FRAME_TYPE_VIDEO; }),
            1);
  CStreamAnalyzer analyzer(512000);
  ASSERT_EQ(analyzer.SetStreamType(c.streamType), 0);
  ASSERT_EQ(analyzer.ParseData(stream.data(), static_cast<uint32_t>(c.cut)), 0);
  EXPECT_EQ(analyzer.ClearBuffer(), 0);
  const std::vector<Frame> got = Feed(analyzer, stream);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Streams, MPEG2ClearBuffer,
                         ::testing::Values(ClearCase{"ProgramStream", STREAM_TYPE_PS, &ProgramStream, 20011},
                                           ClearCase{"TransportStream", STREAM_TYPE_TS, &TransportStream, 188 * 40 + 77}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
