/*
 * Exercises the handle table by registering small probe objects that count their own destruction,
 * then checking which handle comes back, what a lookup finds and when the object dies. An object
 * is held by one creation reference, given up with ReleaseCreation, and by one reference per
 * successful GetStreamAnalyzer, given back with Release or EndCall. It dies when the last of these
 * goes. The later tests run that order under several threads, from inside a destructor and through
 * the table's own teardown.
 */
#include "Zolmar/HandleMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ErrorCode.h"
#include "ParserMethod/StreamAnalyzer.h"

namespace Quenor::Zolmar {
namespace {

// Objects of either kind that say when they die.
class CProbeObject : public IGetError {
 public:
  explicit CProbeObject(std::atomic<int>* deaths, uint32_t error = 0) : m_deaths(deaths), m_error(error) {}
  // The count lives outside the object so that a test can read it afterwards, and it is atomic
  // because the thread that gives back the last reference runs this destructor.
  ~CProbeObject() override { ++*m_deaths; }
  uint32_t GetLastError() override { return m_error; }

 private:
  std::atomic<int>* m_deaths;
  uint32_t m_error;
};

// A probe that is a real CStreamAnalyzer, since GetStreamAnalyzer hands out that type and does not
// find a plain file object.
class CProbeStream : public CStreamAnalyzer {
 public:
  explicit CProbeStream(std::atomic<int>* deaths, uint32_t error = 0)
      : CStreamAnalyzer(64), m_deaths(deaths), m_error(error) {}
  ~CProbeStream() override { ++*m_deaths; }
  uint32_t GetLastError() override { return m_error; }

 private:
  std::atomic<int>* m_deaths;
  uint32_t m_error;
};

class HandleMgrTest : public ::testing::Test {
 protected:
  // Held by pointer so that a test can end the table midway. The counter below is declared later
  // and so is destroyed first, which is why TearDown has to empty the table while the counter
  // still exists.
  std::unique_ptr<CHandleMgr> table = std::make_unique<CHandleMgr>();
  std::atomic<int> deaths{0};

  // The table's own teardown leaves file objects alive.
  void TearDown() override {
    if (table != nullptr) table->DestroyAll();
  }

  int32_t Add(uint32_t type, uint32_t error = 0) {
    // The cast gives both branches of the conditional one common pointer type; the two probe
    // classes are otherwise unrelated pointers there.
    IGetError* object = type == CHandleMgr::kStreamObject ? static_cast<IGetError*>(new CProbeStream(&deaths, error))
                                                          : new CProbeObject(&deaths, error);
    return table->Register(object, type);
  }
};

TEST_F(HandleMgrTest, InvalidHandlesFindNothing) {
  int32_t file = Add(CHandleMgr::kFileObject);
  int64_t stream = table->CreateZolmar(1024);
  ASSERT_EQ(file, 1);
  ASSERT_EQ(stream, 2);
  // With 1 and 2 taken, 3 is in range but free. 4096 is one past the last handle, 4095, and the
  // low 32 bits of 1 << 40 are zero, so a table that narrowed the handle would see 0.
  const int64_t invalid[] = {0, -1, 4096, 1LL << 40, 3 /* free */};
  for (int64_t handle : invalid) {
    EXPECT_EQ(table->GetStreamAnalyzer(handle), nullptr) << handle;
    EXPECT_FALSE(table->Release(handle)) << handle;
    EXPECT_FALSE(table->ReleaseCreation(handle)) << handle;
    EXPECT_FALSE(table->DestroySlot(handle)) << handle;
    EXPECT_EQ(table->GetLastError(handle), ZM_ERR_INVALID_HANDLE) << handle;
  }
  // A file object is no stream object.
  EXPECT_EQ(table->GetStreamAnalyzer(file), nullptr);
  CStreamAnalyzer* analyzer = table->GetStreamAnalyzer(stream);
  EXPECT_NE(analyzer, nullptr);
  EXPECT_TRUE(table->Release(stream));
  // Only the file probe reports to this counter, as CreateZolmar builds its own stream object.
  // Zero shows that the failed stream lookup did not cost the file object its reference.
  EXPECT_EQ(deaths.load(), 0);
}

TEST_F(HandleMgrTest, LowestFreeHandleIsTakenAgain) {
  EXPECT_EQ(Add(1), 1);
  EXPECT_EQ(Add(1), 2);
  EXPECT_EQ(Add(1), 3);
  EXPECT_TRUE(table->ReleaseCreation(2));
  EXPECT_EQ(deaths.load(), 1);
  EXPECT_EQ(Add(1), 2);
  EXPECT_TRUE(table->ReleaseCreation(1));
  EXPECT_EQ(Add(2), 1);
}

TEST_F(HandleMgrTest, FullTableRefusesTheNextObject) {
  // Handle 0 is not given out, so kSlotCount - 1 objects fill the table.
  for (int32_t i = 1; i < CHandleMgr::kSlotCount; ++i) ASSERT_EQ(table->CreateZolmar(64), i);
  EXPECT_EQ(table->CreateZolmar(64), 0);
  EXPECT_EQ(table->CreateZolmarEx(STREAM_TYPE_QNAV, 64), 0);
  // Lives on the stack, so a refused Register must leave ownership with the caller; deleting the
  // object would be invalid. Register reports a full table as -1, the create calls as 0.
  CProbeStream refused(&deaths);
  EXPECT_EQ(table->Register(&refused, CHandleMgr::kStreamObject), -1);
  EXPECT_TRUE(table->ReleaseCreation(4095));
  EXPECT_EQ(table->CreateZolmar(64), 4095);
}

TEST_F(HandleMgrTest, DestroyingTwiceNeverTakesACallsReference) {
  int32_t handle = Add(1, 7);
  ASSERT_NE(table->GetStreamAnalyzer(handle), nullptr);  // a call in progress
  EXPECT_TRUE(table->ReleaseCreation(handle));
  // Two references existed, the creation's and the call's. The first ReleaseCreation used up the
  // former, so these repeats must fail without touching the latter.
  EXPECT_FALSE(table->ReleaseCreation(handle));
  EXPECT_FALSE(table->ReleaseCreation(handle));
  EXPECT_EQ(deaths.load(), 0) << "the running call still uses the object";
  // The host gave the handle up: new calls do not reach the object.
  EXPECT_EQ(table->GetStreamAnalyzer(handle), nullptr);
  EXPECT_EQ(table->GetLastError(handle), ZM_ERR_INVALID_HANDLE);
  EXPECT_TRUE(table->Release(handle));  // the call returns
  EXPECT_EQ(deaths.load(), 1);
  EXPECT_FALSE(table->ReleaseCreation(handle));
  EXPECT_EQ(Add(1), handle);
}

// What a call found goes to the host only while the host holds the handle:
// the object of a handle destroyed during the call dies as the call ends.
TEST_F(HandleMgrTest, ACallHandsOutOnlyWhileTheHostHoldsTheHandle) {
  struct Case {
    const char* name;
    bool destroyDuringCall;
    bool live;
    int deaths;
  } cases[] = {{"held", false, true, 0}, {"destroyed during the call", true, false, 1}};
  for (const Case& c : cases) {
    deaths = 0;
    int32_t handle = Add(CHandleMgr::kStreamObject);
    ASSERT_NE(table->GetStreamAnalyzer(handle), nullptr) << c.name;
    if (c.destroyDuringCall) {
      EXPECT_TRUE(table->ReleaseCreation(handle)) << c.name;
    }
    bool handedOut = false;
    // EndCall gives back the call's reference in both cases. When held, the creation reference
    // remains and deaths stays 0; when destroyed, this was the last one and deaths becomes 1
    // without the function being run.
    EXPECT_EQ(table->EndCall(handle, [&] { handedOut = true; }), c.live) << c.name;
    EXPECT_EQ(handedOut, c.live) << c.name;
    EXPECT_EQ(deaths.load(), c.deaths) << c.name;
    if (!c.destroyDuringCall) {
      EXPECT_TRUE(table->ReleaseCreation(handle)) << c.name;
    }
    EXPECT_EQ(deaths.load(), 1) << c.name;
  }
}

// Calls take and give back their references without the slot lock while
// the host destroys the handle: every call that found the object finds it
// alive until it returns, the object dies once, after the last of them, and
// no call finds it after the destroy.
TEST_F(HandleMgrTest, CallsRacingTheDestroyKeepTheObjectUntilTheLastReturns) {
  constexpr int kThreads = 4;
  constexpr int kCallsBeforeDestroy = 200;
  for (int round = 0; round < 20; ++round) {
    deaths = 0;
    const int32_t handle = Add(CHandleMgr::kStreamObject);
    ASSERT_GT(handle, 0);
    std::atomic<int> calls{0};
    std::atomic<bool> destroyed{false};
    std::atomic<int> foundDead{0};
    std::atomic<int> foundAfterDestroy{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (;;) {
          // Must be read before the lookup. Read afterwards, it could turn true between a valid
          // lookup and the check, and a proper call would be counted as one after the destroy.
          const bool after = destroyed.load();
          CStreamAnalyzer* object = table->GetStreamAnalyzer(handle);
          if (object == nullptr) break;
          if (after) ++foundAfterDestroy;
          if (deaths.load() != 0 || object->GetLastError() != 0) ++foundDead;
          ++calls;
          table->Release(handle);
        }
      });
    }
    while (calls.load() < kCallsBeforeDestroy) std::this_thread::yield();
    EXPECT_TRUE(table->ReleaseCreation(handle));
    destroyed = true;
    // A worker may hold the last reference, so the death count is final only after the joins.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(foundDead.load(), 0) << "round " << round;
    EXPECT_EQ(foundAfterDestroy.load(), 0) << "round " << round;
    EXPECT_EQ(deaths.load(), 1) << "round " << round;
    EXPECT_EQ(table->GetStreamAnalyzer(handle), nullptr);
    EXPECT_EQ(Add(CHandleMgr::kStreamObject), handle) << "the slot is free again";
    EXPECT_TRUE(table->ReleaseCreation(handle));
  }
}

TEST_F(HandleMgrTest, LastErrorComesFromTheObject) {
  int32_t stream = Add(CHandleMgr::kStreamObject, 15);
  int32_t file = Add(CHandleMgr::kFileObject, 11);
  EXPECT_EQ(table->GetLastError(stream), 15u);
  EXPECT_EQ(table->GetLastError(file), 11u);
}

// The destruction of a file object waits for its worker, whose callback may
// call into the same handle; that call must come back (invalid) instead of
// waiting for the destruction forever.
class CWaitingObject : public IGetError {
 public:
  // Takes the address of the handle because Register returns its value only after the object has
  // been built.
  CWaitingObject(CHandleMgr* table, int64_t* handle, uint32_t* seen) : m_table(table), m_handle(handle), m_seen(seen) {}
  ~CWaitingObject() override {
    // The call comes from a second thread while the destroying one waits in join, so a slot lock
    // held across the destruction would hang the test.
    std::thread worker([this] { *m_seen = m_table->GetLastError(*m_handle); });
    worker.join();
  }
  uint32_t GetLastError() override { return 0; }

 private:
  CHandleMgr* m_table;
  int64_t* m_handle;
  uint32_t* m_seen;
};

TEST_F(HandleMgrTest, DestructionRunsWithTheSlotUnlocked) {
  struct Case {
    const char* name;
    bool (CHandleMgr::*destroy)(int64_t);
  } cases[] = {{"host destroy", &CHandleMgr::ReleaseCreation}, {"slot destroy", &CHandleMgr::DestroySlot}};
  for (const Case& c : cases) {
    int64_t handle = 0;
    uint32_t seen = 0;
    handle = table->Register(new CWaitingObject(table.get(), &handle, &seen), CHandleMgr::kFileObject);
    ASSERT_GT(handle, 0) << c.name;
    EXPECT_TRUE((table.get()->*c.destroy)(handle)) << c.name;
    EXPECT_EQ(seen, ZM_ERR_INVALID_HANDLE) << c.name;
  }
}

TEST_F(HandleMgrTest, TeardownLeavesObjectsThatWouldWait) {
  Add(CHandleMgr::kStreamObject);
  std::atomic<int> fileDeaths{0};
  // Has its own counter and a kept pointer: the table's destructor ends the stream object only,
  // and the test deletes this one itself.
  auto* fileObject = new CProbeObject(&fileDeaths);
  ASSERT_EQ(table->Register(fileObject, CHandleMgr::kFileObject), 2);
  table.reset();
  EXPECT_EQ(deaths.load(), 1);
  EXPECT_EQ(fileDeaths.load(), 0);
  delete fileObject;

  table = std::make_unique<CHandleMgr>();
  Add(CHandleMgr::kStreamObject);
  Add(CHandleMgr::kFileObject);
  EXPECT_EQ(table->DestroyAll(), 0);
  // One death from the first table plus the stream and file objects ended by DestroyAll.
  EXPECT_EQ(deaths.load(), 3);
  EXPECT_EQ(Add(1), 1);
}

TEST_F(HandleMgrTest, ConcurrentCreatorsGetDistinctHandles) {
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::vector<int32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread appends to its own vector, so only the table is contended. The 800 handles fit
      // in its 4095 usable slots.
      for (int i = 0; i < kEach; ++i) got[t].push_back(Add(1));
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<bool> used(CHandleMgr::kSlotCount, false);
  for (const auto& handles : got) {
    for (int32_t handle : handles) {
      // Also guards the index below, since a refused Register yields -1.
      ASSERT_GT(handle, 0);
      EXPECT_FALSE(used[handle]) << handle;
      used[handle] = true;
    }
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
