// The table behind the exported handles: handle n is slot n, which owns the
// analyzer and counts the calls that are using it. Each slot has its own
// lock, so calls on different handles never wait for one another; a call's
// reference keeps its object alive until the call returns, whoever destroys
// the handle meanwhile.
#pragma once

#include <atomic>
#include <cstdint>

#include "ParserInterface.h"
#include "ParserMethod/FileAnalyzer.h"
#include "ParserMethod/StreamAnalyzer.h"
#include "Tools/ZMMutex.h"
#include "zolmar/zolmar.h"

namespace Quenor::Zolmar {

// Objects of every kind live in the table through their error query, whose
// virtual destructor destroys them whatever their kind.
//
// A call takes and gives back its reference without the lock: a reference
// is added only to a count of at least 1, so the object cannot go or be
// replaced while the caller reads it, and whoever drops the last one takes
// the object out under the lock. Registering and the host's destroy are
// decided under the lock.
struct HandleSlot {
  CZMMutex lock;
  std::atomic<IGetError*> object{nullptr};
  std::atomic<uint32_t> type{0xFFFFFFFFu};
  // Below 1 the slot is free (-1) or its object on its way out (0).
  std::atomic<int32_t> references{-1};
  // The host's destroy call has dropped the creation reference; the handle
  // is invalid for the host from then on, even while a call still runs.
  std::atomic<bool> hostReleased{false};
};

class CHandleMgr {
 public:
  static constexpr int32_t kSlotCount = 4096;
  static constexpr uint32_t kStreamObject = 1;
  static constexpr uint32_t kFileObject = 2;

  CHandleMgr();
  virtual ~CHandleMgr();
  CHandleMgr(const CHandleMgr&) = delete;
  CHandleMgr& operator=(const CHandleMgr&) = delete;

  // The library's one table, built on first use. Every call of the host
  // comes through here, so it is inline, as are the lookup and the release.
  static CHandleMgr& Instance() {
    static CHandleMgr table;
    return table;
  }

  int InitSlots();
  // The lowest free handle, now owning object with one reference; -1 when
  // every handle is in use.
  int32_t Register(IGetError* object, uint32_t type);
  // The object of a live stream handle with one more reference, which the
  // caller gives back with Release; null for any other handle.
  CStreamAnalyzer* GetStreamAnalyzer(int64_t handle);
  // The same for a live file handle.
  CFileAnalyzer* GetFileAnalyzer(int64_t handle);
  // Ends a call's use of the handle.
  bool Release(int64_t handle);
  // Ends a call's use of the handle, running handOut (which gives the host
  // what the call found, pointers included) only while the host still holds
  // the handle. False, with nothing handed out, when the host destroyed the
  // handle while the call ran: what the call found may die as its reference
  // goes. A destroy that comes while handOut runs is one that came after
  // the call: its object lives until the reference goes all the same.
  template <class HandOut>
  bool EndCall(int64_t handle, HandOut handOut);
  // The host's destroy: drops the creation reference, once. False for a
  // handle that is out of range, free or already destroyed.
  bool ReleaseCreation(int64_t handle);
  // Destroys the object at once and frees the slot.
  bool DestroySlot(int64_t handle);
  int DestroyAll();
  // The host's destroy of every live handle: objects that calls still use
  // die when those calls return.
  int ReleaseAll();
  // The object's last error; 1 for a handle without a live object.
  uint32_t GetLastError(int64_t handle);

  int64_t CreateZolmar(uint32_t bufferSize);
  int64_t CreateZolmarEx(uint32_t streamType, uint32_t bufferSize);
  // The parse starts on the object's worker thread before the handle is
  // returned; 0 when the file cannot be opened or parsed.
  int64_t CreateFileParser(uint32_t streamType, const char* file, ZM_FileFrameCallback frameCallback,
                           ZM_FileInfoCallback infoCallback, void* user);
  int64_t CreateSliceParser(uint32_t streamType, const char* file, ZM_FileFrameCallback frameCallback,
                            void* user, int64_t start, int64_t length);
  // Opens the file only; the parse starts with ZM_FileParser.
  int64_t CreateFileHandle(uint32_t streamType, const char* file);

 private:
  static constexpr uint32_t kFreeType = 0xFFFFFFFFu;
  // Type of a slot whose object is being destroyed: no lookup finds it and
  // no creator takes it until the destruction is over.
  static constexpr uint32_t kDestroyingType = 0;

  HandleSlot* SlotOf(int64_t handle);
  // Looks up a live object of the wanted type and adds a reference.
  IGetError* Lookup(int64_t handle, uint32_t type);
  // Called with the slot locked, the object alive: the host lets go of it.
  static void NoteHostRelease(IGetError* object);
  // One more reference to a live object; false when the count is below 1.
  static bool AddReference(HandleSlot& slot);
  // One reference less; the object to destroy when it was the last, taken
  // out of the slot under the lock.
  static IGetError* DropOne(HandleSlot& slot) {
    return slot.references.fetch_sub(1) != 1 ? nullptr : DropLast(slot);
  }
  // DropOne once the count has fallen to 0.
  static IGetError* DropLast(HandleSlot& slot);
  // Called with the slot locked: takes the object out for destruction.
  static IGetError* TakeObject(HandleSlot& slot);
  // Destroys a taken object with the slot unlocked (destruction may wait for
  // a thread that calls back into this handle), then frees the slot.
  void Dispose(HandleSlot& slot, IGetError* object);
  void DestroyEach(bool includeFileObjects);
  int64_t RegisterStream(CStreamAnalyzer* analyzer, int rc);
  int64_t StartFileObject(CFileAnalyzer* analyzer, uint32_t streamType, const char* file,
                          ZM_FileFrameCallback frameCallback, ZM_FileInfoCallback infoCallback, void* user);

  HandleSlot m_slots[kSlotCount];
};

inline HandleSlot* CHandleMgr::SlotOf(int64_t handle) {
  if (handle < 1 || handle >= kSlotCount) return nullptr;
  return &m_slots[handle];
}

inline bool CHandleMgr::AddReference(HandleSlot& slot) {
  int32_t references = slot.references.load();
  do {
    if (references < 1) return false;
  } while (!slot.references.compare_exchange_weak(references, references + 1));
  return true;
}

// Every call of the host comes through here and through the release, so
// neither takes the lock: what is read before the reference is held is a
// shortcut only, and is read again once the object can no longer go.
inline IGetError* CHandleMgr::Lookup(int64_t handle, uint32_t type) {
  HandleSlot* slot = SlotOf(handle);
  if (slot == nullptr || slot->type.load() != type || slot->hostReleased.load()) return nullptr;
  if (!AddReference(*slot)) return nullptr;
  IGetError* object = slot->object.load();
  if (object != nullptr && slot->type.load() == type && !slot->hostReleased.load()) return object;
  if (IGetError* doomed = DropOne(*slot)) Dispose(*slot, doomed);
  return nullptr;
}

inline CStreamAnalyzer* CHandleMgr::GetStreamAnalyzer(int64_t handle) {
  return static_cast<CStreamAnalyzer*>(Lookup(handle, kStreamObject));
}

inline CFileAnalyzer* CHandleMgr::GetFileAnalyzer(int64_t handle) {
  return static_cast<CFileAnalyzer*>(Lookup(handle, kFileObject));
}

inline bool CHandleMgr::Release(int64_t handle) {
  HandleSlot* slot = SlotOf(handle);
  if (slot == nullptr || slot->object.load() == nullptr) return false;
  if (IGetError* doomed = DropOne(*slot)) Dispose(*slot, doomed);
  return true;
}

template <class HandOut>
bool CHandleMgr::EndCall(int64_t handle, HandOut handOut) {
  HandleSlot* slot = SlotOf(handle);
  if (slot == nullptr || slot->object.load() == nullptr) return false;
  const bool live = !slot->hostReleased.load();
  if (live) handOut();
  if (IGetError* doomed = DropOne(*slot)) Dispose(*slot, doomed);
  return live;
}

}  // namespace Quenor::Zolmar
