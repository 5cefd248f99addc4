// ZM_ParseIVS over every parse type: the first byte picks the type, the rest
// is the block. The callback touches every byte it is handed, so that a
// record count or pointer that is off shows up under the sanitizers.
#include <cstddef>
#include <cstdint>

#include "ReadBack.h"
#include "zolmar/IVSRecords.h"
#include "zolmar/zolmar.h"

using namespace Quenor::Zolmar;

namespace {

// The position in this table is the selector value, so the seed writer's indices 0 to 5 hold only
// while the first six entries keep their order; a new type belongs at the end.
constexpr int32_t kParseTypes[] = {0, 1, 2, 3, 20, 21, 4};

using ZolmarFuzz::Touch;

// Follows the pointers inside an open object, which the byte count given to the callback does not
// cover. Elements without a body are skipped before their type is looked at.
uint32_t TouchOpen(const IVSOpenObject& o) {
  uint32_t sum = Touch(o.data, o.data ? o.dataLength : 0) + Touch(o.elements, 16u * o.elementCount);
  for (uint32_t i = 0; o.elements && i < o.elementCount; ++i) {
    const IVSOpenElement& e = o.elements[i];
    if (!e.body) continue;
    const auto* body = static_cast<const uint8_t*>(e.body);
    // The second byte of the body is the point count, at 4 bytes a point: a count of 5 reads 20
    // bytes.
    if (e.type == 2) sum += Touch(static_cast<const IVSOpenElement2*>(e.body)->points, 4u * body[1]);
    if (e.type == 3) sum += Touch(static_cast<const IVSOpenElement3*>(e.body)->points, 4u * body[1]);
    if (e.type == 4) {
      const auto* e4 = static_cast<const IVSOpenElement4*>(e.body);
      sum += Touch(e4->data, e4->data ? e4->dataLength : 0);
    }
  }
  return sum;
}

// Reads the records themselves first, then whatever they point to, by kind. The user pointer must
// be the caller's uint32_t sum.
int ZM_CALL Callback(uint32_t kind, void* records, uint32_t byteCount, void* user) {
  uint32_t sum = Touch(records, byteCount);
  if (records && kind == IVS_KIND_A1_EX) {
    const auto* head = static_cast<const IVSTrackA1Head*>(records);
    sum += Touch(head->objects, head->byteSize);
  }
  if (records && kind == IVS_KIND_TRAFFIC) {
    const auto* scenes = static_cast<const IVSTrafficScene*>(records);
    // byteCount is in bytes, so the division gives the number of whole scenes.
    for (uint32_t s = 0; s < byteCount / sizeof(IVSTrafficScene); ++s) {
      for (uint32_t p = 0; scenes[s].plans && p < scenes[s].planCount; ++p) {
        sum += Touch(&scenes[s].plans[p], sizeof(IVSTrafficPlan));
        sum += Touch(scenes[s].plans[p].regions, scenes[s].plans[p].regionCount * sizeof(IVSTrafficRegion));
      }
    }
  }
  if (records && kind == IVS_KIND_OPEN) sum += TouchOpen(*static_cast<const IVSOpenObject*>(records));
  *static_cast<uint32_t*>(user) += sum;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // With seven entries, a first byte of 9 gives index 2. A one-byte input still parses, as a block
  // of length 0.
  const int32_t parseType = kParseTypes[data[0] % (sizeof(kParseTypes) / sizeof(kParseTypes[0]))];
  uint32_t sum = 0;
  ZM_ParseIVS(data + 1, static_cast<int32_t>(size - 1), parseType, Callback, &sum);
  return 0;
}
