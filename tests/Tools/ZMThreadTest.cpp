#include "Tools/ZMThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Quenor::Zolmar {
namespace {

// Waits (without a clock) for the body's first round; false if it never came.
template <typename T>
bool SawFirstRound(const T& thread) {
  for (long i = 0; i < 100000000 && thread.m_nRounds == 0; ++i) std::this_thread::yield();
  return thread.m_nRounds > 0;
}

// Runs until it is stopped, counting its rounds; a body that saw itself
// stopped before its first round would leave rounds at 0.
class CPollingThread : public CZMThread {
 public:
  ~CPollingThread() override { Stop(); }
  void Run() override {
    while (IsRunning() && !m_bQuit) ++m_nRounds;
  }
  std::atomic<bool> m_bQuit{false};
  std::atomic<long> m_nRounds{0};
};

TEST(ZMThread, StopWithoutStartReturnsAtOnce) {
  CPollingThread thread;
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.Stop(), 0u);
}

TEST(ZMThread, RunsUntilStoppedThenJoins) {
  CPollingThread thread;
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.IsRunning());
  ASSERT_TRUE(SawFirstRound(thread));
  EXPECT_EQ(thread.Stop(), 0u);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.Stop(), 0u);
}

TEST(ZMThread, RestartsAfterStop) {
  CPollingThread thread;
  for (int round = 0; round < 3; ++round) {
    thread.m_nRounds = 0;
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(SawFirstRound(thread));
    EXPECT_EQ(thread.Stop(), 0u);
  }
}

TEST(ZMThread, DestroyingAFinishedThreadJoinsIt) {
  auto* thread = new CPollingThread;
  thread->m_bQuit = true;
  ASSERT_TRUE(thread->Start());
  delete thread;
}

}  // namespace
}  // namespace Quenor::Zolmar
