// The lifetime of file handles as hosts meet it under threads: a destroy or
// ZM_ReleaseLibrary from inside the handle's own callback while another host
// thread has a call in flight, a destroy from another thread under such a
// call, and two threads starting one parse. The parser is scripted, so every
// step happens in a chosen order without waiting on the clock.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "FileAnalzyer/IndexList.h"
#include "FrameInfo.h"
#include "ParserInterface.h"
#include "ParserMethod/FileAnalyzer.h"
#include "Zolmar/HandleMgr.h"
#include "fixtures/QNAVFiles.h"
#include "zolmar/zolmar.h"

namespace Quenor::Zolmar {
namespace {

using ZolmarTest::QNAV::Bytes;
using ZolmarTest::QNAV::CTempFile;

constexpr int kFrames = 40;
constexpr int kFrameWhereTheCallGoesOn = 10;
constexpr uint8_t kHostFill = 0xCD;

enum class Destroyer { OwnCallbackDestroy, OwnCallbackRelease, OtherThreadDestroy, OtherThreadRelease };
enum class InFlight { IndexCount, FrameByIndex };

// What the scripted parser does and what the host saw, shared by the
// parser (on the worker and on the host's calling thread) and the test.
struct Script {
  std::mutex lock;
  std::condition_variable changed;
  Destroyer destroyer = Destroyer::OtherThreadDestroy;
  bool callInside = false;   // the host's call has reached the parser
  bool callLet = false;      // the parser may let it return
  bool callReturned = false; // the host's call has returned
  bool destroyed = false;    // the host's destroy has returned
  uint32_t destroyResult = 99;
  int callbacksAfterDestroy = 0;
  int parsersGone = 0;
  ZM_HANDLE handle = 0;

  template <class Condition>
  void WaitFor(Condition condition) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, condition);
  }
  void Set(bool Script::*flag) {
    std::lock_guard<std::mutex> hold(lock);
    this->*flag = true;
    changed.notify_all();
  }
  bool DestroysInCallback() const {
    return destroyer == Destroyer::OwnCallbackDestroy || destroyer == Destroyer::OwnCallbackRelease;
  }
};

Script* g_script = nullptr;

uint32_t DestroyAs(Destroyer destroyer, ZM_HANDLE handle) {
  bool release = destroyer == Destroyer::OwnCallbackRelease || destroyer == Destroyer::OtherThreadRelease;
  return release ? ZM_ReleaseLibrary() : ZM_Destroy(handle);
}

// A parser that keeps reporting frames after it was asked to stop, as a
// parser deep in a large block does, and holds the host's calls until the
// script lets them go.
class CScriptedFileParser : public IFileAnalzyer {
 public:
  ~CScriptedFileParser() override {
    std::lock_guard<std::mutex> hold(g_script->lock);
    ++g_script->parsersGone;
  }

  int ParseFile(CZMSmartPtr<IFileManipulate>* /*file*/, IIndexCallBack* sink) override {
    Script& script = *g_script;
    for (int i = 0; i < kFrames; ++i) {
      FrameInfo frame{};
      frame.frametype = FRAME_TYPE_VIDEO;
      frame.framedata = m_frame;
      frame.framedatalen = sizeof m_frame;
      IndexInfo entry{};
      entry.fileindex = i;
      sink->OnFrameIndex(&entry, &frame, nullptr);
      if (i == kFrameWhereTheCallGoesOn && script.DestroysInCallback()) {
        // The call in flight returns while this worker still runs.
        script.Set(&Script::callLet);
        script.WaitFor([&] { return script.callReturned; });
      }
    }
    return 0;
  }
  int ParseSlice(CZMSmartPtr<IFileManipulate>* file, IIndexCallBack* sink, int64_t, int64_t) override {
    return ParseFile(file, sink);
  }
  int GetProcess(uint32_t* percent) override {
    *percent = 50;
    return 0;
  }
  int GetFrameByIndex(IndexInfo* /*entry*/, FrameInfo* frame, FrameExtInfo* /*ext*/) override {
    HoldCall();
    frame->framedata = m_frame;
    frame->framedatalen = sizeof m_frame;
    return 0;
  }
  void Stop() override {}
  int GetOneIndex(uint32_t, IndexInfo*, FrameInfo*, FrameExtInfo*) override { return 0; }
  int GetIndexCount(uint32_t, uint32_t* count) override {
    HoldCall();
    *count = kFrames;
    return 0;
  }
  int GetAllIndex(uint32_t, IndexInfo*, FrameInfo*, int32_t, uint32_t*) override { return 0; }

 private:
  static void HoldCall() {
    Script& script = *g_script;
    script.Set(&Script::callInside);
    script.WaitFor([&] { return script.callLet; });
  }

  uint8_t m_frame[16] = {};
};

IFileAnalzyer* MakeScripted(uint32_t /*type*/) { return new CScriptedFileParser(); }

int ZM_CALL OnFrame(void* /*object*/, ZM_FileFrameInfo* /*record*/, ::IndexInfo* /*entry*/, uint32_t /*percent*/,
                    void* user) {
  auto& script = *static_cast<Script*>(user);
  {
    std::lock_guard<std::mutex> hold(script.lock);
    if (script.destroyed) ++script.callbacksAfterDestroy;
  }
  if (!script.DestroysInCallback() || script.destroyed) return 0;
  script.WaitFor([&] { return script.callInside; });
  script.destroyResult = DestroyAs(script.destroyer, script.handle);
  script.Set(&Script::destroyed);
  return 0;
}

class FileLifetime : public ::testing::Test {
 protected:
  void TearDown() override { g_script = nullptr; }
  Script& NewScript() {
    m_script = std::make_unique<Script>();
    g_script = m_script.get();
    return *m_script;
  }

  // A handle of ZM_CreateFileHandle whose parser follows the script.
  ZM_HANDLE OpenScripted(CFileAnalyzer::ParserMaker maker = &MakeScripted) {
    auto* analyzer = new CFileAnalyzer();
    analyzer->SetParserMaker(maker);
    if (analyzer->Open(STREAM_TYPE_QNAV, file.Path().c_str()) != 0) {
      delete analyzer;
      return 0;
    }
    return CHandleMgr::Instance().Register(analyzer, CHandleMgr::kFileObject);
  }

  CTempFile file{Bytes(64, 1), "lifetime"};

 private:
  std::unique_ptr<Script> m_script;
};

TEST_F(FileLifetime, ADestroyWhileAHostCallIsInFlight) {
  struct Case {
    const char* name;
    Destroyer destroyer;
    InFlight call;
    uint32_t callResult;
  } cases[] = {
      {"destroy in callback, index count", Destroyer::OwnCallbackDestroy, InFlight::IndexCount, 0},
      {"destroy in callback, frame by index", Destroyer::OwnCallbackDestroy, InFlight::FrameByIndex, 1},
      {"release library in callback, frame by index", Destroyer::OwnCallbackRelease, InFlight::FrameByIndex, 1},
      {"destroy from another thread, frame by index", Destroyer::OtherThreadDestroy, InFlight::FrameByIndex, 1},
      {"release library from another thread, frame by index", Destroyer::OtherThreadRelease,
       InFlight::FrameByIndex, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script& script = NewScript();
    script.destroyer = c.destroyer;
    script.handle = OpenScripted();
    ASSERT_GT(script.handle, 0);
    ASSERT_EQ(ZM_FileParser(script.handle, OnFrame, nullptr, &script), 0u);

    ZM_FrameInfo record;
    std::memset(&record, kHostFill, sizeof record);
    uint32_t callResult = 99;
    std::thread host([&] {
      IndexInfo entry{};
      uint32_t count = 0;
      callResult = c.call == InFlight::IndexCount
                       ? ZM_GetIndexCount(script.handle, 0xFFFFFFFFu, &count)
                       : ZM_GetFrameByIndex(script.handle, reinterpret_cast<::IndexInfo*>(&entry), &record);
      script.Set(&Script::callReturned);
    });
    if (!script.DestroysInCallback()) {
      script.WaitFor([&] { return script.callInside; });
      script.destroyResult = DestroyAs(c.destroyer, script.handle);
      script.Set(&Script::destroyed);
      script.Set(&Script::callLet);
    }
    host.join();
    script.WaitFor([&] { return script.destroyed; });
    EXPECT_EQ(script.destroyResult, 0u);
    EXPECT_EQ(callResult, c.callResult);
    // A call that lost its handle hands out nothing.
    if (c.callResult == 1) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
      for (size_t i = 0; i < sizeof record; ++i) ASSERT_EQ(bytes[i], kHostFill) << "byte " << i;
    }
    EXPECT_EQ(ZM_Destroy(script.handle), 1u);
    // As a host does before unloading: every object ends.
    EXPECT_EQ(ZM_ReleaseLibrary(), 0u);
    std::lock_guard<std::mutex> hold(script.lock);
    EXPECT_EQ(script.parsersGone, 1);
    if (script.DestroysInCallback()) {
      EXPECT_EQ(script.callbacksAfterDestroy, 0);
    }
  }
}

// The first start is held inside its parser's creation while a second
// thread starts the same handle.
struct StartRace {
  std::mutex lock;
  std::condition_variable changed;
  int made = 0;
  bool secondReturned = false;
};
StartRace* g_race = nullptr;

IFileAnalzyer* MakeHeldAtFirst(uint32_t type) {
  StartRace& race = *g_race;
  std::unique_lock<std::mutex> hold(race.lock);
  if (race.made++ == 0) {
    race.changed.notify_all();
    race.changed.wait(hold, [&] { return race.secondReturned; });
  }
  return MakeScripted(type);
}

int ZM_CALL Ignore(void*, ZM_FileFrameInfo*, ::IndexInfo*, uint32_t, void*) { return 0; }

TEST_F(FileLifetime, TwoThreadsStartingOneHandleStartOneParse) {
  StartRace race;
  g_race = &race;
  Script& script = NewScript();
  script.callLet = true;
  const ZM_HANDLE handle = OpenScripted(&MakeHeldAtFirst);
  ASSERT_GT(handle, 0);
  uint32_t first = 99;
  std::thread starter([&] { first = ZM_FileParser(handle, Ignore, nullptr, nullptr); });
  {
    std::unique_lock<std::mutex> hold(race.lock);
    race.changed.wait(hold, [&] { return race.made == 1; });
  }
  const uint32_t second = ZM_FileParser(handle, Ignore, nullptr, nullptr);
  {
    std::lock_guard<std::mutex> hold(race.lock);
    race.secondReturned = true;
    race.changed.notify_all();
  }
  starter.join();
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 4u);
  EXPECT_EQ(race.made, 1);
  EXPECT_EQ(ZM_Destroy(handle), 0u);
  EXPECT_EQ(script.parsersGone, 1);
  g_race = nullptr;
}

}  // namespace
}  // namespace Quenor::Zolmar
