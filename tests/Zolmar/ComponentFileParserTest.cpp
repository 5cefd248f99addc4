// The file-parser object of the component interface: a recorded file of the
// maker's frames parsed on the worker thread, every frame reaching the
// host's callable as keys, frames read again by their index keys, and the
// summary once the parse is over.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ComponentObjects.h"
#include "ErrorCode.h"
#include "Osmelt/Component.h"
#include "Osmelt/ErrorReport.h"
#include "ParserMethod/FileAnalyzer.h"
#include "Zolmar/ComponentCodes.h"
#include "Zolmar/FileParserImpl.h"
#include "Zolmar/PublicFrame.h"
#include "Zolmar/ZolmarComponent.h"
#include "fixtures/QNAVFiles.h"
#include "fixtures/TestData.h"

namespace Quenor::Zolmar {
namespace {

namespace QNAV = ZolmarTest::QNAV;
using QNAV::Bytes;

// Planted with setLastError before a call that is expected to fail. A check of getLastError
// afterwards then shows that this call set the code, not an earlier failure.
constexpr uint32_t kUntouched = 12345;

// Tests reach the interface through the arrow, and take the raw pointer p where they need the
// implementation class behind it.
struct Parser : ZolmarTest::CMadeObject<IFileParser> {
  explicit Parser(const char* name) : CMadeObject("FileParser", name) {}
};

// What the callable saw, on the worker thread, until the last call.
struct Seen {
  // Guards the fields below, which the worker writes while the test thread waits. Tests read maps
  // and frames without it once WaitForTheEnd has returned, since no further call from the parse is
  // due by then.
  std::mutex mutex;
  std::condition_variable ended;
  std::vector<ZolmarKeyMap> maps;
  std::vector<Bytes> frames;
  bool done = false;
  // What the callable returns to the parser. A test may change it between calls, under the mutex.
  bool answer = true;

  // The callable captures this, so the Seen object has to outlive the parse. Tests make sure of
  // that by waiting for the end before they leave the scope.
  IFileParser::FrameCallable Callable() {
    return [this](ZolmarKeyMap& map, IZolmarData& data) {
      std::lock_guard<std::mutex> lock(mutex);
      maps.push_back(map);
      // The bytes are copied within the call, so later comparisons do not depend on how long the
      // buffer behind data lives. An empty frame gives an empty vector.
      const auto* bytes = reinterpret_cast<const uint8_t*>(data.getBuffer());
      frames.emplace_back(bytes, bytes + data.getLen());
      // A frame's map carries its fileindex and the closing summary call does not, so the missing
      // key marks the end.
      if (map.count("fileindex") == 0) {
        done = true;
        ended.notify_all();
      }
      return answer;
    };
  }
  // The predicate makes this return at once when the end came before the wait began. There is no
  // timeout: a parse that sends no closing call would block the test here.
  void WaitForTheEnd() {
    std::unique_lock<std::mutex> lock(mutex);
    ended.wait(lock, [this] { return done; });
  }
};

class ComponentFileParserRecording : public ::testing::Test {
 protected:
  ComponentFileParserRecording()
      : m_recording(QNAV::MixedRecording(30)), m_file(m_recording.bytes, "component") {}

  // Must stay declared before m_file, whose initializer reads the bytes of this recording; members
  // are initialized in declaration order.
  QNAV::Recording m_recording;
  QNAV::CTempFile m_file;
};

// Runs the whole sequence for a parser named for the format and for one named UNKNOWN, and expects
// the same results from both, the parse type included.
TEST_F(ComponentFileParserRecording, EveryFrameReachesTheCallableThenTheEnd) {
  for (const char* name : {"QNAV", "UNKNOWN"}) {
    SCOPED_TRACE(name);
    Parser parser(name);
    ASSERT_TRUE(parser->open(m_file.Path().c_str()));
    int parseType = 0;
    EXPECT_TRUE(parser->GetParseType(&parseType));
    EXPECT_EQ(parseType, 3);
    ZolmarKeyMap summary;
    // Before the parse the summary already has its eight keys, all zero. Even filelength is 0,
    // although the file is open.
    ASSERT_TRUE(parser->getFileInfo(summary));
    EXPECT_EQ(summary.size(), 8u);
    for (const auto& [key, value] : summary) EXPECT_EQ(value, 0) << key;

    Seen seen;
    ASSERT_TRUE(parser->startParse(seen.Callable()));
    seen.WaitForTheEnd();
    const size_t frames = m_recording.starts.size();
    // One call for each frame and one more for the summary. This is an ASSERT because the loop
    // below indexes maps by frame number.
    ASSERT_EQ(seen.maps.size(), frames + 1);
    for (size_t i = 0; i < frames; ++i) {
      const ZolmarKeyMap& map = seen.maps[i];
      ASSERT_EQ(map.at("fileindex"), static_cast<int64_t>(i));
      EXPECT_EQ(map.at("fileoffset"), static_cast<int64_t>(m_recording.starts[i]));
      EXPECT_EQ(map.at("streamtype"), 6);
      EXPECT_GE(map.at("process"), 0);
      EXPECT_LE(map.at("process"), 100);
      // A frame runs up to the start of the next one, and the last frame up to the end of the
      // file. The recording must therefore have no gap between frames for this comparison to hold.
      const uint64_t end = i + 1 < frames ? m_recording.starts[i + 1] : m_recording.bytes.size();
      const Bytes expected(m_recording.bytes.begin() + static_cast<std::ptrdiff_t>(m_recording.starts[i]),
                           m_recording.bytes.begin() + static_cast<std::ptrdiff_t>(end));
      EXPECT_EQ(seen.frames[i], expected) << "frame " << i;
    }
    EXPECT_EQ(seen.maps[0].at("frametype"), 86);
    EXPECT_EQ(seen.maps[0].at("width"), 1280);
    EXPECT_EQ(seen.maps[2].at("frametype"), 65);

    const ZolmarKeyMap& last = seen.maps.back();
    EXPECT_EQ(last.at("process"), 100);
    EXPECT_EQ(last.at("frametype"), 85) << "the frame keys of an empty frame";
    EXPECT_EQ(last.at("framedatalen"), 0);
    // The closing map has no index keys, neither fileindex nor fileoffset, but does carry the
    // summary's keys such as framecount.
    EXPECT_EQ(last.count("fileoffset"), 0u);
    EXPECT_EQ(last.at("framecount"), static_cast<int64_t>(frames));
    EXPECT_TRUE(seen.frames.back().empty());

    // The map still holds the zeros read before the parse, so the checks below also show that the
    // call overwrites keys that are already there.
    ASSERT_TRUE(parser->getFileInfo(summary));
    EXPECT_EQ(summary.at("framecount"), static_cast<int64_t>(frames));
    EXPECT_EQ(summary.at("videocount"), m_recording.video);
    EXPECT_EQ(summary.at("audiocount"), m_recording.audio);
    EXPECT_EQ(summary.at("keyframecount"), m_recording.iframes);
    EXPECT_EQ(summary.at("filelength"), static_cast<int64_t>(m_recording.bytes.size()));
    uint32_t percent = 0;
    EXPECT_TRUE(parser->getProcess(percent));
    EXPECT_EQ(percent, 100u);
  }
}

// Parses once to learn what the callable was told about each frame, then asks for single frames by
// index and compares keys and bytes with what was seen then.
TEST_F(ComponentFileParserRecording, FramesReadAgainByTheirIndexKeys) {
  Parser parser("QNAV");
  ASSERT_TRUE(parser->open(m_file.Path().c_str()));
  Seen seen;
  ASSERT_TRUE(parser->startParse(seen.Callable()));
  seen.WaitForTheEnd();

  // These also index seen.maps and seen.frames, so they must stay below the recording's frame
  // count.
  for (int64_t index : {0, 5, 17}) {
    SCOPED_TRACE(index);
    // The map works both ways: it goes in with the index alone and comes back with the frame,
    // index and summary keys filled in.
    ZolmarKeyMap map = {{"fileindex", index}};
    TSharedPtr<IZolmarData> data;
    ASSERT_TRUE(parser->getFrameDataByIndexInfo(map, data));
    const ZolmarKeyMap& during = seen.maps[static_cast<size_t>(index)];
    for (const char* key : {"frametype", "framesubtype", "frameseq", "framedatalen", "framebodylen", "headerlen"}) {
      EXPECT_EQ(map.at(key), during.at(key)) << key;
    }
    EXPECT_EQ(map.at("fileindex"), index);
    EXPECT_EQ(map.at("fileoffset"), during.at("fileoffset")) << "the parser tells where the frame lies";
    EXPECT_EQ(map.at("framecount"), static_cast<int64_t>(m_recording.starts.size())) << "the summary's keys";
    ASSERT_TRUE(data);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data->getBuffer());
    EXPECT_EQ(Bytes(bytes, bytes + data->getLen()), seen.frames[static_cast<size_t>(index)]);
  }
  // An index far past the recording's end fails and leaves the data pointer empty.
  ZolmarKeyMap map = {{"fileindex", 100000}};
  TSharedPtr<IZolmarData> data;
  EXPECT_FALSE(parser->getFrameDataByIndexInfo(map, data));
  EXPECT_FALSE(data);
  // INT64_MAX plus a header length of 1 does not fit in int64_t. Such keys have to be refused as a
  // bad parameter, not turned into a wrapped file position.
  map = {{"fileindex", 1}, {"fileoffset", INT64_MAX}, {"headerlen", 1}};
  setLastError(kUntouched);
  EXPECT_FALSE(parser->getFrameDataByIndexInfo(map, data));
  EXPECT_EQ(getLastError(), COMPONENT_ERR_PARAMETER);
}

TEST_F(ComponentFileParserRecording, TheCallablesAnswerGoesBackToTheAnalyzer) {
  Parser parser("QNAV");
  ASSERT_TRUE(parser->open(m_file.Path().c_str()));
  Seen seen;
  ASSERT_TRUE(parser->startParse(seen.Callable()));
  seen.WaitForTheEnd();
  ZM_FileFrameInfo record{};
  // The downcast is valid because the factory's object is a CFileParserImpl. It is passed as the
  // last argument of OnFileFrame, the pointer by which the static callback finds its object.
  auto* impl = static_cast<CFileParserImpl*>(parser.p);
  // Called directly on the test thread after the parse is over, which shows that the object still
  // keeps the callable. An answer of true becomes 0, and false becomes -1 below.
  EXPECT_EQ(CFileParserImpl::OnFileFrame(nullptr, &record, nullptr, 10, impl), 0);
  {
    // The lock ends with this block, because the callable takes the same mutex inside OnFileFrame.
    // Holding it across that call would deadlock.
    std::lock_guard<std::mutex> lock(seen.mutex);
    seen.answer = false;
  }
  EXPECT_EQ(CFileParserImpl::OnFileFrame(nullptr, &record, nullptr, 10, impl), -1);
  // The 10 handed to OnFileFrame as its fourth argument is what the host finds under the process
  // key.
  EXPECT_EQ(seen.maps.back().at("process"), 10);
}

// The refused start must neither replace the first callable nor disturb the count of calls it
// gets: the first sees all frames and the summary, the second sees nothing.
TEST_F(ComponentFileParserRecording, ASecondStartLeavesTheRunningParseAlone) {
  Parser parser("QNAV");
  ASSERT_TRUE(parser->open(m_file.Path().c_str()));
  Seen first;
  ASSERT_TRUE(parser->startParse(first.Callable()));
  Seen second;
  setLastError(kUntouched);
  EXPECT_FALSE(parser->startParse(second.Callable()));
  EXPECT_EQ(getLastError(), COMPONENT_ERR_THREAD);
  first.WaitForTheEnd();
  EXPECT_EQ(first.maps.size(), m_recording.starts.size() + 1);
  std::lock_guard<std::mutex> lock(second.mutex);
  EXPECT_TRUE(second.maps.empty());
}

// The callable holds the worker at its first frame while the host opens
// another file on the same object: the parse reads the file it began with,
// to its end, and the open is refused.
TEST_F(ComponentFileParserRecording, OpeningAnotherFileWhileTheParseRunsIsRefused) {
  // The filelength check at the end tells which file was read, which works as long as this
  // recording and the fixture's differ in length.
  const QNAV::Recording other = QNAV::MixedRecording(5);
  QNAV::CTempFile otherFile(other.bytes, "component-other");
  Parser parser("QNAV");
  ASSERT_TRUE(parser->open(m_file.Path().c_str()));
  Seen seen;
  // The gate is a two-way handshake. The worker sets inside and waits for let; the test waits for
  // inside, tries its open, then sets let.
  std::mutex gate;
  std::condition_variable moved;
  bool inside = false;
  bool let = false;
  // Wrapped by the lambda below and called after the gate's lock is released, so recording a frame
  // does not hold up the test thread at the gate.
  IFileParser::FrameCallable record = seen.Callable();
  ASSERT_TRUE(parser->startParse([&](ZolmarKeyMap& map, IZolmarData& data) {
    {
      std::unique_lock<std::mutex> hold(gate);
      inside = true;
      moved.notify_all();
      // The wait gives up the mutex, so the test can enter the gate. Since let stays true once
      // set, later frames pass straight through.
      moved.wait(hold, [&] { return let; });
    }
    return record(map, data);
  }));
  {
    // Without this wait the open could come before the worker has reached its first frame, and the
    // test would not show what happens in the middle of a parse.
    std::unique_lock<std::mutex> hold(gate);
    moved.wait(hold, [&] { return inside; });
  }
  setLastError(kUntouched);
  EXPECT_FALSE(parser->open(otherFile.Path().c_str()));
  EXPECT_EQ(getLastError(), COMPONENT_ERR_FILE_OPEN);
  {
    // Has to come before WaitForTheEnd, since the worker stays at its first frame until let is
    // set.
    std::lock_guard<std::mutex> hold(gate);
    let = true;
    moved.notify_all();
  }
  seen.WaitForTheEnd();
  ASSERT_EQ(seen.maps.size(), m_recording.starts.size() + 1);
  EXPECT_EQ(seen.maps.back().at("filelength"), static_cast<int64_t>(m_recording.bytes.size()));
}

// What a host does to the object from inside its own callable: the call
// returns, no further frame (nor the end) reaches the callable, and the
// callable may go on using what it captured after the object has gone.
TEST_F(ComponentFileParserRecording, CloseOrDestroyFromInsideTheCallable) {
  enum class Inside { Close, Destroy, Release, CloseThenDestroy };
  // Two frames pass normally and the third call acts on the object. The count must still be 3 at
  // the end: a further frame or the summary would make it 4 or more.
  constexpr int kActingCall = 3;
  for (Inside action : {Inside::Close, Inside::Destroy, Inside::Release, Inside::CloseThenDestroy}) {
    SCOPED_TRACE(static_cast<int>(action));
    // The object is made by hand here, not through Parser, because in three of the four cases the
    // callable itself ends its life.
    initZolmarComponentLibrary();
    auto* factory = dynamic_cast<IFileParser::IFactory*>(Component::findFactory("FileParser"));
    ASSERT_NE(factory, nullptr);
    IFileParser* parser = factory->create("QNAV");
    ASSERT_NE(parser, nullptr);
    ASSERT_TRUE(parser->open(m_file.Path().c_str()));
    // Lives outside the parser, on the test's stack, so the callable can go on using it after the
    // parser has been destroyed.
    struct State {
      std::mutex mutex;
      std::condition_variable acted;
      int calls = 0;
      bool done = false;
      bool closed = false;
    } state;
    ASSERT_TRUE(parser->startParse([&state, parser, action](ZolmarKeyMap&, IZolmarData&) {
      int calls = 0;
      {
        std::lock_guard<std::mutex> hold(state.mutex);
        // Copied to a local so that the mutex is free again before close, destroy or release is
        // called.
        calls = ++state.calls;
      }
      if (calls != kActingCall) return true;
      if (action == Inside::Close || action == Inside::CloseThenDestroy) {
        // The result is taken first and stored under the lock afterwards, so close does not run
        // with the mutex held.
        bool closed = parser->close();
        std::lock_guard<std::mutex> hold(state.mutex);
        state.closed = closed;
      }
      if (action == Inside::Destroy || action == Inside::CloseThenDestroy) {
        // From here on the callable touches nothing but state; the parser pointer must not be used
        // again.
        parser->destroy();
      } else if (action == Inside::Release) {
        parser->release();
      }
      std::lock_guard<std::mutex> hold(state.mutex);
      // Set last, after the action and its result, so the test thread does not read closed or
      // destroy the parser while the action is still running.
      state.done = true;
      state.acted.notify_all();
      return true;
    }));
    {
      std::unique_lock<std::mutex> hold(state.mutex);
      state.acted.wait(hold, [&] { return state.done; });
    }
    if (action == Inside::Close || action == Inside::CloseThenDestroy) {
      EXPECT_TRUE(state.closed);
    }
    // Closing leaves the object alive, so this case still owes it a destroy. The other three have
    // already given theirs up, and a second one would reach a dead object.
    if (action == Inside::Close) parser->destroy();
    // The object whose worker ended it is gone once this returns.
    CFileAnalyzer::WaitForDeferredDestructions();
    // The count is final only after the wait above. That wait also keeps state from leaving scope
    // while a worker might still use it.
    std::lock_guard<std::mutex> hold(state.mutex);
    EXPECT_EQ(state.calls, kActingCall);
  }
}

// A parser that finds no frame and holds the host's calls until it is let
// go, and tells whether it died under one of them.
struct HeldCalls {
  std::mutex mutex;
  std::condition_variable moved;
  bool inside = false;
  bool let = false;
  // A copy of inside taken by the parser's destructor: true means the parser was destroyed while a
  // host call was still held in it.
  bool diedUnderACall = false;
  int gone = 0;
  // inside is true from entry until the call is let go, both changes being made under the mutex.
  // let is not reset, so once it is set later calls pass without waiting.
  void Hold() {
    std::unique_lock<std::mutex> hold(mutex);
    inside = true;
    moved.notify_all();
    moved.wait(hold, [this] { return let; });
    inside = false;
  }
};
// The parsers are made with no arguments and find their test's record here. It must be set before
// one is made and stay set until its destructor has run.
HeldCalls* g_held = nullptr;

class CHoldingFileParser : public IFileAnalzyer {
 public:
  ~CHoldingFileParser() override {
    std::lock_guard<std::mutex> hold(g_held->mutex);
    g_held->diedUnderACall = g_held->inside;
    ++g_held->gone;
  }
  // Reports success without calling back, so the parse ends at once and the host's callable gets
  // just the summary call.
  int ParseFile(CZMSmartPtr<IFileManipulate>*, IIndexCallBack*) override { return 0; }
  int ParseSlice(CZMSmartPtr<IFileManipulate>*, IIndexCallBack*, int64_t, int64_t) override { return 0; }
  int GetProcess(uint32_t* percent) override {
    // The hold comes before the member is read. Had the parser been freed meanwhile, the next line
    // would read a dead object, which is the case the test is about. GetFrameByIndex is built the
    // same way.
    g_held->Hold();
    *percent = m_nPercent;
    return 0;
  }
  int GetFrameByIndex(IndexInfo*, FrameInfo*, FrameExtInfo*) override {
    g_held->Hold();
    return m_nFound;
  }
  void Stop() override {}
  int GetOneIndex(uint32_t, IndexInfo*, FrameInfo*, FrameExtInfo*) override { return 0; }
  int GetIndexCount(uint32_t, uint32_t*) override { return 0; }
  int GetAllIndex(uint32_t, IndexInfo*, FrameInfo*, int32_t, uint32_t*) override { return 0; }

 private:
  // Differs from the 100 that a closed object reports, so the value shows whether the parser
  // answered.
  uint32_t m_nPercent = 50;
  int m_nFound = ZM_ERR_OUT_OF_RANGE;
};

// One host thread closes the object while another is inside a call on it:
// the close returns at once, and the parser goes when that call is done.
TEST_F(ComponentFileParserRecording, CloseWhileAnotherThreadIsInsideACall) {
  // Both calls are tried, since each goes through the object into the parser and must keep it
  // alive until it returns.
  enum class Call { Progress, FrameByIndex };
  for (Call call : {Call::Progress, Call::FrameByIndex}) {
    SCOPED_TRACE(static_cast<int>(call));
    HeldCalls held;
    g_held = &held;
    Parser parser("QNAV");
    // Makes the object use the holding parser whatever number it passes to the maker.
    static_cast<CFileParserImpl*>(parser.p)->SetParserMaker([](uint32_t) -> IFileAnalzyer* {
      return new CHoldingFileParser();
    });
    ASSERT_TRUE(parser->open(m_file.Path().c_str()));
    Seen seen;
    ASSERT_TRUE(parser->startParse(seen.Callable()));
    // With the parse finished, the host's call is the one thing still using the parser when close
    // comes.
    seen.WaitForTheEnd();

    bool answered = false;
    uint32_t percent = 0;
    // This thread writes answered and percent without a lock; they are read after join, which
    // orders the two.
    std::thread host([&] {
      if (call == Call::Progress) {
        answered = parser->getProcess(percent);
      } else {
        ZolmarKeyMap map{{"fileindex", 0}};
        TSharedPtr<IZolmarData> data;
        answered = parser->getFrameDataByIndexInfo(map, data);
      }
    });
    {
      std::unique_lock<std::mutex> hold(held.mutex);
      held.moved.wait(hold, [&] { return held.inside; });
    }
    // The host's call is let go only further down, so a close that waited for it would hang the
    // test here.
    EXPECT_TRUE(parser->close());
    {
      std::lock_guard<std::mutex> hold(held.mutex);
      EXPECT_EQ(held.gone, 0) << "the parser lives while the call runs";
      held.let = true;
      held.moved.notify_all();
    }
    host.join();
    EXPECT_EQ(held.gone, 1);
    EXPECT_FALSE(held.diedUnderACall);
    // Progress still returns the parser's own 50 although the object was closed in the meantime.
    // The frame call fails because the parser answers ZM_ERR_OUT_OF_RANGE.
    if (call == Call::Progress) {
      EXPECT_TRUE(answered);
      EXPECT_EQ(percent, 50u);
    } else {
      EXPECT_FALSE(answered);
    }
    uint32_t after = 0;
    EXPECT_TRUE(parser->getProcess(after));
    EXPECT_EQ(after, 100u) << "closed: no parser";
    // Parser's destructor runs after this line, at the end of the loop body. That works because
    // the holding parser, which needs g_held in its own destructor, has already gone.
    g_held = nullptr;
  }
}

// A parser that reports one frame and says when it is asked to stop.
struct StopSeen {
  std::mutex mutex;
  std::condition_variable moved;
  bool stopping = false;
};
StopSeen* g_stopSeen = nullptr;

// Inherits the destructor that counts in g_held, so a test using this class has to set g_held as
// well as g_stopSeen.
class COneFrameFileParser : public CHoldingFileParser {
 public:
  int ParseFile(CZMSmartPtr<IFileManipulate>*, IIndexCallBack* sink) override {
    FrameInfo frame{};
    frame.frametype = FRAME_TYPE_VIDEO;
    frame.framedata = m_frame;
    frame.framedatalen = sizeof m_frame;
    IndexInfo entry{};
    sink->OnFrameIndex(&entry, &frame, nullptr);
    return 0;
  }
  // Answers at once instead of holding like the base class. The callable asks while destroy is
  // waiting for it, and nothing in that test would set let.
  int GetProcess(uint32_t* percent) override {
    *percent = 40;
    return 0;
  }
  // Reached when the destruction begins; it wakes the callable that waits for stopping.
  void Stop() override {
    std::lock_guard<std::mutex> hold(g_stopSeen->mutex);
    g_stopSeen->stopping = true;
    g_stopSeen->moved.notify_all();
  }

 private:
  uint8_t m_frame[8] = {};
};

// The host destroys the object on its own thread while the callable, on the
// worker, goes on calling it: the destruction waits for the callable, which
// finds the object whole meanwhile.
TEST(ComponentFileParser, DestroyedFromAnotherThreadWhileTheCallableUsesIt) {
  HeldCalls held;
  g_held = &held;
  StopSeen stop;
  g_stopSeen = &stop;
  // The content does not matter, since the replaced parser does not read the file; open just needs
  // one that exists.
  QNAV::CTempFile file(Bytes(64, 1), "component-destroyed");
  initZolmarComponentLibrary();
  auto* factory = dynamic_cast<IFileParser::IFactory*>(Component::findFactory("FileParser"));
  ASSERT_NE(factory, nullptr);
  IFileParser* parser = factory->create("QNAV");
  ASSERT_NE(parser, nullptr);
  static_cast<CFileParserImpl*>(parser)->SetParserMaker([](uint32_t) -> IFileAnalzyer* {
    return new COneFrameFileParser();
  });
  ASSERT_TRUE(parser->open(file.Path().c_str()));
  std::mutex mutex;
  std::condition_variable moved;
  bool inside = false;
  bool answered = false;
  uint32_t percent = 0;
  ASSERT_TRUE(parser->startParse([&](ZolmarKeyMap& map, IZolmarData&) {
    // A summary call, should one come, must not go through the handshake again.
    if (map.count("fileindex") == 0) return true;
    {
      std::lock_guard<std::mutex> hold(mutex);
      inside = true;
      moved.notify_all();
    }
    {
      // Holds the callable until the destruction has asked the parser to stop, so the getProcess
      // below runs while destroy is under way on the other thread.
      std::unique_lock<std::mutex> hold(stop.mutex);
      stop.moved.wait(hold, [&] { return stop.stopping; });
    }
    answered = parser->getProcess(percent);
    return false;
  }));
  {
    std::unique_lock<std::mutex> hold(mutex);
    moved.wait(hold, [&] { return inside; });
  }
  // Returns after the callable has, which is why answered and percent can be read right after it
  // without a lock.
  parser->destroy();
  EXPECT_TRUE(answered);
  EXPECT_EQ(percent, 40u);
  EXPECT_EQ(held.gone, 1);
  g_stopSeen = nullptr;
  g_held = nullptr;
}

// The calls share one object that has no file open throughout, so each error belongs to that state
// or to the argument passed.
TEST(ComponentFileParser, FailuresAndTheirErrorNumbers) {
  Parser parser("UNKNOWN");
  setLastError(kUntouched);
  EXPECT_FALSE(parser->open(nullptr));
  EXPECT_EQ(getLastError(), COMPONENT_ERR_INVALID_HANDLE);
  // Starts at -1 to show that the failing call writes 0 to it.
  int parseType = -1;
  EXPECT_FALSE(parser->GetParseType(&parseType));
  EXPECT_EQ(parseType, 0);
  EXPECT_EQ(getLastError(), COMPONENT_ERR_TYPE_NOT_KNOWN);
  Seen seen;
  EXPECT_FALSE(parser->startParse(seen.Callable()));
  EXPECT_EQ(getLastError(), COMPONENT_ERR_STREAM_TYPE);
  // The same unopened object gave COMPONENT_ERR_STREAM_TYPE for a real callable, so an empty one
  // is noticed before the missing file is.
  EXPECT_FALSE(parser->startParse(IFileParser::FrameCallable()));
  EXPECT_EQ(getLastError(), COMPONENT_ERR_PARAMETER);
  EXPECT_FALSE(parser->open(ZolmarTest::DataPath("no-such-file.bin").c_str()));
  EXPECT_EQ(getLastError(), COMPONENT_ERR_FILE_OPEN);
  EXPECT_FALSE(parser->GetParseType(nullptr));
  // Closing with nothing open counts as success.
  EXPECT_TRUE(parser->close());
  EXPECT_FALSE(parser->rev_func1());
  EXPECT_EQ(getLastError(), COMPONENT_ERR_RESERVED_SLOT);
  EXPECT_FALSE(parser->rev_func23());
  EXPECT_EQ(parser->getVersion().text(), "1.3.44.47121");
}

TEST(ComponentFileParser, SetExtInfoTakesTheTwoKeyNames) {
  Parser parser("QNAV");
  const Bytes key(16, 5);
  // Each row gives a case name, the key name, the data, its length and the expected answer. A zero
  // length, a null name or null data is refused. An unrelated key name is answered with true
  // although it has no effect, so true alone does not prove that a key was taken.
  ZolmarTest::ExpectExtInfoAnswers(parser, {
      {"aes", "encryptkey_aes", key.data(), 16, true},
      {"key_records", "encryptkey_aes256", key.data(), 16, true},
      {"empty_key", "encryptkey_aes", key.data(), 0, false},
      {"other_key_has_no_effect", "encrypttype_gm_sm4_ofb", key.data(), 16, true},
      {"null_key", nullptr, key.data(), 16, false},
      {"null_data", "encryptkey_aes", nullptr, 16, false},
  });
}

// Bytes 1, 2, 3, ... over a record, then the fields the public record does
// not carry cleared.
FrameInfo PatternFrame(uint32_t frameType, uint32_t streamType, uint32_t subType) {
  FrameInfo frame;
  auto* bytes = reinterpret_cast<uint8_t*>(&frame);
  // Fills padding as well as fields, since the round trip is compared with memcmp. The value
  // wraps: byte 254 holds 255, byte 255 holds 0 and byte 256 holds 1 again.
  for (size_t i = 0; i < sizeof frame; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  frame.frametype = frameType;
  frame.streamtype = streamType;
  frame.framesubtype = subType;
  // The low 16 bits alone survive the round trip, so the upper half is cleared before the
  // comparison.
  frame.keycheck &= 0xFFFFu;
  frame.keytagoffset = 0;
  std::memset(frame.scheme2keyid, 0, sizeof frame.scheme2keyid);
  frame.scheme2mode = 0;
  std::memset(frame.scheme2iv, 0, sizeof frame.scheme2iv);
  frame.scheme2tagoffset = 0;
  frame.enctagoffset = 0;
  frame.decrypted = 0;
  frame.tagb8value = 0;
  frame.packetlist = nullptr;
  frame.packetcount = 0;
  frame.chunksamples = 0;
  frame.chunkposition = 0;
  return frame;
}

// Counts down from 200, so its bytes differ from the frame's pattern at the same place. extseq and
// extsubtype are set to what comes back from the record: the frame's own sequence number and 0.
FrameExtInfo PatternExt(const FrameInfo& frame) {
  FrameExtInfo ext;
  auto* bytes = reinterpret_cast<uint8_t*>(&ext);
  for (size_t i = 0; i < sizeof ext; ++i) bytes[i] = static_cast<uint8_t>(200 - i);
  ext.extseq = frame.frameseq;
  ext.extsubtype = 0;
  return ext;
}

TEST(ComponentFileParser, RecordsComeBackAsTheFramesTheyWereMadeOf) {
  struct Case {
    uint32_t frameType, streamType, subType;
    bool extension;
  };
  // The extension is expected back for frame type 1 with stream type 8 or 13 and subtypes 0, 18
  // and 20. Subtypes 1 and 8, frame type 2 and stream types 7 and 150 must give a zeroed one.
  const Case cases[] = {{1, 8, 0, true},   {1, 13, 18, true}, {1, 8, 20, true}, {1, 8, 1, false},
                        {1, 8, 8, false},  {2, 8, 0, false},  {1, 7, 0, false}, {1, 150, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frameType << "/" << c.streamType << "/" << c.subType);
    const FrameInfo frame = PatternFrame(c.frameType, c.streamType, c.subType);
    const FrameExtInfo ext = PatternExt(frame);
    ZM_FileFrameInfo record;
    CopyToPublicFileFrame(frame, &ext, &record);
    // Neither output is given an initial value, so the byte comparisons hold only if RecordToFrame
    // fills both structures completely.
    FrameInfo back;
    FrameExtInfo backExt;
    CFileParserImpl::RecordToFrame(record, &back, &backExt);
    EXPECT_EQ(std::memcmp(&back, &frame, sizeof frame), 0);
    const FrameExtInfo none{};
    EXPECT_EQ(std::memcmp(&backExt, c.extension ? &ext : &none, sizeof ext), 0);
  }
}

// A null object pointer is answered with 0, the same value OnFileFrame gives when the callable
// wants to go on.
TEST(ComponentFileParser, CallbacksWithoutTheirObjectDoNothing) {
  ZM_FileFrameInfo record{};
  EXPECT_EQ(CFileParserImpl::OnFileFrame(nullptr, &record, nullptr, 50, nullptr), 0);
  EXPECT_EQ(CFileParserImpl::OnFileSummary(nullptr, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace Quenor::Zolmar
