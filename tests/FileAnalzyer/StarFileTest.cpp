// Star recordings in file mode: every frame, whatever format it carries,
// comes back by index as the parse reported it.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AudioFileHarness.h"
#include "ErrorCode.h"
#include "FileHarness.h"
#include "FrameInfo.h"
#include "ParserMethod/ParserCreator.h"
#include "fixtures/StarBuilder.h"
#include "fixtures/StreamFeeder.h"

namespace Quenor::Zolmar {
namespace {

using ZolmarTest::Star::Block;
using ZolmarTest::Vendor::Picture;
namespace Star = ZolmarTest::Star;

// A block per embedded format, with audio between, and a Hik frame whose
// packet announces more than the frame holds.
Star::Built MixedRecording() {
  const std::vector<Picture> pictures = ZolmarTest::Vendor::SamplePictures("h264/base_1920x1080_bframes.h264");
  std::vector<Block> blocks = Star::MixedBlocks(pictures);
  Star::Bytes damaged = Star::HikPrivateFrame(pictures[1]);
  damaged[48 + 17] = static_cast<uint8_t>(damaged[48 + 17] + 0x10);
  blocks.push_back(Block{0, {Star::VideoEntry(pictures[1], "HKH4", 400, damaged)}, {}});
  return Star::Container(blocks);
}

TEST(StarFile, EveryFrameComesBackByIndexAsReported) {
  const Star::Built built = MixedRecording();
  ZolmarTest::CScratchFile file(built.stream);
  ASSERT_TRUE(file.Written());
  std::unique_ptr<IFileAnalzyer> parser(CParserCreator::CreateFileAnalzyer(STREAM_TYPE_STAR));
  ASSERT_NE(parser, nullptr);
  ZolmarTest::QNAV::CCollectingSink sink;
  EXPECT_EQ(ZolmarTest::QNAV::ParsePath(*parser, file.Path(), sink), 0);

  auto make = [] { return std::unique_ptr<IStreamAnalzyer>(CParserCreator::CreateStreamAnalzyer(STREAM_TYPE_STAR)); };
  const ZolmarTest::FeedResult streamed = ZolmarTest::FeedStream(make, built.stream, 0);
  ASSERT_EQ(sink.frames.size(), built.frames.size());
  ASSERT_EQ(streamed.frames.size(), built.frames.size());
  for (size_t i = 0; i < sink.frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ZolmarTest::QNAV::DiffFields(sink.frames[i].info, streamed.frames[i].info), "");
    EXPECT_EQ(sink.frames[i].body, streamed.frames[i].body);
    EXPECT_EQ(sink.frames[i].index.fileoffset, static_cast<int64_t>(built.frames[i].offset));
  }
  EXPECT_EQ(ZolmarTest::CheckReadBack(*parser, sink, built.stream), "");
  std::set<uint32_t> routes;
  for (const auto& r : sink.frames) routes.insert(r.info.streamtype);
  EXPECT_EQ(routes, (std::set<uint32_t>{STREAM_TYPE_QNAV, STREAM_TYPE_HIKPRIV, STREAM_TYPE_HIKPS, STREAM_TYPE_STAR,
                                        STREAM_TYPE_LIYUAN}));
  // The damaged Hik frame keeps the whole frame as its body.
  const ZolmarTest::QNAV::Reported& damaged = sink.frames.back();
  EXPECT_EQ(damaged.body, damaged.frame);

  // The vendor's H.264 layout comes back as H.264 whatever the parse said.
  for (size_t i = 0; i < sink.frames.size(); ++i) {
    if (sink.frames[i].info.streamtype != STREAM_TYPE_LIYUAN) continue;
    IndexInfo index{};
    index.fileindex = static_cast<int64_t>(i);
    FrameInfo frame{};
    ASSERT_EQ(parser->GetFrameByIndex(&index, &frame, nullptr), 0);
    EXPECT_EQ(+frame.encodetype, ENCODE_TYPE_H264) << i;
  }

  // Nothing is counted: the summary holds only the file's length.
  ASSERT_EQ(sink.summaries.size(), 1u);
  EXPECT_EQ(sink.summaries[0].filelength, built.stream.size());
  EXPECT_EQ(sink.summaries[0].framecount, 0u);
  EXPECT_EQ(sink.summaries[0].videocount, 0u);

  IndexInfo beyond{};
  beyond.fileindex = static_cast<int64_t>(sink.frames.size());
  FrameInfo frame{};
  EXPECT_EQ(parser->GetFrameByIndex(&beyond, &frame, nullptr), ZM_ERR_OUT_OF_RANGE);
}

}  // namespace
}  // namespace Quenor::Zolmar
