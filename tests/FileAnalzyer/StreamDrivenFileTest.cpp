/*
 * Runs sample recordings, four of video and one of audio, through the parser the factory makes for
 * each stream type number. The sink collects what the parse reports, and those records are then
 * checked against the index of the same parser object, so it has to outlive the parse.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FileHarness.h"
#include "FrameInfo.h"
#include "ParserMethod/ParserCreator.h"
#include "fixtures/TestData.h"

namespace Quenor::Zolmar {
namespace {

using ZolmarTest::QNAV::CCollectingSink;
using ZolmarTest::QNAV::ParsePath;
using ZolmarTest::QNAV::Reported;

struct FileCase {
  const char* sample;
  uint32_t streamType;
  // Expected of every frame in the sample, so a sample must hold one kind only.
  uint32_t frameType;
};

// A file that is the stream as a device wrote it: every frame the parse
// reports is in the index and comes back by index with the same bytes.
TEST(StreamDrivenFile, FramesComeBackByIndexAsReported) {
  const FileCase cases[] = {
      {"judge/h264.264", 22, FRAME_TYPE_VIDEO}, {"judge/h265.265", 23, FRAME_TYPE_VIDEO},
      {"judge/mpeg4.m4v", 21, FRAME_TYPE_VIDEO}, {"judge/mpeg2.m2v", 25, FRAME_TYPE_VIDEO},
      {"judge/pcm.wav", 17, FRAME_TYPE_AUDIO},
  };
  for (const FileCase& c : cases) {
    std::unique_ptr<IFileAnalzyer> parser(CParserCreator::CreateFileAnalzyer(c.streamType));
    ASSERT_NE(parser, nullptr) << c.sample;
    CCollectingSink sink;
    ASSERT_EQ(ParsePath(*parser, ZolmarTest::DataPath(c.sample), sink), 0) << c.sample;
    // Without at least four frames the read-back loop below could pass having checked little or
    // nothing.
    ASSERT_GT(sink.frames.size(), 3u) << c.sample;
    EXPECT_EQ(sink.summaries.size(), 1u) << c.sample;
    uint32_t count = 0;
    ASSERT_EQ(parser->GetIndexCount(0xFFFFFFFFu, &count), 0);
    EXPECT_EQ(count, sink.frames.size()) << c.sample;
    for (const Reported& reported : sink.frames) {
      EXPECT_EQ(+reported.info.frametype, c.frameType) << c.sample;
      // The lookup works on a copy, so the sink's record stays as reported.
      IndexInfo index = reported.index;
      FrameInfo frame{};
      ASSERT_EQ(parser->GetFrameByIndex(&index, &frame, nullptr), 0) << c.sample;
      ASSERT_EQ(+frame.framedatalen, reported.frame.size()) << c.sample;
      // Built from pointer and length, the strings compare zero bytes too.
      EXPECT_EQ(std::string(frame.framedata, frame.framedata + frame.framedatalen),
                std::string(reported.frame.begin(), reported.frame.end()))
          << c.sample;
      // Comparing strings also covers the body's length, which has no check of its own.
      EXPECT_EQ(std::string(frame.framebody, frame.framebody + frame.framebodylen),
                std::string(reported.body.begin(), reported.body.end()))
          << c.sample;
    }
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
