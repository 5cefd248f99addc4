// What every exported function of a handle shares: the lookup that holds a
// reference for the whole call, its release on every path, and no exception
// crossing into the host.
#pragma once

#include <cstdint>

#include "ErrorCode.h"
#include "Zolmar/HandleMgr.h"
#include "zolmar/zolmar.h"

namespace Quenor::Zolmar {

// The handle as the log lines print it.
inline long LogHandle(ZM_HANDLE handle) { return static_cast<long>(static_cast<int32_t>(handle)); }

template <class Object, class Work>
uint32_t RunGuarded(Object& object, Work& work) {
  try {
    return static_cast<uint32_t>(work(object));
  } catch (...) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
}

// Runs work on the object a lookup found (null: the handle is invalid) and
// gives the lookup's reference back. A destroy meanwhile only drops the
// creation reference: the call completes, and the object dies as it returns.
template <class Object, class Work>
uint32_t WithObject(ZM_HANDLE handle, Object* object, Work work) {
  if (object == nullptr) return ZM_ERR_INVALID_HANDLE;
  uint32_t rc = RunGuarded(*object, work);
  CHandleMgr::Instance().Release(handle);
  return rc;
}

// The same for a call that hands the host pointers into the object's
// storage: handOut passes what the work found on, and runs only while the
// host holds the handle. A call whose handle is destroyed while it runs
// returns 1 and hands out nothing, since that storage dies as it returns.
template <class Object, class Work, class HandOut>
uint32_t WithObject(ZM_HANDLE handle, Object* object, Work work, HandOut handOut) {
  if (object == nullptr) return ZM_ERR_INVALID_HANDLE;
  uint32_t rc = RunGuarded(*object, work);
  if (!CHandleMgr::Instance().EndCall(handle, handOut)) return ZM_ERR_INVALID_HANDLE;
  return rc;
}

template <class Work, class... HandOut>
uint32_t WithStream(ZM_HANDLE handle, Work work, HandOut... handOut) {
  return WithObject(handle, CHandleMgr::Instance().GetStreamAnalyzer(handle), work, handOut...);
}

template <class Work, class... HandOut>
uint32_t WithFile(ZM_HANDLE handle, Work work, HandOut... handOut) {
  return WithObject(handle, CHandleMgr::Instance().GetFileAnalyzer(handle), work, handOut...);
}

}  // namespace Quenor::Zolmar
