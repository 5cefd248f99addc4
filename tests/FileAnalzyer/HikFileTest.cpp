/*
 * Builds a recording in memory, parses it once as a file and once as a stream, and holds the two
 * results against each other. The builder's packet list is the third witness: it gives the
 * expected number of frames and the offset of each. Read-back by index is checked last, against
 * the same bytes, and needs the parser and sink of the file parse.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AudioFileHarness.h"
#include "FileHarness.h"
#include "FrameInfo.h"
#include "ParserMethod/ParserCreator.h"
#include "fixtures/HikBuilder.h"
#include "fixtures/StreamFeeder.h"

namespace Quenor::Zolmar {
namespace {

// A private-format recording: every packet is indexed with the record the
// stream parser gives it and comes back by index with the file's bytes.
TEST(HikPrivateFile, FramesAreIndexedAndReadBackAsStreamed) {
  const std::vector<ZolmarTest::Vendor::Picture> pictures =
      ZolmarTest::Vendor::SamplePictures("h264/base_1920x1080_bframes.h264");
  ZolmarTest::Hik::Group video;
  video.resolution = 4099;
  const ZolmarTest::Hik::Built built = ZolmarTest::Hik::PrivateStream(
      ZolmarTest::Hik::ImkhHeader(1, 1, 28945, 1, 16, 8000, 64000), pictures, video);
  ZolmarTest::CScratchFile file(built.stream);
  ASSERT_TRUE(file.Written());
  std::unique_ptr<IFileAnalzyer> parser(CParserCreator::CreateFileAnalzyer(STREAM_TYPE_HIKPRIV));
  ASSERT_NE(parser, nullptr);
  ZolmarTest::QNAV::CCollectingSink sink;
  EXPECT_EQ(ZolmarTest::QNAV::ParsePath(*parser, file.Path(), sink), 0);

  // A factory rather than a parser, so that the stream side starts with a fresh one that shares no
  // state with the file parser.
  auto make = [] { return std::unique_ptr<IStreamAnalzyer>(CParserCreator::CreateStreamAnalzyer(STREAM_TYPE_HIKPRIV)); };
  const ZolmarTest::FeedResult streamed = ZolmarTest::FeedStream(make, built.stream, 0);
  // Both sizes must match before the loop, which uses one index for the file's frames, the
  // stream's frames and the packets.
  ASSERT_EQ(sink.frames.size(), built.packets.size());
  ASSERT_EQ(streamed.frames.size(), built.packets.size());
  for (size_t i = 0; i < sink.frames.size(); ++i) {
    EXPECT_EQ(ZolmarTest::QNAV::DiffFields(sink.frames[i].info, streamed.frames[i].info), "") << i;
    EXPECT_EQ(sink.frames[i].body, streamed.frames[i].body) << i;
    EXPECT_EQ(sink.frames[i].index.fileoffset, built.packets[i].offset) << i;
  }
  EXPECT_EQ(ZolmarTest::CheckReadBack(*parser, sink, built.stream), "");
  ASSERT_EQ(sink.summaries.size(), 1u);
  // The unary plus hands the macro a plain value instead of a reference to the record's field.
  EXPECT_EQ(+sink.summaries[0].framecount, built.packets.size());
}

}  // namespace
}  // namespace Quenor::Zolmar
