/*
 * Builds IFV files from the frames of an H.264 sample and checks what the file parser reports for
 * them, what it reads back by index and how it ends on altered files. SampleFrames supplies the
 * frames, the builder lays them out and returns their offsets, and Parse writes the file and runs
 * a new parser over it. The caller owns that parser afterwards, because reading by index needs the
 * one that did the parse. The altered files are made by patching or cutting the intact one at
 * offsets counted from its index.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AudioFileHarness.h"
#include "ErrorCode.h"
#include "FileHarness.h"
#include "FrameInfo.h"
#include "ParserMethod/ParserCreator.h"
#include "fixtures/FixedHeaderBuilder.h"
#include "fixtures/IfvBuilder.h"

namespace Quenor::Zolmar {
namespace {

using ZolmarTest::Ifv::Bytes;

std::vector<ZolmarTest::Ifv::Frame> SampleFrames() {
  std::vector<ZolmarTest::Ifv::Frame> frames;
  uint32_t time = 0;
  for (const ZolmarTest::Vendor::Picture& p :
       ZolmarTest::Vendor::SamplePictures("h264/base_1920x1080_bframes.h264")) {
    // Kind 3 marks a key frame, sub-type 0, and kind 1 all others. Kind alone therefore cannot
    // tell the remaining sub-types apart, which is why sub-type is stored as well.
    frames.push_back({p.bytes, time, p.subtype == 0 ? 3u : 1u, p.subtype});
    time += 3600;  // 40 ms at 90 units per millisecond
  }
  return frames;
}

struct Parsed {
  int result = -1;
  ZolmarTest::QNAV::CCollectingSink sink;
  std::unique_ptr<IFileAnalzyer> parser;
};

// The sink that asks for no more frame data after its third frame.
class CRefusingSink : public ZolmarTest::QNAV::CCollectingSink {
 public:
  // The base class stores the frame first, so the refused third frame is still kept. Later calls
  // return 0 again, yet the data stays away: one refusal holds for the rest of the parse.
  int OnFrameIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* ext) override {
    CCollectingSink::OnFrameIndex(index, frame, ext);
    return frames.size() == 3 ? -1 : 0;
  }
};

int Parse(const Bytes& file, ZolmarTest::QNAV::CCollectingSink& sink, std::unique_ptr<IFileAnalzyer>* parser) {
  ZolmarTest::CScratchFile scratch(file);
  // -100 and -101 stand for a failed setup, before any parsing, and tell it apart from a parse
  // result in the test's output.
  if (!scratch.Written()) return -100;
  parser->reset(CParserCreator::CreateFileAnalzyer(STREAM_TYPE_IFV));
  if (*parser == nullptr) return -101;
  return ZolmarTest::QNAV::ParsePath(**parser, scratch.Path(), sink);
}

TEST(IfvFile, EveryIndexedFrameIsReportedAndReadBack) {
  const std::vector<ZolmarTest::Ifv::Frame> frames = SampleFrames();
  ASSERT_GT(frames.size(), 4u);
  const ZolmarTest::Ifv::Built built = ZolmarTest::Ifv::Build(frames);
  ZolmarTest::QNAV::CCollectingSink sink;
  std::unique_ptr<IFileAnalzyer> parser;
  ASSERT_EQ(Parse(built.file, sink, &parser), 0);
  ASSERT_EQ(sink.frames.size(), frames.size());
  uint32_t keys = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const ZolmarTest::QNAV::Reported& r = sink.frames[i];
    EXPECT_EQ(r.frame, frames[i].bytes) << i;
    EXPECT_EQ(r.body, frames[i].bytes) << i;
    EXPECT_EQ(r.index.fileoffset, static_cast<int64_t>(built.offsets[i])) << i;
    EXPECT_EQ(+r.info.streamtype, STREAM_TYPE_IFV) << i;
    EXPECT_EQ(+r.info.encodetype, ENCODE_TYPE_H264) << i;
    // The picture parser has the last word on the sub-type.
    EXPECT_EQ(+r.info.framesubtype, frames[i].subtype) << i;
    // The file's clock runs at 90 units per millisecond and the record's in milliseconds: the
    // third frame has 7200, reported as 80.
    EXPECT_EQ(+r.info.timestamp, frames[i].time / 90) << i;
    EXPECT_EQ(+r.info.frameseq, i + 1) << i;
    EXPECT_EQ(+r.info.width, 1920u) << i;
    EXPECT_EQ(+r.info.deinterlace, 2u) << i;
    keys += frames[i].kind == 3;

    IndexInfo index{};
    index.fileindex = static_cast<int64_t>(i);
    FrameInfo again{};
    ASSERT_EQ(parser->GetFrameByIndex(&index, &again, nullptr), 0) << i;
    EXPECT_EQ(Bytes(again.framedata, again.framedata + again.framedatalen), frames[i].bytes) << i;
  }
  ASSERT_EQ(sink.summaries.size(), 1u);
  EXPECT_EQ(+sink.summaries[0].videocount, frames.size());
  EXPECT_EQ(+sink.summaries[0].framecount, frames.size());
  EXPECT_EQ(+sink.summaries[0].keyframecount, keys);
  EXPECT_EQ(+sink.summaries[0].filelength, built.file.size());
  // The number of frames is the first index past the end, as indexes start at 0.
  IndexInfo beyond{};
  beyond.fileindex = static_cast<int64_t>(frames.size());
  FrameInfo none{};
  EXPECT_NE(parser->GetFrameByIndex(&beyond, &none, nullptr), 0);
}

// After the host declines frame data, frames come without it (and are not
// handed to the picture parser), are still indexed and read back by index.
TEST(IfvFile, FramesAfterARefusalComeWithoutData) {
  const std::vector<ZolmarTest::Ifv::Frame> frames = SampleFrames();
  const ZolmarTest::Ifv::Built built = ZolmarTest::Ifv::Build(frames);
  CRefusingSink sink;
  std::unique_ptr<IFileAnalzyer> parser;
  ASSERT_EQ(Parse(built.file, sink, &parser), 0);
  ASSERT_EQ(sink.frames.size(), frames.size());
  // Starts at the fourth frame, since the third was delivered with its data before the sink
  // answered.
  for (size_t i = 3; i < frames.size(); ++i) {
    EXPECT_TRUE(sink.frames[i].info.framedata == nullptr) << i;
    // Width is filled in by the picture parser, which does not see these frames, so it stays 0.
    // The sub-type can then come only from the kind in the index: 0 for a key frame and 1 for any
    // other.
    EXPECT_EQ(+sink.frames[i].info.width, 0u) << i;
    EXPECT_EQ(+sink.frames[i].info.framesubtype, frames[i].kind == 3 ? 0u : 1u) << i;
    IndexInfo index{};
    index.fileindex = static_cast<int64_t>(i);
    FrameInfo again{};
    ASSERT_EQ(parser->GetFrameByIndex(&index, &again, nullptr), 0) << i;
    EXPECT_EQ(Bytes(again.framedata, again.framedata + again.framedatalen), frames[i].bytes) << i;
  }
}

// Overwrites four bytes in place, lowest first, so 0x92492493 is stored as 93 24 49 92. The caller
// must see to it that at + 4 lies within the bytes.
void PutLE32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Damaged files end the walk with their error; no damage reads past the
// file or holds the parse, and what the good blocks listed stays reported.
TEST(IfvFile, DamageEndsTheWalk) {
  const std::vector<ZolmarTest::Ifv::Frame> frames = SampleFrames();
  const ZolmarTest::Ifv::Built good = ZolmarTest::Ifv::Build(frames);
  // A block is a 48-byte header followed by entries of 28 bytes. The first block has four of them,
  // so the second starts 160 bytes after the index does, and damage there leaves four frames
  // reported.
  const size_t secondBlock = good.indexStart + 48 + 4 * 28;
  struct Case {
    const char* name;
    Bytes file;
    int result;
    size_t reported;  // frames
    bool summary;
  };
  std::vector<Case> cases;
  {
    Bytes f = good.file;
    // Flipping one bit changes the byte whatever its value was.
    f[0] ^= 1;
    cases.push_back({"foreign header", f, ZM_ERR_BAD_FORMAT, 0, false});
  }
  {
    Bytes f(good.file.begin(), good.file.begin() + 68 + 56 + 20);
    cases.push_back({"cut audio object", f, ZM_ERR_BAD_FORMAT, 0, false});
  }
  {
    Bytes f = good.file;
    // The block's size leads the walk to the next block; with 0 it would stay on the same one
    // forever, so the parse has to end here with an error.
    PutLE32(f, secondBlock + 16, 0);
    cases.push_back({"block of size 0", f, ZM_ERR_FILE_READ, 4, true});
  }
  {
    Bytes f = good.file;
    f[secondBlock] ^= 1;
    cases.push_back({"foreign block", f, ZM_ERR_BAD_FORMAT, 4, true});
  }
  {
    // number * 28 wraps in 32 bits to a few bytes.
    Bytes f = good.file;
    // The full product is 68719476756, which leaves 20 in 32 bits, less than a single entry. A
    // size check on the wrapped value would pass, yet the parse must still list just the real
    // frames.
    PutLE32(f, good.indexStart + 28, 0x92492493u);
    cases.push_back({"entry count that overflows", f, 0, frames.size(), true});
  }
  {
    // The file ends inside the last entry: that entry is not used.
    Bytes f(good.file.begin(), good.file.end() - 10);
    // Entries are 28 bytes long, so the cut leaves 18 bytes of the last one. The parse still ends
    // with 0.
    cases.push_back({"cut last entry", f, 0, frames.size() - 1, true});
  }
  {
    Bytes f = good.file;
    // The first four bytes of an entry hold the frame's offset. The file size is the first offset
    // outside the file; that frame alone is left out, and the walk goes on to the others.
    PutLE32(f, good.indexStart + 48, static_cast<uint32_t>(good.file.size()));  // first frame past the end
    cases.push_back({"frame beyond the file", f, 0, frames.size() - 1, true});
  }
  for (const Case& c : cases) {
    ZolmarTest::QNAV::CCollectingSink sink;
    std::unique_ptr<IFileAnalzyer> parser;
    EXPECT_EQ(Parse(c.file, sink, &parser), c.result) << c.name;
    EXPECT_EQ(sink.frames.size(), c.reported) << c.name;
    // A summary is expected whenever the walk got as far as the index blocks, even if it then
    // ended in an error. Files refused before that give none.
    EXPECT_EQ(sink.summaries.size(), c.summary ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
