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

template <class Work>
uint32_t WithStream(ZM_HANDLE handle, Work work) {
  CHandleMgr& table = CHandleMgr::Instance();
  CStreamAnalyzer* analyzer = table.GetStreamAnalyzer(handle);
  if (analyzer == nullptr) return ZM_ERR_INVALID_HANDLE;
  uint32_t rc;
  try {
    rc = static_cast<uint32_t>(work(*analyzer));
  } catch (...) {
    rc = ZM_ERR_OUT_OF_MEMORY;
  }
  table.Release(handle);
  return rc;
}

}  // namespace Quenor::Zolmar
