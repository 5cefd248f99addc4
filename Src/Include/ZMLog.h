// The library's one logging macro. The level is tested before anything is
// formatted, so a filtered line costs one load and a compare.
//
//   ZM_LOG(3, "Src\\Zolmar", "Quenor::Zolmar::CHandleMgr::Add", "no free slot %d\n", n);
//
// Every line carries the module tag, the source path, the function name, the
// line, "Unknown" and the "[path:line] tid:id, " prefix.
#pragma once

#include "Osmelt/Log.h"

#define ZM_LOG(level, path, function, format, ...)                                                   \
  do {                                                                                                \
    if ((level) <= ::Quenor::getPrintLogLevel()) {                                                    \
      ::Quenor::logFilter((level), "TREVIMO", (path), (function), __LINE__, "Unknown",                \
                          "[%s:%d] tid:%d, " format, (path), __LINE__,                                \
                          static_cast<int>(::Quenor::CThread::getCurrentThreadID()) __VA_OPT__(, ) __VA_ARGS__); \
    }                                                                                                 \
  } while (0)
