// The file parser base over a scripted stream parser: frames placed where
// the script says, so that records a real format never makes (a body outside
// its frame, refused statuses) and files without frames can be tried.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ErrorCode.h"
#include "FileAnalzyer/FileParseBase.h"
#include "FileHarness.h"
#include "LogicData.h"
#include "fixtures/QNAVFiles.h"

namespace ZolmarTest::QNAV {
namespace {

using namespace Quenor::Zolmar;

// One frame per script line, each at a stream position of the first block.
struct ScriptedFrame {
  // Both positions count from the start of the stream, not from each other: framePos 100 with
  // payloadPos 120 puts the body 20 bytes into the frame.
  int32_t framePos;
  int32_t payloadPos;
  uint32_t length;
  uint32_t bodyLength;
  // Goes into the record's valid field; 0 is the status of a frame that gets indexed.
  uint32_t status;
};

// Stands in for a format's stream parser. It reports the whole script during the first ParseData
// call, whatever the data holds, and counts its calls so that tests can see how the base class
// drives it.
class CScriptedStream : public IStreamAnalzyer {
 public:
  explicit CScriptedStream(std::vector<ScriptedFrame> script, std::vector<int> results = {})
      : m_script(std::move(script)), m_results(std::move(results)) {}
  int ParseData(CLogicData* input, IFrameCallBack* sink) override {
    const size_t call = static_cast<size_t>(parseCalls++);
    if (!m_done) {
      m_done = true;
      for (const ScriptedFrame& s : m_script) {
        FrameInfo f{};
        f.frametype = FRAME_TYPE_VIDEO;
        f.framedata = const_cast<uint8_t*>(input->GetData(s.framePos, static_cast<int32_t>(s.length)));
        f.framedatalen = s.length;
        // The reported body pointer is the frame's start even when the script places the payload
        // elsewhere. The payload position reaches the base class through SetFramePos alone.
        f.framebody = f.framedata;
        f.framebodylen = s.bodyLength;
        f.valid = s.status;
        // Takes the payload position first and the frame position second, the reverse of the
        // script's order. It must run before OnFrame, so that the positions are set when the sink
        // handles the frame.
        input->SetFramePos(s.payloadPos, s.framePos);
        sink->OnFrame(&f, nullptr);
      }
    }
    // Takes the whole block even if the call is about to return an error, so nothing is left over
    // for the next one.
    input->Consume(static_cast<int32_t>(input->GetSize()));
    return call < m_results.size() ? m_results[call] : 0;
  }
  uint32_t GetStreamType() override { return 0; }
  int FlushBuffer(CLogicData* /*input*/, IFrameCallBack* /*sink*/) override {
    ++flushCalls;
    return 0;
  }
  int parseCalls = 0;
  int flushCalls = 0;

 private:
  std::vector<ScriptedFrame> m_script;
  std::vector<int> m_results;  // what each ParseData call returns; 0 past the end
  bool m_done = false;
};

// Lets a test put a scripted stream under the base class. The tests create the stream with new and
// do not delete it; some keep the raw pointer to read its counters while the parser is alive.
class CScriptedFile : public CFileParseBase {
 public:
  explicit CScriptedFile(CScriptedStream* stream) : CFileParseBase(stream) {}
  ~CScriptedFile() override = default;
};

struct ReReadCase {
  const char* name;
  ScriptedFrame frame;
  int expected;
};

class FileParseBaseReRead : public testing::TestWithParam<ReReadCase> {};

// The file is smaller than one read block, so the script's stream positions are also file offsets.
// The zeroed index record asks for frame 0, the only one.
TEST_P(FileParseBaseReRead, KeepsTheBodyInsideTheCopy) {
  const ReReadCase& c = GetParam();
  CTempFile file(Bytes(4096, 0x5A), "basereread");
  CScriptedFile parser(new CScriptedStream({c.frame}));
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  ASSERT_EQ(sink.frames.size(), 1u);
  IndexInfo index{};
  FrameInfo frame{};
  EXPECT_EQ(parser.GetFrameByIndex(&index, &frame, nullptr), c.expected);
  if (c.expected == 0) {
    EXPECT_EQ(Val(frame.framebody) - Val(frame.framedata), c.frame.payloadPos - c.frame.framePos);
  } else {
    EXPECT_EQ(Val(frame.framebody), nullptr);
    EXPECT_EQ(Val(frame.framedata), nullptr);
  }
}

// With framePos 100 and length 200 the frame ends at 300. A body at 120 may have 180 bytes, which
// end exactly there, while 190 would reach 310. The frame at 4000 ends at 4096, the last byte of
// the file, and the one of 5000 bytes would need 5100.
INSTANTIATE_TEST_SUITE_P(
    Table, FileParseBaseReRead,
    testing::Values(ReReadCase{"body_inside", {100, 120, 200, 180, 0}, 0},
                    ReReadCase{"body_before_the_frame", {100, 90, 200, 20, 0}, ZM_ERR_NULL_PARAMETER},
                    ReReadCase{"body_past_the_frame", {100, 310, 200, 10, 0}, ZM_ERR_NULL_PARAMETER},
                    ReReadCase{"body_running_out_of_the_frame", {100, 120, 200, 190, 0}, ZM_ERR_NULL_PARAMETER},
                    ReReadCase{"frame_at_the_file_end", {4000, 4000, 96, 96, 0}, 0},
                    ReReadCase{"frame_longer_than_the_file", {100, 100, 5000, 10, 0}, ZM_ERR_OUT_OF_MEMORY}),
    [](const testing::TestParamInfo<ReReadCase>& i) { return std::string(i.param.name); });

// The second frame is not reported, counted or indexed, but its 900 bytes still set maxframesize,
// so that value may exceed every frame the sink has seen.
TEST(FileParseBase, AFrameOfARefusedStatusOnlyRaisesTheLargestSize) {
  CTempFile file(Bytes(4096, 1), "basestatus");
  CScriptedFile parser(new CScriptedStream({{0, 0, 100, 100, 0}, {100, 100, 900, 900, PARSE_STATUS_SEARCH_END}}));
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  EXPECT_EQ(sink.frames.size(), 1u);
  ASSERT_EQ(sink.summaries.size(), 1u);
  EXPECT_EQ(sink.summaries[0].framecount, 1u);
  EXPECT_EQ(sink.summaries[0].maxframesize, 900u);
  uint32_t count = 0;
  EXPECT_EQ(parser.GetIndexCount(INDEX_MASK_ALL, &count), 0);
  EXPECT_EQ(count, 1u);
}

TEST(FileParseBase, AnEmptyFileReportsAnEmptySummaryOnce) {
  CTempFile file({}, "baseempty");
  auto* stream = new CScriptedStream({});
  CScriptedFile parser(stream);
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  EXPECT_EQ(stream->parseCalls, 0);
  // The flush comes even though no block was read and ParseData was not called.
  EXPECT_EQ(stream->flushCalls, 1);
  ASSERT_EQ(sink.summaries.size(), 1u);
  const FileInfo zero{};
  EXPECT_EQ(std::memcmp(&sink.summaries[0], &zero, sizeof zero), 0);
  uint32_t percent = 0;
  parser.GetProcess(&percent);
  EXPECT_EQ(percent, 100u);
  IndexInfo index{};
  FrameInfo frame{};
  EXPECT_EQ(parser.GetFrameByIndex(&index, &frame, nullptr), ZM_ERR_LIST_EMPTY);
}

TEST(FileParseBase, StopBeforeTheParseReadsNothingButStillFlushesAndSums) {
  CTempFile file(Bytes(3 * 1024 * 1024, 2), "basestop");
  auto* stream = new CScriptedStream({{0, 0, 10, 10, 0}});
  CScriptedFile parser(stream);
  // ParseFile does not clear an earlier Stop, so a parser that was stopped beforehand reads no
  // block at all. The file length in the summary is filled in all the same.
  parser.Stop();
  CCollectingSink sink;
  ASSERT_EQ(ParsePath(parser, file.Path(), sink), 0);
  EXPECT_EQ(stream->parseCalls, 0);
  EXPECT_EQ(stream->flushCalls, 1);
  EXPECT_TRUE(sink.frames.empty());
  ASSERT_EQ(sink.summaries.size(), 1u);
  EXPECT_EQ(sink.summaries[0].filelength, 3u * 1024 * 1024);
}

// The file is read in blocks of 1 MiB, one ParseData call each: a block that
// fails fails the parse, whatever the blocks after it return, and the blocks
// after it are still parsed.
TEST(FileParseBase, TheFirstFailingBlockIsTheParseResult) {
  struct Case {
    std::vector<int> results;
    int parsed;
  } cases[] = {
      {{0, 0, 0}, 0},
      {{ZM_ERR_BAD_FORMAT, 0, 0}, ZM_ERR_BAD_FORMAT},
      {{0, ZM_ERR_OUT_OF_MEMORY, ZM_ERR_BAD_FORMAT}, ZM_ERR_OUT_OF_MEMORY},
      {{0, 0, ZM_ERR_BAD_FORMAT}, ZM_ERR_BAD_FORMAT},
  };
  // Two full blocks and one of 10 bytes, hence three ParseData calls. In the third case the second
  // block's error wins over the different error of the last one.
  CTempFile file(Bytes(2 * 1024 * 1024 + 10, 4), "basefirstfailure");
  for (const Case& c : cases) {
    auto* stream = new CScriptedStream({{0, 0, 10, 10, 0}}, c.results);
    CScriptedFile parser(stream);
    CCollectingSink sink;
    EXPECT_EQ(ParsePath(parser, file.Path(), sink), c.parsed) << testing::PrintToString(c.results);
    EXPECT_EQ(stream->parseCalls, 3);
    // The frame comes out of the first call, so it is indexed even in the case where that call
    // returns an error.
    EXPECT_EQ(sink.frames.size(), 1u);
  }
}

TEST(FileParseBase, WithoutAFileOrAnInnerParser) {
  CScriptedFile parser(new CScriptedStream({}));
  CCollectingSink sink;
  CZMSmartPtr<IFileManipulate> none;
  // A pointer to an empty smart pointer and a null pointer are refused alike. Neither call adds a
  // summary to the sink, which is why the later parse into the same sink must leave exactly one.
  EXPECT_EQ(parser.ParseFile(&none, &sink), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(parser.ParseFile(nullptr, &sink), ZM_ERR_NULL_PARAMETER);
  // The file is still read to its end when the inner parser is missing.
  CTempFile file(Bytes(5000, 3), "basenoinner");
  CScriptedFile bare(nullptr);
  ASSERT_EQ(ParsePath(bare, file.Path(), sink), 0);
  ASSERT_EQ(sink.summaries.size(), 1u);
  EXPECT_EQ(sink.summaries[0].filelength, 5000u);
  EXPECT_EQ(sink.summaries[0].framecount, 0u);
}

}  // namespace
}  // namespace ZolmarTest::QNAV
