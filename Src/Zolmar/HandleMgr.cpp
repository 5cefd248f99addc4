#include "Zolmar/HandleMgr.h"

#include <new>

#include "ErrorCode.h"
#include "ParserMethod/FileAnalyzer.h"
#include "ParserMethod/StreamAnalyzer.h"
#include "ZMLog.h"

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

CHandleMgr& CHandleMgr::Instance() {
  static CHandleMgr table;
  return table;
}

int CHandleMgr::InitSlots() {
  for (HandleSlot& slot : m_slots) {
    CZMAutoMutexLock lock(&slot.lock);
    slot.object.store(nullptr);
    slot.type = kFreeType;
    slot.references = -1;
    slot.hostReleased = false;
  }
  return 0;
}

HandleSlot* CHandleMgr::SlotOf(int64_t handle) {
  if (handle < 1 || handle >= kSlotCount) return nullptr;
  return &m_slots[handle];
}

int32_t CHandleMgr::Register(IGetError* object, uint32_t type) {
  for (int32_t handle = 1; handle < kSlotCount; ++handle) {
    HandleSlot& slot = m_slots[handle];
    if (slot.object.load(std::memory_order_relaxed) != nullptr) continue;
    CZMAutoMutexLock lock(&slot.lock);
    if (slot.object.load() != nullptr || slot.type != kFreeType) continue;
    slot.object.store(object);
    slot.type = type;
    slot.references = 1;
    slot.hostReleased = false;
    return handle;
  }
  return -1;
}

IGetError* CHandleMgr::Lookup(int64_t handle, uint32_t type) {
  HandleSlot* slot = SlotOf(handle);
  if (slot == nullptr || slot->object.load(std::memory_order_relaxed) == nullptr) return nullptr;
  CZMAutoMutexLock lock(&slot->lock);
  IGetError* object = slot->object.load();
  if (object == nullptr || slot->type != type || slot->hostReleased) return nullptr;
  ++slot->references;
  return object;
}

CStreamAnalyzer* CHandleMgr::GetStreamAnalyzer(int64_t handle) {
  return static_cast<CStreamAnalyzer*>(Lookup(handle, kStreamObject));
}

CFileAnalyzer* CHandleMgr::GetFileAnalyzer(int64_t handle) {
  return static_cast<CFileAnalyzer*>(Lookup(handle, kFileObject));
}

IGetError* CHandleMgr::TakeObject(HandleSlot& slot) {
  IGetError* object = slot.object.exchange(nullptr);
  slot.type = kDestroyingType;
  slot.references = 0;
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
  slot.type = kFreeType;
  slot.references = -1;
  slot.hostReleased = false;
}

void CHandleMgr::NoteHostRelease(IGetError* object) {
  if (auto* file = dynamic_cast<CFileAnalyzer*>(object)) file->OnHostRelease();
}

IGetError* CHandleMgr::DropLocked(HandleSlot& slot) { return --slot.references < 1 ? TakeObject(slot) : nullptr; }

bool CHandleMgr::DropReference(int64_t handle, bool creationReference) {
  HandleSlot* slot = SlotOf(handle);
  if (slot == nullptr || slot->object.load(std::memory_order_relaxed) == nullptr) return false;
  IGetError* doomed = nullptr;
  {
    CZMAutoMutexLock lock(&slot->lock);
    if (slot->object.load() == nullptr) return false;
    if (creationReference) {
      // A second destroy must not take a reference that belongs to a call
      // still running.
      if (slot->hostReleased) return false;
      slot->hostReleased = true;
      NoteHostRelease(slot->object.load());
    }
    doomed = DropLocked(*slot);
  }
  if (doomed != nullptr) Dispose(*slot, doomed);
  return true;
}

bool CHandleMgr::Release(int64_t handle) { return DropReference(handle, false); }

bool CHandleMgr::ReleaseCreation(int64_t handle) { return DropReference(handle, true); }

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
      if (!includeFileObjects && slot.type == kFileObject) continue;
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
  if (object == nullptr || slot->hostReleased || (slot->type != kStreamObject && slot->type != kFileObject)) {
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
  if (analyzer->OpenAndStart(streamType, file, frameCallback, infoCallback, user) != 0) {
    DestroySlot(handle);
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
