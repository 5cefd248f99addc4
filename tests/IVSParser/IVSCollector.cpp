/*
 * Turns each callback into an IVSCall that can be examined after the parse. Add first takes the
 * raw record bytes, then follows the pointers that the given kind carries and copies the arrays
 * behind them, with CopyOpenObject doing so for open objects. Structs are copied whole, so their
 * own pointers still lead to the parser's memory; read the vectors beside them instead.
 */
#include "IVSCollector.h"

namespace ZolmarTest {

namespace {

size_t OpenBodySize(uint32_t type) {
  switch (type) {
    case 1: return sizeof(IVSOpenElement1);
    case 2: return sizeof(IVSOpenElement2);
    default: return sizeof(IVSOpenElement3);
  }
}

OpenObjectCopy CopyOpenObject(const IVSOpenObject& object) {
  OpenObjectCopy copy{object, {}, {}};
  if (object.data) copy.data.assign(object.data, object.data + object.dataLength);
  // A null element array gives no elements, whatever elementCount says.
  for (uint32_t i = 0; object.elements && i < object.elementCount; ++i) {
    const IVSOpenElement& entry = object.elements[i];
    OpenElementCopy e{entry, {}, {}, {}};
    if (entry.body) {
      const auto* body = static_cast<const uint8_t*>(entry.body);
      e.body.assign(body, body + OpenBodySize(entry.type));
      if (entry.type == 2 || entry.type == 3) {
        const IVSPoint* points = entry.type == 2 ? static_cast<const IVSOpenElement2*>(entry.body)->points
                                                 : static_cast<const IVSOpenElement3*>(entry.body)->points;
        // Both types with points hold the point count in the second byte of the body.
        const uint32_t count = body[1];
        if (points) e.points.assign(points, points + count);
      }
      if (entry.type == 4) {
        const auto* e4 = static_cast<const IVSOpenElement4*>(entry.body);
        if (e4->data) e.data.assign(e4->data, e4->data + e4->dataLength);
      }
    }
    copy.elements.push_back(e);
  }
  return copy;
}

}  // namespace

void IVSCollector::Add(uint32_t kind, void* records, uint32_t byteCount) {
  IVSCall call;
  call.kind = kind;
  // A callback without records is still logged, with its byteCount but no bytes.
  call.nullRecords = records == nullptr;
  call.byteCount = byteCount;
  if (records) {
    const auto* p = static_cast<const uint8_t*>(records);
    call.bytes.assign(p, p + byteCount);
  }
  if (records && kind == IVS_KIND_A1_EX) {
    const auto* head = static_cast<const IVSTrackA1Head*>(records);
    // byteSize is in bytes, so it is divided by the object size to find the end of the array.
    call.a1.assign(head->objects, head->objects + head->byteSize / sizeof(IVSTrackA1ObjectEx));
  }
  if (records && kind == IVS_KIND_TRAFFIC) {
    const auto* scenes = static_cast<const IVSTrafficScene*>(records);
    for (uint32_t s = 0; s < byteCount / sizeof(IVSTrafficScene); ++s) {
      TrafficSceneCopy scene{scenes[s], {}};
      for (uint32_t p = 0; scenes[s].plans && p < scenes[s].planCount; ++p) {
        const IVSTrafficPlan& plan = scenes[s].plans[p];
        TrafficPlanCopy copy{plan, {}};
        if (plan.regions) copy.regions.assign(plan.regions, plan.regions + plan.regionCount);
        scene.plans.push_back(copy);
      }
      call.scenes.push_back(scene);
    }
  }
  if (records && kind == IVS_KIND_OPEN) call.open = CopyOpenObject(*static_cast<const IVSOpenObject*>(records));
  if (records && kind == IVS_KIND_GROUP) {
    const auto* groups = static_cast<const IVSGroupObject*>(records);
    // Just the pointer is kept here, not the data behind it, so it must not be dereferenced after
    // the callback.
    for (uint32_t i = 0; i < byteCount / sizeof(IVSGroupObject); ++i) call.faceData.push_back(groups[i].faceData);
  }
  calls.push_back(std::move(call));
}

}  // namespace ZolmarTest
