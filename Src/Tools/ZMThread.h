// Base of the library's worker threads: the owner starts it, makes Run return
// and then joins with Stop (never from inside Run).
#pragma once

#include <atomic>
#include <cstdint>

#include "Tools/ZMMutex.h"

namespace Quenor::Zolmar {

class CZMThread {
 public:
  CZMThread();
  virtual ~CZMThread();
  CZMThread(const CZMThread&) = delete;
  CZMThread& operator=(const CZMThread&) = delete;

  // The thread body.
  virtual void Run() = 0;

  bool Start();
  // Joins the thread; 0 when joined or when there was nothing to join,
  // otherwise the wait's own result with the thread still held.
  uint32_t Stop();
  // False without a thread; else true until Stop is called.
  bool IsRunning() const;
  // Gives the thread's handle up, for a body that ends its own object: Stop
  // then has nothing to join, and whoever takes the handle joins or detaches
  // it. Null when there is no thread.
  void* ReleaseHandle();

  static uint32_t ThreadProc(void* object);

 private:
  std::atomic<bool> m_bStarted;
  std::atomic<bool> m_bKeepRunning;
  // The new thread may already run, and be asked to end by another thread,
  // before Start has stored its handle: the handle is only touched under
  // this lock.
  CZMMutex m_handleLock;
  void* m_hThread;
  uint32_t m_nThreadId;
};

}  // namespace Quenor::Zolmar
