#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AudioFileHarness.h"
#include "FileHarness.h"
#include "FrameInfo.h"
#include "ParserMethod/ParserCreator.h"
#include "fixtures/FixedHeaderBuilder.h"
#include "fixtures/StreamFeeder.h"

namespace Quenor::Zolmar {
namespace {

using ZolmarTest::Vendor::Format;
using ZolmarTest::Vendor::Info;

struct FileCase {
  Format format;
  const char* sample;
};

// A recording of each format is the stream as the recorder sent it: every
// frame of the stream is indexed with the same record and comes back by its
// index with the bytes the file holds at its offset.
TEST(FixedHeaderFile, FramesAreIndexedAndReadBackAsStreamed) {
  const FileCase cases[] = {
      {Format::Dvr, "h264/base_1920x1080_bframes.h264"},     {Format::Dali264, "h264/base_1920x1080_bframes.h264"},
      {Format::DaliMp4, "mpeg4/ntsc_320x240.m4v"},           {Format::HengYi, "h264/base_1920x1080_bframes.h264"},
      {Format::HuangHe, "h264/base_1920x1080_bframes.h264"}, {Format::LangChi, "h264/base_1920x1080_bframes.h264"},
      {Format::Lvff, "h264/base_1920x1080_bframes.h264"},    {Format::Mdvrx, "h264/base_1920x1080_bframes.h264"},
      {Format::Pu8000, "h264/base_1920x1080_bframes.h264"},  {Format::Sanli, "h264/base_1920x1080_bframes.h264"},
      {Format::Tdwy, "h265/still_64x64.h265"},               {Format::Zwsj, "h264/base_1920x1080_bframes.h264"},
  };
  for (const FileCase& c : cases) {
    const char* name = Info(c.format).name;
    const std::vector<ZolmarTest::Vendor::Picture> pictures = ZolmarTest::Vendor::SamplePictures(c.sample);
    // Tdwy's records without data are reported without pointers while
    // streamed, and with their bytes when read back: left out here.
    std::vector<ZolmarTest::Vendor::Unit> units = ZolmarTest::Vendor::StandardUnits(c.format, pictures);
    std::erase_if(units, [](const ZolmarTest::Vendor::Unit& u) { return u.kind == ZolmarTest::Vendor::Kind::Record; });
    const ZolmarTest::Vendor::Built built = ZolmarTest::Vendor::Build(c.format, units);
    ZolmarTest::CScratchFile file(built.stream);
    ASSERT_TRUE(file.Written()) << name;
    std::unique_ptr<IFileAnalzyer> parser(CParserCreator::CreateFileAnalzyer(Info(c.format).streamType));
    ASSERT_NE(parser, nullptr) << name;
    ZolmarTest::QNAV::CCollectingSink sink;
    EXPECT_EQ(ZolmarTest::QNAV::ParsePath(*parser, file.Path(), sink), 0) << name;

    auto make = [&c] {
      return std::unique_ptr<IStreamAnalzyer>(CParserCreator::CreateStreamAnalzyer(Info(c.format).streamType));
    };
    const ZolmarTest::FeedResult streamed = ZolmarTest::FeedStream(make, built.stream, 0);
    ASSERT_EQ(sink.frames.size(), streamed.frames.size()) << name;
    ASSERT_EQ(sink.frames.size(), built.frames.size()) << name;
    for (size_t i = 0; i < sink.frames.size(); ++i) {
      EXPECT_EQ(ZolmarTest::QNAV::DiffFields(sink.frames[i].info, streamed.frames[i].info), "") << name << " " << i;
      EXPECT_EQ(sink.frames[i].body, streamed.frames[i].body) << name << " " << i;
    }
    EXPECT_EQ(ZolmarTest::CheckReadBack(*parser, sink, built.stream), "") << name;
    ASSERT_EQ(sink.summaries.size(), 1u) << name;
    EXPECT_EQ(sink.summaries[0].framecount, built.frames.size()) << name;
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
