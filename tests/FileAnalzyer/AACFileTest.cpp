// Files of ADTS frames: each frame indexed where it lies, read back by index
// as reported, and damaged files ending in the codes callers rely on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AudioFileHarness.h"
#include "ErrorCode.h"
#include "FileAnalzyer/AAC/AACFile.h"
#include "FrameInfo.h"
#include "ParserMethod/ParserCreator.h"
#include "fixtures/AudioFrames.h"
#include "fixtures/StreamFeeder.h"
#include "fixtures/TestData.h"

namespace Quenor::Zolmar {
namespace {

using ZolmarTest::AdtsSample;
using ZolmarTest::AudioBytes;
using ZolmarTest::CScratchFile;
using ZolmarTest::kAdtsSamples;
using ZolmarTest::QNAV::CCollectingSink;

// Runs the parser over two kinds of input: sample files, whose frames are compared with stored
// packet lists and with the sample table's rate and channels, and byte strings built in memory
// with known frame offsets. A sink collects each frame and the closing summary during the walk.
// The finished parser is then asked for the same frames by index, so the walk has to come first.
// The last test covers null arguments, a missing file and a parser that holds no frames.
TEST(CAACFile, IndexesSamplesAsTheReferenceDoes) {
  for (const AdtsSample& c : kAdtsSamples) {
    SCOPED_TRACE(c.sample);
    const AudioBytes file = ZolmarTest::ReadDataFile(c.sample);
    // The creator hands back a raw pointer that the test owns. Going through it also checks that
    // the AAC stream type yields a parser.
    std::unique_ptr<IFileAnalzyer> parser(CParserCreator::CreateFileAnalzyer(STREAM_TYPE_AAC));
    ASSERT_NE(parser, nullptr);
    CCollectingSink sink;
    ASSERT_EQ(ZolmarTest::QNAV::ParsePath(*parser, ZolmarTest::DataPath(c.sample), sink), 0);
    // Keeps the loops below from passing on an empty list and makes frames[1] valid further down.
    ASSERT_GT(sink.frames.size(), 3u);
    if (c.packets != nullptr) {
      const auto refs = ZolmarTest::ReadPacketReferences(c.packets);
      // Has to stop the test on a mismatch, since the loop indexes both lists by the same i.
      ASSERT_EQ(sink.frames.size(), refs.size());
      for (size_t i = 0; i < refs.size(); ++i) {
        EXPECT_EQ(sink.frames[i].index.fileoffset, refs[i].pos) << i;
        EXPECT_EQ(int64_t{sink.frames[i].info.framedatalen}, refs[i].size) << i;
      }
    }
    uint32_t timestamp = 0;
    for (size_t i = 0; i < sink.frames.size(); ++i) {
      const FrameInfo& f = sink.frames[i].info;
      // A frame holds 1024 samples, so this is its length in whole milliseconds: 1024000 / 44100
      // gives 23. Adding before comparing means a frame is stamped with its end time, and the
      // fraction dropped per frame is never made up.
      timestamp += 1024000 / c.rate;
      // Unary plus hands the macro a promoted copy, so no reference is bound to the record's
      // field.
      EXPECT_EQ(+f.timestamp, timestamp) << i;
      EXPECT_EQ(+f.frameseq, i + 1);
      EXPECT_EQ(+f.samplespersec, c.rate);
      EXPECT_EQ(+f.channels, c.channels);
      EXPECT_EQ(+f.bitspersample, 16u);
      EXPECT_EQ(+f.frametype, FRAME_TYPE_AUDIO);
      EXPECT_EQ(+f.encodetype, ENCODE_TYPE_AAC);
      EXPECT_EQ(+f.streamtype, STREAM_TYPE_AAC);
      // The ADTS header counts as part of the payload, so both offsets agree.
      EXPECT_EQ(sink.frames[i].index.payloadoffset, sink.frames[i].index.fileoffset);
    }
    EXPECT_EQ(ZolmarTest::CheckReadBack(*parser, sink, file), "");
    ASSERT_EQ(sink.summaries.size(), 1u);
    const FileInfo& info = sink.summaries[0];
    EXPECT_EQ(+info.filelength, file.size());
    // Still holds the last frame's end time.
    EXPECT_EQ(+info.fileduration, timestamp);
    EXPECT_EQ(+info.framecount, sink.frames.size());
    EXPECT_EQ(+info.audiocount, sink.frames.size());
    EXPECT_EQ(+info.videocount, 0u);
    uint32_t percent = 0;
    EXPECT_EQ(parser->GetProcess(&percent), 0);
    EXPECT_EQ(percent, 100u);
    EXPECT_EQ(ZolmarTest::CheckIndexListing(*parser, sink), "");
    IndexInfo index{};
    FrameInfo frame{};
    // Indexes count from 0 while frameseq counts from 1, so index 1 is the second frame. Only the
    // records are filled; the data pointer stays null.
    ASSERT_EQ(parser->GetOneIndex(1, &index, &frame, nullptr), 0);
    EXPECT_EQ(index.fileoffset, sink.frames[1].index.fileoffset);
    EXPECT_EQ(+frame.framedata, nullptr);
  }
}

AudioBytes Join(std::initializer_list<AudioBytes> parts) {
  AudioBytes out;
  for (const AudioBytes& p : parts) ZolmarTest::AppendBytes(out, p);
  return out;
}

AudioBytes Repeat(const AudioBytes& frame, int times) {
  AudioBytes out;
  for (int i = 0; i < times; ++i) ZolmarTest::AppendBytes(out, frame);
  return out;
}

// Damage has three outcomes here: the walk ends early but succeeds, it fails after reporting the
// frames before the damage, or it finds no frame and reports a bad format.
TEST(CAACFile, BuiltFilesEndAsCallersExpect) {
  using ZolmarTest::AdtsFrame;
  using ZolmarTest::Filler;
  // 100 is the whole frame length, header included, so frames laid end to end start 100 bytes
  // apart.
  const AudioBytes good = AdtsFrame(4, 2, 100);  // 44100 Hz
  const struct {
    const char* name;
    AudioBytes bytes;
    int result;
    // Start of each reported frame. With garbage, the second lies at 1021 + 100 + 40 = 1161; after
    // a frame of length 0, the search finds the next one past that 7-byte header, at 100 + 7 =
    // 107.
    std::vector<int64_t> offsets;
    bool summary;
    // Whole milliseconds at 23 per frame, so ten frames give 230, not 232. Compared only when a
    // summary is expected.
    uint32_t duration;
  } cases[] = {
      {"ten frames", Repeat(good, 10), 0, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900}, true, 230},
      // The second header straddles the first 1024 bytes searched.
      {"garbage before and between", Join({Filler(1021), good, Filler(40), good}), 0, {1021, 1161}, true, 46},
      {"last frame cut short", Join({good, good, AdtsFrame(4, 2, 100, 50)}), ZM_ERR_NULL_PARAMETER, {0, 100}, false, 0},
      {"file ends inside a header", Join({good, AdtsFrame(4, 2, 100, 7)}), ZM_ERR_NULL_PARAMETER, {0}, false, 0},
      {"no sample rate ends the walk", Join({good, AdtsFrame(13, 2, 100), good}), 0, {0}, true, 23},
      {"length shorter than a header", Join({good, AdtsFrame(4, 2, 0), good}), 0, {0, 107}, true, 46},
      {"no frame at all", Filler(5000), ZM_ERR_BAD_FORMAT, {}, false, 0},
      {"empty file", {}, ZM_ERR_BAD_FORMAT, {}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the parser, so it is destroyed after it and outlasts the read-back.
    CScratchFile file(c.bytes);
    ASSERT_TRUE(file.Written());
    CAACFile parser;
    CCollectingSink sink;
    EXPECT_EQ(ZolmarTest::QNAV::ParsePath(parser, file.Path(), sink), c.result);
    std::vector<int64_t> offsets;
    for (const auto& r : sink.frames) offsets.push_back(r.index.fileoffset);
    // Checked for failing files too: frames ahead of the damage must already have reached the
    // sink.
    EXPECT_EQ(offsets, c.offsets);
    EXPECT_EQ(ZolmarTest::CheckReadBack(parser, sink, c.bytes), "");
    ASSERT_EQ(sink.summaries.size(), c.summary ? 1u : 0u);
    if (c.summary) {
      EXPECT_EQ(+sink.summaries[0].fileduration, c.duration);
      EXPECT_EQ(+sink.summaries[0].framecount, c.offsets.size());
    }
    // Starts at 0, so the 100 must come from the parser, even after a failed or empty parse.
    uint32_t percent = 0;
    parser.GetProcess(&percent);
    EXPECT_EQ(percent, 100u);
  }
}

TEST(CAACFile, RefusesMissingFilesAndRecords) {
  CAACFile parser;
  CCollectingSink sink;
  EXPECT_EQ(parser.ParseFile(nullptr, &sink), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(ZolmarTest::QNAV::ParsePath(parser, ZolmarTest::DataPath("aac/no-such-file.aac"), sink),
            ZM_ERR_FILE_OPEN);
  IndexInfo index{};
  FrameInfo frame{};
  EXPECT_EQ(parser.GetFrameByIndex(nullptr, &frame, nullptr), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(parser.GetFrameByIndex(&index, nullptr, nullptr), ZM_ERR_NULL_PARAMETER);
  // With both records given, the empty list is what gets reported, as neither parse above indexed
  // a frame.
  EXPECT_EQ(parser.GetFrameByIndex(&index, &frame, nullptr), ZM_ERR_LIST_EMPTY);
  EXPECT_EQ(parser.GetProcess(nullptr), ZM_ERR_NULL_PARAMETER);
}

}  // namespace
}  // namespace Quenor::Zolmar
