#include "Tools/ZMMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Quenor::Zolmar {
namespace {

TEST(ZMMutex, OwnerTakesItTwice) {
  CZMMutex mutex;
  CZMAutoMutexLock outer(&mutex);
  {
    CZMAutoMutexLock inner(&mutex);
  }
  // Still held once by this thread: another thread must not get in.
  std::atomic<bool> entered{false};
  std::thread other([&] {
    CZMAutoMutexLock lock(&mutex);
    entered = true;
  });
  std::this_thread::yield();
  EXPECT_FALSE(entered.load());
  outer.Unlock();
  other.join();
  EXPECT_TRUE(entered.load());
}

TEST(ZMMutex, EarlyUnlockIsNotRepeatedAtScopeEnd) {
  CZMMutex mutex;
  {
    CZMAutoMutexLock lock(&mutex);
    lock.Unlock();
    lock.Unlock();
  }
  // A second Leave would have unbalanced the lock; the other thread must get
  // it and release it cleanly.
  std::thread other([&] { CZMAutoMutexLock lock(&mutex); });
  other.join();
  CZMAutoMutexLock again(&mutex);
  again.Unlock();
  again.Lock();
}

TEST(ZMMutex, SerialisesWriters) {
  CZMMutex mutex;
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      CZMAutoMutexLock lock(&mutex);
      CZMAutoMutexLock nested(&mutex);
      ++counter;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
}

}  // namespace
}  // namespace Quenor::Zolmar
