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

// Runs work on the object a lookup found (null: the handle is invalid) and
// gives the lookup's reference back.
template <class Object, class Work>
uint32_t WithObject(ZM_HANDLE handle, Object* object, Work work) {
  if (object == nullptr) return ZM_ERR_INVALID_HANDLE;
  uint32_t rc;
  try {
    rc = static_cast<uint32_t>(work(*object));
  } catch (...) {
    rc = ZM_ERR_OUT_OF_MEMORY;
  }
  CHandleMgr::Instance().Release(handle);
  return rc;
}

template <class Work>
uint32_t WithStream(ZM_HANDLE handle, Work work) {
  return WithObject(handle, CHandleMgr::Instance().GetStreamAnalyzer(handle), work);
}

template <class Work>
uint32_t WithFile(ZM_HANDLE handle, Work work) {
  return WithObject(handle, CHandleMgr::Instance().GetFileAnalyzer(handle), work);
}

}  // namespace Quenor::Zolmar
