#include "Zolmar/HandleMgr.h"

#include <new>

#include "ErrorCode.h"
#include "ParserMethod/FileAnalyzer.h"
#include "ParserMethod/StreamAnalyzer.h"
#include "ZMLog.h"
#include "Zolmar/HostFileReport.h"

namespace Quenor::Zolmar {

CHandleMgr::CHandleMgr() { InitSlots(); }

// Only objects that can go without waiting are destroyed here: this runs in
// the loader's teardown, where waiting for a worker thread may never end. The
// host destroys file objects with ZM_Destroy or ZM_ReleaseLibrary.
CHandleMgr::~CHandleMgr() {
  try {
    DestroyEach(false);
  } catch (...) {
  }
}

int CHandleMgr::InitSlots() {
  for (HandleSlot& slot : m_slots) {
    CZMAutoMutexLock lock(&slot.lock);
    slot.object.store(nullptr);
    slot.type.store(kFreeType);
    slot.hostReleased.store(false);
    slot.references.store(-1);
  }
  return 0;
}

int32_t CHandleMgr::Register(IGetError* object, uint32_t type) {
  for (int32_t handle = 1; handle < kSlotCount; ++handle) {
    HandleSlot& slot = m_slots[handle];
    if (slot.object.load(std::memory_order_relaxed) != nullptr) continue;
    CZMAutoMutexLock lock(&slot.lock);
    if (slot.object.load() != nullptr || slot.type.load() != kFreeType) continue;
    slot.object.store(object);
    slot.type.store(type);
    slot.hostReleased.store(false);
    // Last: a call can reach the object from here on.
    slot.references.store(1);
    return handle;
  }
  return -1;
}

IGetError* CHandleMgr::TakeObject(HandleSlot& slot) {
  IGetError* object = slot.object.exchange(nullptr);
  slot.type.store(kDestroyingType);
  slot.references.store(0);
  return object;
}

void CHandleMgr::Dispose(HandleSlot& slot, IGetError* object) {
  // A file object may be destroyed from inside its own callback, on the
  // worker thread it would otherwise wait for.
  if (auto* file = dynamic_cast<CFileAnalyzer*>(object)) {
    CFileAnalyzer::Destroy(file);
  } else {
    delete object;
  }
  CZMAutoMutexLock lock(&slot.lock);
  slot.type.store(kFreeType);
  slot.hostReleased.store(false);
  slot.references.store(-1);
}

void CHandleMgr::NoteHostRelease(IGetError* object) {
  if (auto* file = dynamic_cast<CFileAnalyzer*>(object)) file->OnHostRelease();
}

// No reference can be added once the count is 0, so only the one who
// dropped the last takes the object out; the lock (recursive, the caller
// may hold it) keeps that apart from a destruction that did not wait for the
// count and from the slot being taken again meanwhile.
IGetError* CHandleMgr::DropLast(HandleSlot& slot) {
  CZMAutoMutexLock lock(&slot.lock);
  if (slot.references.load() != 0 || slot.object.load() == nullptr) return nullptr;
  return TakeObject(slot);
}

bool CHandleMgr::ReleaseCreation(int64_t handle) {
  HandleSlot* slot = SlotOf(handle);
  if (slot == nullptr || slot->object.load() == nullptr) return false;
  IGetError* doomed = nullptr;
  {
    CZMAutoMutexLock lock(&slot->lock);
    IGetError* object = slot->object.load();
    // A second destroy must not take a reference that belongs to a call
    // still running.
    if (object == nullptr || slot->hostReleased.load()) return false;
    slot->hostReleased.store(true);
    NoteHostRelease(object);
    doomed = DropOne(*slot);
  }
  if (doomed != nullptr) Dispose(*slot, doomed);
  return true;
}

bool CHandleMgr::DestroySlot(int64_t handle) {
  HandleSlot* slot = SlotOf(handle);
  if (slot == nullptr) return false;
  IGetError* doomed = nullptr;
  {
    CZMAutoMutexLock lock(&slot->lock);
    if (slot->object.load() == nullptr) return false;
    doomed = TakeObject(*slot);
  }
  Dispose(*slot, doomed);
  return true;
}

void CHandleMgr::DestroyEach(bool includeFileObjects) {
  for (int32_t handle = 1; handle < kSlotCount; ++handle) {
    HandleSlot& slot = m_slots[handle];
    IGetError* doomed = nullptr;
    {
      CZMAutoMutexLock lock(&slot.lock);
      if (slot.object.load() == nullptr) continue;
      if (!includeFileObjects && slot.type.load() == kFileObject) continue;
      doomed = TakeObject(slot);
    }
    Dispose(slot, doomed);
  }
}

int CHandleMgr::DestroyAll() {
  DestroyEach(true);
  return 0;
}

int CHandleMgr::ReleaseAll() {
  for (int32_t handle = 1; handle < kSlotCount; ++handle) ReleaseCreation(handle);
  return 0;
}

uint32_t CHandleMgr::GetLastError(int64_t handle) {
  HandleSlot* slot = SlotOf(handle);
  if (slot == nullptr) return ZM_ERR_INVALID_HANDLE;
  CZMAutoMutexLock lock(&slot->lock);
  IGetError* object = slot->object.load();
  const uint32_t type = slot->type.load();
  if (object == nullptr || slot->hostReleased.load() || (type != kStreamObject && type != kFileObject)) {
    return ZM_ERR_INVALID_HANDLE;
  }
  return object->GetLastError();
}

int64_t CHandleMgr::RegisterStream(CStreamAnalyzer* analyzer, int rc) {
  if (rc != 0) {
    delete analyzer;
    return 0;
  }
  int32_t handle = Register(analyzer, kStreamObject);
  if (handle < 0) {
    ZM_LOG(3, "Src\\Zolmar\\HandleMgr", "Quenor::Zolmar::CHandleMgr::RegisterStream", "no free handle\n");
    delete analyzer;
    return 0;
  }
  return handle;
}

int64_t CHandleMgr::CreateZolmar(uint32_t bufferSize) {
  CStreamAnalyzer* analyzer = new (std::nothrow) CStreamAnalyzer(bufferSize);
  if (analyzer == nullptr) return 0;
  return RegisterStream(analyzer, analyzer->Init());
}

int64_t CHandleMgr::CreateZolmarEx(uint32_t streamType, uint32_t bufferSize) {
  CStreamAnalyzer* analyzer = new (std::nothrow) CStreamAnalyzer(bufferSize);
  if (analyzer == nullptr) return 0;
  return RegisterStream(analyzer, analyzer->SetStreamType(streamType));
}

// Registered before the file opens, so the handle exists (unusable) while
// it does.
int64_t CHandleMgr::StartFileObject(CFileAnalyzer* analyzer, uint32_t streamType, const char* file,
                                    ZM_FileFrameCallback frameCallback, ZM_FileInfoCallback infoCallback,
                                    void* user) {
  if (analyzer == nullptr) return 0;
  int32_t handle = Register(analyzer, kFileObject);
  if (handle < 0) {
    ZM_LOG(3, "Src\\Zolmar\\HandleMgr", "Quenor::Zolmar::CHandleMgr::CreateFileParser", "no free handle\n");
    delete analyzer;
    return 0;
  }
  // A call that came in on the handle meanwhile (a host thread holding the
  // number from an object destroyed before) may still be using the object:
  // it dies as the last reference goes, like any other.
  if (analyzer->OpenAndStart(streamType, file, MakeHostFileReport(frameCallback, infoCallback, user)) != 0) {
    ReleaseCreation(handle);
    return 0;
  }
  return handle;
}

int64_t CHandleMgr::CreateFileParser(uint32_t streamType, const char* file, ZM_FileFrameCallback frameCallback,
                                     ZM_FileInfoCallback infoCallback, void* user) {
  return StartFileObject(new (std::nothrow) CFileAnalyzer(), streamType, file, frameCallback, infoCallback, user);
}

int64_t CHandleMgr::CreateSliceParser(uint32_t streamType, const char* file, ZM_FileFrameCallback frameCallback,
                                      void* user, int64_t start, int64_t length) {
  auto* analyzer = new (std::nothrow) CFileAnalyzer();
  if (analyzer != nullptr) analyzer->SetSliceRange(start, length);
  return StartFileObject(analyzer, streamType, file, frameCallback, nullptr, user);
}

int64_t CHandleMgr::CreateFileHandle(uint32_t streamType, const char* file) {
  auto* analyzer = new (std::nothrow) CFileAnalyzer();
  if (analyzer == nullptr) return 0;
  if (analyzer->Open(streamType, file) != 0) {
    delete analyzer;
    return 0;
  }
  int32_t handle = Register(analyzer, kFileObject);
  if (handle < 0) {
    delete analyzer;
    return 0;
  }
  return handle;
}

}  // namespace Quenor::Zolmar
