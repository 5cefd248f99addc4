#include "Tools/ZMMutex.h"

#include "Platform/Platform.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

CZMMutex::CZMMutex() : m_pSection(Platform::CreateRecursiveMutex()) {
  // Without memory for the lock there is nothing to serialise on; the owner
  // keeps working unlocked rather than failing every later call.
  if (m_pSection == nullptr)
    ZM_LOG(2, "Src\\Tools\\ZMMutex", "Quenor::Zolmar::CZMMutex::CZMMutex", "mutex creation failed\n");
}

CZMMutex::~CZMMutex() { Platform::DestroyMutex(m_pSection); }

void CZMMutex::Enter() {
  if (m_pSection != nullptr) Platform::LockMutex(m_pSection);
}

void CZMMutex::Leave() {
  if (m_pSection != nullptr) Platform::UnlockMutex(m_pSection);
}

CZMAutoMutexLock::CZMAutoMutexLock(CZMMutex* mutex) : m_pMutex(mutex), m_bLocked(false) { Lock(); }

CZMAutoMutexLock::~CZMAutoMutexLock() { Unlock(); }

void CZMAutoMutexLock::Lock() {
  if (m_bLocked || m_pMutex == nullptr) return;
  m_pMutex->Enter();
  m_bLocked = true;
}

void CZMAutoMutexLock::Unlock() {
  if (!m_bLocked) return;
  m_pMutex->Leave();
  m_bLocked = false;
}

}  // namespace Quenor::Zolmar
