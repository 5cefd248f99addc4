// Kaer recordings in file mode: frames by index come back as the parse
// reported them, rebuilt from the file's packets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "FileHarness.h"
#include "FrameInfo.h"
#include "ParserMethod/ParserCreator.h"
#include "fixtures/TestData.h"
#include "fixtures/VendorPacketStreams.h"

namespace Quenor::Zolmar {
namespace {

using ZolmarTest::QNAV::CCollectingSink;
using ZolmarTest::QNAV::ParsePath;
using ZolmarTest::QNAV::Reported;
namespace Vendor = ZolmarTest::VendorPackets;

class KaerFile : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = ZolmarTest::MakeScratchDir("kaer");
    m_path = m_dir + "/stream.kaer";
    m_pictures = Vendor::SamplePictures("h264/still_176x144");
    Write(Vendor::KaerStream(m_pictures, Vendor::AudioBlocks("g711/sine_8k.alaw", 160)));
    m_parser.reset(CParserCreator::CreateFileAnalzyer(STREAM_TYPE_KAER));
    ASSERT_NE(m_parser, nullptr);
    ASSERT_EQ(ParsePath(*m_parser, m_path, m_sink), 0);
  }
  void TearDown() override {
    // The parser keeps the file open for reads by index, and Windows
    // removes no open file.
    m_parser.reset();
    std::filesystem::remove_all(m_dir);
  }

  void Write(const Vendor::Bytes& bytes) {
    std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::string m_dir;
  std::string m_path;
  std::vector<Vendor::Picture> m_pictures;
  std::unique_ptr<IFileAnalzyer> m_parser;
  CCollectingSink m_sink;
};

TEST_F(KaerFile, FramesComeBackByIndexAsReported) {
  // Every picture and its audio frame; the last frame is ended by the end
  // of the file.
  ASSERT_EQ(m_sink.frames.size(), 2 * m_pictures.size());
  for (size_t i = 0; i < m_sink.frames.size(); ++i) {
    const Reported& reported = m_sink.frames[i];
    SCOPED_TRACE("frame " + std::to_string(i));
    if (i % 2 == 0) {
      EXPECT_EQ(reported.body, m_pictures[i / 2].units);
    }
    IndexInfo index = reported.index;
    FrameInfo frame{};
    ASSERT_EQ(m_parser->GetFrameByIndex(&index, &frame, nullptr), 0);
    EXPECT_EQ(Vendor::Bytes(frame.framedata, frame.framedata + frame.framedatalen), reported.frame);
    EXPECT_EQ(Vendor::Bytes(frame.framebody, frame.framebody + frame.framebodylen), reported.body);
    EXPECT_EQ(+frame.frametype, +reported.info.frametype);
  }
}

TEST_F(KaerFile, BodyLengthIsWhatTheFileStillHolds) {
  // The file changes after its parse: the second packet of the first frame
  // now bears another frame number, so only the first packet's payload is
  // joined, and the length says so.
  std::fstream file(m_path, std::ios::binary | std::ios::in | std::ios::out);
  const Reported& first = m_sink.frames[0];
  const int64_t second = first.index.fileoffset + 16 + (first.frame[10] | first.frame[11] << 8) - 4;
  file.seekp(second);
  file.put(0x7F);
  file.close();
  IndexInfo index = first.index;
  FrameInfo frame{};
  ASSERT_EQ(m_parser->GetFrameByIndex(&index, &frame, nullptr), 0);
  const Vendor::Bytes firstUnit(first.body.begin(), first.body.begin() + (first.frame[10] | first.frame[11] << 8));
  EXPECT_EQ(Vendor::Bytes(frame.framebody, frame.framebody + frame.framebodylen), firstUnit);
}

}  // namespace
}  // namespace Quenor::Zolmar
