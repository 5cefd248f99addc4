// The file parsers of the maker's older formats and of its simplified
// program stream, on files made by the fixture writer: frames with their
// file offsets, frames read again by index, the HB layout that ends the
// parse, the factory rows and what the judge names such data.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FileAnalzyer/SimulateByStream/QNOldFile.h"
#include "FileAnalzyer/SimulateByStream/QNPSFile.h"
#include "FileHarness.h"
#include "LogicData.h"
#include "ParserMethod/ParserCreator.h"
#include "fixtures/QNAVFiles.h"
#include "fixtures/QNOldBuilder.h"
#include "fixtures/StreamFeeder.h"

namespace ZolmarTest::Old {
namespace {

using namespace Quenor::Zolmar;
using QNAV::CCollectingSink;
using QNAV::CTempFile;
using QNAV::ParsePath;
using QNAV::Reported;

const Bytes kTerminator = {0xFF, 0xFF, 0xFF, 0xFF};

struct Written {
  Bytes bytes;
  std::vector<uint64_t> starts;
  std::vector<Bytes> bodies;

  void Add(const Bytes& frame, size_t headerLength) {
    starts.push_back(bytes.size());
    bodies.emplace_back(frame.begin() + static_cast<std::ptrdiff_t>(headerLength), frame.end());
    Put(bytes, frame);
  }
};

Reported ReadBack(IFileAnalzyer& parser, int64_t n, int* rc) {
  IndexInfo index{};
  index.fileindex = n;
  FrameInfo frame{};
  FrameExtInfo ext{};
  *rc = parser.GetFrameByIndex(&index, &frame, &ext);
  return QNAV::Keep(&index, frame);
}

// More than one read block of audio before the first picture of a
// new-layout file: the stream parser hands those frames on before it knows
// the layout, with their own offsets.
TEST(QNOldFile, FramesBeforeAndAfterTheLayoutIsKnownAreIndexedAtTheirOffsets) {
  Written w;
  for (size_t i = 0; i < 1100; ++i) w.Add(AudioFrame(false, 14, 0, G711Samples(i * 1000, 1000)), 8);
  const std::vector<Picture> pictures = SamplePictures("h264/still_176x144.h264", "h264/still_176x144.frames.csv");
  for (size_t i = 0; i < pictures.size(); ++i) {
    NewVideo v;
    v.code = i == 0 ? 0xFD : 0xFC;
    v.form = i == 0 ? Form::Long : Form::Short;
    v.widthDiv8 = 22;
    v.heightDiv8 = 18;
    v.payload = pictures[i].bytes;
    w.Add(NewVideoFrame(v), i == 0 ? 16 : 8);
    w.Add(AudioFrame(false, 14, 0, G711Samples(i * 100, 100)), 8);
  }
  Put(w.bytes, kTerminator);
  CTempFile file(w.bytes, "qnold");
  CQNOldFile parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  ASSERT_EQ(sink.frames.size(), w.starts.size());
  size_t early = 0;
  for (size_t i = 0; i < w.starts.size(); ++i) {
    SCOPED_TRACE(i);
    const Reported& r = sink.frames[i];
    EXPECT_EQ(+r.index.fileoffset, static_cast<int64_t>(w.starts[i]));
    EXPECT_EQ(r.body, w.bodies[i]);
    if (i > 0 && r.info.frametype == FRAME_TYPE_AUDIO && r.info.frameseq == i + 1) early = i + 1;
    int rc = -1;
    const Reported again = ReadBack(parser, static_cast<int64_t>(i), &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(again.body, r.body);
    EXPECT_EQ(again.frame, r.frame);
  }
  // Some frames came before the layout was known; the summary counts only
  // the frames after.
  EXPECT_GT(early, 1000u);
  EXPECT_LT(early, 1100u);
  ASSERT_EQ(sink.summaries.size(), 1u);
  EXPECT_EQ(+sink.summaries[0].framecount, w.starts.size() - early);
  EXPECT_EQ(+sink.summaries[0].videocount, pictures.size());
}

// Files of HB packets are not read on: their first frame stops the parse,
// which still ends normally.
TEST(QNOldFile, AnHBFileStopsAtItsFirstFrame) {
  const Bytes es = ReadDataFile("mpeg4/ntsc_320x240.m4v");
  Bytes bytes;
  for (const Bytes& p : HBPackets(es, 25, 320, 240, 0, 1)) Put(bytes, p);
  Put(bytes, kTerminator);
  CTempFile file(bytes, "qnoldhb");
  CQNOldFile parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  EXPECT_TRUE(sink.frames.empty());
  EXPECT_EQ(sink.summaries.size(), 1u);
  uint32_t progress = 0;
  ASSERT_EQ(parser.GetProcess(&progress), 0);
  EXPECT_EQ(progress, 100u);
}

struct QnpsFile {
  Bytes bytes;
  std::vector<uint64_t> starts;
  std::vector<Bytes> packs;
  std::vector<Bytes> bodies;

  void Add(const std::vector<Bytes>& parts, const Bytes& body) {
    const Bytes pack = QnpsPack(parts);
    starts.push_back(bytes.size());
    packs.push_back(pack);
    bodies.push_back(body);
    Put(bytes, pack);
  }
};

// Read again by index, a frame is its pack as stored, each pointer with
// the length of what it holds: the pack, and the payloads of the frame's
// kind joined. A packet whose length runs past the pack ends with it.
TEST(QNPSFile, FramesReadByIndexAreThePackAndItsPayloadsAsTheParseGaveThem) {
  const std::vector<Picture> pictures = SamplePictures("h264/still_176x144.h264", "h264/still_176x144.frames.csv");
  QnpsFile f;
  const Bytes map = QnpsMap(QnesVideo(8, 176, 144, 25, 1, PackDate(2020, 1, 2, 3, 4, 5)),
                            QnesAudio(14, 8000, 16, 1, 0));
  for (size_t i = 0; i < pictures.size(); ++i) {
    const Bytes& p = pictures[i].bytes;
    std::vector<Bytes> parts;
    if (i == 0) parts.push_back(map);
    const size_t half = p.size() / 2;
    parts.push_back(QnpsPes(0xE0, Bytes(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(half)),
                            static_cast<int64_t>(i) * 3600));
    parts.push_back(QnpsPes(0xE0, Bytes(p.begin() + static_cast<std::ptrdiff_t>(half), p.end()), -1));
    f.Add(parts, p);
    const Bytes samples = G711Samples(i * 160, 160);
    f.Add({QnpsPes(0xC0, samples, static_cast<int64_t>(i) * 3600)}, samples);
  }
  // An audio packet claiming more than its pack holds.
  const Bytes cut = G711Samples(0, 64);
  f.Add({QnpsPes(0xC0, cut, 0, 0xF000)}, cut);
  // A pack without media.
  f.Add({QnpsPes(0xBE, Bytes(16, 0xFF), -1)}, {});
  CTempFile file(f.bytes, "qnps");
  CQNPSFile parser;
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  ASSERT_EQ(sink.frames.size(), f.packs.size());
  for (size_t i = 0; i < f.packs.size(); ++i) {
    SCOPED_TRACE(i);
    const Reported& r = sink.frames[i];
    EXPECT_EQ(+r.info.streamtype, STREAM_TYPE_QNPS);
    EXPECT_EQ(+r.index.fileoffset, static_cast<int64_t>(f.starts[i]));
    EXPECT_EQ(r.frame, f.packs[i]);
    EXPECT_EQ(r.body, f.bodies[i]);
    int rc = -1;
    const Reported again = ReadBack(parser, static_cast<int64_t>(i), &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(again.frame, f.packs[i]);
    EXPECT_EQ(+again.info.framedatalen, f.packs[i].size());
    EXPECT_EQ(again.body, f.bodies[i]);
    EXPECT_EQ(+again.info.framebodylen, f.bodies[i].size());
    if (f.bodies[i].empty()) {
      EXPECT_EQ(again.info.framebody, nullptr);
    }
  }
}

TEST(OldFormatRows, TheFactoriesMakeTheParsersAndTheJudgeNamesTheOlderFormats) {
  std::unique_ptr<IStreamAnalzyer> stream(CParserCreator::CreateStreamAnalzyer(194));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetStreamType(), 0u);
  EXPECT_NE(std::unique_ptr<IFileAnalzyer>(CParserCreator::CreateFileAnalzyer(194)), nullptr);
  EXPECT_NE(std::unique_ptr<IFileAnalzyer>(CParserCreator::CreateFileAnalzyer(31)), nullptr);

  auto judge = [](const Bytes& bytes) {
    CParserCreator creator;
    CLogicData data;
    data.InputData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return creator.JudgeStreamType(&data);
  };
  const std::vector<Picture> mpeg4 = SamplePictures("mpeg4/ntsc_320x240.m4v", "mpeg4/ntsc_320x240.frames.txt");
  Bytes qnpt = QnptFrame(mpeg4[0].bytes);
  Put(qnpt, QnptFrame(mpeg4[1].bytes));
  EXPECT_EQ(judge(qnpt), 194u);
  NewVideo v;
  v.payload = SamplePictures("h264/still_176x144.h264", "h264/still_176x144.frames.csv")[0].bytes;
  Bytes layout = NewVideoFrame(v);
  Put(layout, AudioFrame(false, 14, 0, G711Samples(0, 100)));
  EXPECT_EQ(judge(layout), 194u);
  Bytes hb;
  for (const Bytes& p : HBPackets(ReadDataFile("mpeg4/ntsc_320x240.m4v"), 25, 320, 240, 0, 1)) Put(hb, p);
  EXPECT_EQ(judge(hb), 194u);
  // The simplified program stream is a program stream to the judge; hosts
  // name it (31, "QNPS") to have it read as the maker's.
  Bytes ps = QnpsPack({QnpsMap(QnesVideo(8, 176, 144, 25, 1, 0), QnesAudio(14, 8000, 16, 1, 0)),
                       QnpsPes(0xE0, v.payload, 0)});
  Put(ps, QnpsPack({QnpsPes(0xE0, v.payload, 3600)}));
  Put(ps, QnpsPack({}));
  EXPECT_EQ(judge(ps), 7u);
}

}  // namespace
}  // namespace ZolmarTest::Old
