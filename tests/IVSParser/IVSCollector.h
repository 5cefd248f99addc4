// Records the callbacks of ZM_ParseIVS, deep-copying what hangs off the
// records by pointer, since it is released when the callback returns.
#pragma once

#include <cstring>
#include <vector>

#include "zolmar/IVSRecords.h"
#include "fixtures/IVSBuilder.h"
#include "zolmar/zolmar.h"

namespace ZolmarTest {

using namespace Quenor::Zolmar;

// Use regions, not plan.regions: the pointer in the copied struct is stale once the callback has
// returned.
struct TrafficPlanCopy {
  IVSTrafficPlan plan;
  std::vector<IVSTrafficRegion> regions;
};
struct TrafficSceneCopy {
  IVSTrafficScene scene;
  std::vector<TrafficPlanCopy> plans;
};
// points is filled for types 2 and 3 and data for type 4; otherwise they stay empty, as they do
// for a null pointer.
struct OpenElementCopy {
  IVSOpenElement entry;
  Bytes body;
  std::vector<IVSPoint> points;
  Bytes data;
};
struct OpenObjectCopy {
  IVSOpenObject object;
  std::vector<OpenElementCopy> elements;
  Bytes data;
};

// bytes is filled for every kind that has records; the members below it stay empty unless the kind
// matches.
struct IVSCall {
  uint32_t kind = 0;
  bool nullRecords = false;
  uint32_t byteCount = 0;
  Bytes bytes;                          // the records themselves
  std::vector<IVSTrackA1ObjectEx> a1;   // kind 162
  std::vector<TrafficSceneCopy> scenes; // kind 177
  OpenObjectCopy open;                  // kind 20
  std::vector<const uint8_t*> faceData; // kind 64
};

class IVSCollector {
 public:
  static int ZM_CALL Callback(uint32_t kind, void* records, uint32_t byteCount, void* user) {
    static_cast<IVSCollector*>(user)->Add(kind, records, byteCount);
    return 0;
  }
  // Passes itself as the user pointer, through which Callback finds its way back to Add. Calls
  // pile up over several parses, as nothing clears them.
  uint32_t Parse(int32_t parseType, const Bytes& block) {
    return ZM_ParseIVS(block.data(), static_cast<int32_t>(block.size()), parseType, Callback, this);
  }
  std::vector<IVSCall> calls;

 private:
  void Add(uint32_t kind, void* records, uint32_t byteCount);
};

template <typename T>
Bytes AsBytes(const std::vector<T>& records) {
  Bytes b(records.size() * sizeof(T));
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!b.empty()) std::memcpy(b.data(), records.data(), b.size());
  return b;
}

template <typename T>
std::vector<T> AsRecords(const Bytes& bytes) {
  // The division drops an incomplete record at the end: 25 bytes of a 12-byte type give 2 records.
  std::vector<T> r(bytes.size() / sizeof(T));
  if (!r.empty()) std::memcpy(r.data(), bytes.data(), r.size() * sizeof(T));
  return r;
}

}  // namespace ZolmarTest
