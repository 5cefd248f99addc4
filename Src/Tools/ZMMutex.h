// The library's one kind of lock: recursive, so a thread that holds it may
// take it again (the frame index counts under the mutex it already holds).
#pragma once

namespace Quenor::Zolmar {

class CZMMutex {
 public:
  CZMMutex();
  virtual ~CZMMutex();
  CZMMutex(const CZMMutex&) = delete;
  CZMMutex& operator=(const CZMMutex&) = delete;

  void Enter();
  void Leave();

 private:
  void* m_pSection;  // null only when the lock could not be created
};

// Holds a mutex for the scope; Unlock releases it early.
class CZMAutoMutexLock {
 public:
  explicit CZMAutoMutexLock(CZMMutex* mutex);
  virtual ~CZMAutoMutexLock();
  CZMAutoMutexLock(const CZMAutoMutexLock&) = delete;
  CZMAutoMutexLock& operator=(const CZMAutoMutexLock&) = delete;

  void Lock();
  void Unlock();

 private:
  CZMMutex* m_pMutex;
  bool m_bLocked;
};

}  // namespace Quenor::Zolmar
