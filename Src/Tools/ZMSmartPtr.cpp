#include "Tools/ZMSmartPtr.h"

#include <cstdint>
#include <map>

#include "Tools/ZMMutex.h"

namespace Quenor::Zolmar::SmartPtrCounts {

namespace {

struct Counts {
  CZMMutex lock;
  std::map<const void*, int32_t> map;
};

// Built on first use, so a holder in another file's static object finds the
// map whatever the order of static initialisation.
Counts& Shared() {
  static Counts counts;
  return counts;
}

}  // namespace

void AddRef(const void* object) {
  Counts& counts = Shared();
  CZMAutoMutexLock lock(&counts.lock);
  try {
    ++counts.map[object];
  } catch (...) {
    // No exception leaves a holder; out of memory the count is not raised.
  }
}

bool Release(const void* object) {
  Counts& counts = Shared();
  CZMAutoMutexLock lock(&counts.lock);
  auto found = counts.map.find(object);
  if (found == counts.map.end()) return false;
  if (--found->second > 0) return false;
  counts.map.erase(found);
  return true;
}

}  // namespace Quenor::Zolmar::SmartPtrCounts
