// The raw and WAV stream types reach their parsers through the factory, and
// the judge's samples come out of the stream analyzer frame by frame.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ESParse/EsSamples.h"
#include "FrameInfo.h"
#include "ParserMethod/ParserCreator.h"
#include "ParserMethod/StreamAnalyzer.h"

using namespace Quenor::Zolmar;
using namespace ZolmarTest;

namespace {

TEST(RawStreamFactory, CreatesTheParserOfEachRawType) {
  // Type 1 is the only one here answered by a parser of another number, 21; the others report the
  // type they were asked for.
  const struct {
    uint32_t type;
    uint32_t parserType;  // what the parser reports
  } cases[] = {{1, 21}, {17, 17}, {21, 21}, {22, 22}, {23, 23}, {25, 25}, {26, 26}, {32, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    std::unique_ptr<IStreamAnalzyer> parser(CParserCreator::CreateStreamAnalzyer(c.type));
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(parser->GetStreamType(), c.parserType);
    EXPECT_EQ(parser->Init(), 0);
  }
}

TEST(RawStreamFactory, JudgedSamplesComeOutFrameByFrame) {
  const struct {
    const char* sample;
    uint32_t streamType;
    uint32_t frames;
  } cases[] = {
      {"judge/h264.264", 22, 25}, {"judge/h265.265", 23, 25}, {"judge/mpeg2.m2v", 25, 25},
      {"judge/mpeg4.m4v", 21, 25}, {"judge/pcm.wav", 17, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    const std::vector<uint8_t> stream = ReadSample(c.sample);
    CStreamAnalyzer analyzer(512000);
    // No stream type is set, so the analyzer has to judge it from the bytes fed below.
    ASSERT_EQ(analyzer.Init(), 0);
    uint32_t frames = 0;
    auto drain = [&] {
      FrameInfo frame{};
      FrameExtInfo ext{};
      while (analyzer.GetOneFrame(&frame, &ext) == 0) {
        EXPECT_EQ(+frame.streamtype, c.streamType);
        ++frames;
      }
    };
    // Drained after each piece, because the next ParseData drops frames nobody fetched. A sample
    // of 2500 bytes would go in as 1000, 1000 and 500.
    for (size_t at = 0; at < stream.size(); at += 1000) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(1000, stream.size() - at));
      analyzer.ParseData(stream.data() + at, n);
      drain();
    }
    // The flush can hand out a frame that was still waiting for its end, so the count is complete
    // only after one more drain.
    analyzer.FlushBuffer();
    drain();
    EXPECT_EQ(frames, c.frames);
  }
}

}  // namespace
