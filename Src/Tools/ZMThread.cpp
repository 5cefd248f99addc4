#include "Tools/ZMThread.h"

#include "Platform/Platform.h"

namespace Quenor::Zolmar {

CZMThread::CZMThread() : m_bStarted(false), m_bKeepRunning(false), m_hThread(nullptr), m_nThreadId(0) {}

// A derived object is already gone when this runs, so the owner must have
// called Stop itself; this only joins a thread that would otherwise leak.
CZMThread::~CZMThread() { Stop(); }

uint32_t CZMThread::ThreadProc(void* object) {
  static_cast<CZMThread*>(object)->Run();
  return 0;
}

// Both flags are up before the thread exists, so a body that polls IsRunning
// at once does not see itself stopped.
bool CZMThread::Start() {
  m_bKeepRunning = true;
  m_bStarted = true;
  CZMAutoMutexLock lock(&m_handleLock);
  void* handle = nullptr;
  if (!Platform::StartThread(&CZMThread::ThreadProc, this, &handle, &m_nThreadId)) {
    m_bKeepRunning = false;
    m_bStarted = false;
    return false;
  }
  m_hThread = handle;
  return true;
}

bool CZMThread::IsRunning() const { return m_bStarted && m_bKeepRunning; }

void* CZMThread::ReleaseHandle() {
  CZMAutoMutexLock lock(&m_handleLock);
  void* handle = m_hThread;
  m_hThread = nullptr;
  m_bStarted = false;
  m_bKeepRunning = false;
  return handle;
}

uint32_t CZMThread::Stop() {
  if (!m_bStarted) return 0;
  m_bKeepRunning = false;
  void* handle;
  {
    CZMAutoMutexLock lock(&m_handleLock);
    handle = m_hThread;
  }
  if (handle == nullptr) return 0;
  uint32_t waited = Platform::WaitThread(handle);
  if (waited != 0) return waited;
  Platform::CloseThread(handle);
  CZMAutoMutexLock lock(&m_handleLock);
  m_hThread = nullptr;
  m_bStarted = false;
  return 0;
}

}  // namespace Quenor::Zolmar
