// Parse type 3 (fixed scene objects) and parse type 21 (tagged blocks, of
// which the traffic scenes are decoded).
#include <algorithm>
#include <cstring>

#include "IVSParser/ByteReader.h"
#include "IVSParser/IVSDecoders.h"
#include "zolmar/IVSRecords.h"

namespace Quenor::Zolmar {

namespace {

// The size of the record struct doubles as the stride between objects in the block, so a changed
// struct changes where each object is read. With all 16 points present FillSceneObject reads as
// far as byte 143, so the stride must not drop below 144.
constexpr uint32_t kSceneObjectSize = sizeof(IVSSceneObject);
constexpr uint32_t kMaxSceneObjects = 512;
constexpr uint32_t kMaxScenePoints = 16;
constexpr uint32_t kTrafficTag = 13;
constexpr uint32_t kTaggedHeaderSize = 8;
constexpr uint32_t kPlanHeaderSize = 8;
constexpr uint32_t kRegionSize = 8;
// One limit serves three levels: scenes per block, plans per scene and regions per plan. A larger
// count is refused, not cut down.
constexpr uint32_t kMaxTrafficEntries = 32;

void FillSceneObject(const uint8_t* in, IVSSceneObject& out) {
  out.value0 = LoadLE32(in);
  out.value4 = LoadLE16(in + 4);
  out.value6 = LoadLE16(in + 6);
  std::memcpy(out.bytes8, in + 8, sizeof(out.bytes8));
  std::memcpy(out.bytes72, in + 72, sizeof(out.bytes72));
  // The record has room for 16 points; more would run past it.
  out.pointCount = static_cast<uint8_t>(std::min<uint32_t>(in[76], kMaxScenePoints));
  // Each point takes 4 bytes, so point 2 has its x at byte 88 and its y at byte 90. Points past
  // pointCount keep the zeros from AllocRecords.
  for (uint32_t p = 0; p < out.pointCount; ++p) {
    out.points[p] = IVSPoint{LoadLE16(in + 80 + 4 * p), LoadLE16(in + 82 + 4 * p)};
  }
}

// The plans and regions hang off the scene records by pointer; this owns them.
class TrafficScenes {
 public:
  // A failed allocation does not throw but leaves Get() null, so it has to be tested before use.
  explicit TrafficScenes(uint32_t count) : m_pScenes(AllocRecords<IVSTrafficScene>(count)), m_uCount(count) {}
  ~TrafficScenes() {
    if (!m_pScenes) return;
    // The destructor body runs before m_pScenes is destroyed, so the records holding the plan
    // pointers still exist here. A scene that never got plans has a null pointer and is passed
    // over by ReleasePlans.
    for (uint32_t s = 0; s < m_uCount; ++s) ReleasePlans(m_pScenes[s].plans, m_pScenes[s].planCount);
  }
  TrafficScenes(const TrafficScenes&) = delete;
  TrafficScenes& operator=(const TrafficScenes&) = delete;

  // The regions go first because their pointers live in the plan array. Plans whose regions were
  // never parsed hold null, which delete[] accepts, so a half-filled array can be released too.
  static void ReleasePlans(IVSTrafficPlan* plans, uint32_t count) {
    if (plans == nullptr) return;
    for (uint32_t p = 0; p < count; ++p) delete[] plans[p].regions;
    delete[] plans;
  }

  IVSTrafficScene* Get() const { return m_pScenes.get(); }

 private:
  std::unique_ptr<IVSTrafficScene[]> m_pScenes;
  uint32_t m_uCount;
};

// Splits the bytes after a plan's header into 8-byte regions and drops a remainder: 20 bytes give
// two regions and leave 4 unread. The plan is written only after everything has succeeded, and
// release() then passes the array to it for ReleasePlans to delete.
uint32_t ParseIVSTrackTrafficPlanRegion(const uint8_t* data, uint32_t length, IVSTrafficPlan& plan) {
  // Reached for plan lengths 9 to 15, and the error fails the whole scene. A plan of exactly 8
  // bytes does not get here and simply has no regions.
  if (length < kRegionSize) return ZM_ERR_NULL_PARAMETER;
  const uint32_t count = length / kRegionSize;
  if (count > kMaxTrafficEntries) {
    ZM_IVS_LOG(3, "ParseIVSTrackTrafficPlanRegion",
               "[ParseIVSTrackTrafficPlanRegion] scene_points is not allowed! nIvsTrafficPlanRegionNum =  %d\n",
               static_cast<int>(count));
    return ZM_ERR_IVS_DATA_SHORT;
  }
  auto regions = AllocRecords<IVSTrafficRegion>(count);
  if (!regions) {
    ZM_IVS_LOG(2, "ParseIVSTrackTrafficPlanRegion", "[ParseIVSTrackTrafficPlanRegion] out of memory %d * %d\n",
               static_cast<int>(count), static_cast<int>(sizeof(IVSTrafficRegion)));
    return ZM_ERR_OUT_OF_MEMORY;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* in = data + i * kRegionSize;
    regions[i] = IVSTrafficRegion{in[0], in[1], LoadLE32(in + 4), 0};
  }
  plan.regionCount = static_cast<uint16_t>(count);
  plan.regions = regions.release();
  return ZM_OK;
}

// Plans are counted first; the walk stops at a plan of length 0 or one that
// would end past the scene.
uint32_t CountTrafficPlans(const uint8_t* data, uint32_t length) {
  // A plan's length includes its 8-byte header. With 40 bytes holding plans of 24 and 16, the
  // offset goes 0, 24, 40 and the count is 2.
  uint32_t count = 0;
  uint32_t offset = 0;
  if (length <= kPlanHeaderSize) return 0;
  while (true) {
    const uint32_t planLength = LoadLE16(data + offset + 6);
    if (planLength < 1 || uint64_t{offset} + planLength > length) break;
    ++count;
    offset += planLength;
    // At least 9 bytes must be left before the next length is read at bytes 6 and 7. The
    // subtraction cannot wrap, since the check above keeps offset within length.
    if (length - offset < kPlanHeaderSize + 1) break;
  }
  return count;
}

// Counts the plans, allocates them in one array, then walks the same bytes again to fill them.
// Both walks must step and stop alike, or the count would not match the plans filled.
uint32_t ParseIVSTrackTrafficPlan(const uint8_t* data, uint32_t length, IVSTrafficScene& scene) {
  if (length < kPlanHeaderSize) {
    ZM_IVS_LOG(3, "ParseIVSTrackTrafficPlan", "[ParseIVSTrackTrafficPlan] data is not enough! len =  %d\n",
               static_cast<int>(length));
    return ZM_ERR_IVS_DATA_SHORT;
  }
  const uint32_t count = CountTrafficPlans(data, length);
  if (count == 0 || count > kMaxTrafficEntries) {
    ZM_IVS_LOG(3, "ParseIVSTrackTrafficPlan",
               "[ParseIVSTrackTrafficPlan] scene_points is not allowed! nIVSTrackTrafficPlanNum =  %d\n",
               static_cast<int>(count));
    return ZM_ERR_IVS_DATA_SHORT;
  }
  IVSTrafficPlan* plans = new (std::nothrow) IVSTrafficPlan[count]();
  if (plans == nullptr) {
    ZM_IVS_LOG(2, "ParseIVSTrackTrafficPlan", "[ParseIVSTrackTrafficPlan] out of memory %d * %d\n",
               static_cast<int>(count), static_cast<int>(sizeof(IVSTrafficPlan)));
    return ZM_ERR_OUT_OF_MEMORY;
  }
  // Handed to the scene at once, so that its owner releases them on any path.
  scene.plans = plans;
  // The count has to be set together with the pointer, because the destructor of TrafficScenes
  // uses it to find the regions of each plan.
  scene.planCount = static_cast<uint16_t>(count);
  uint32_t offset = 0;
  for (uint32_t p = 0; p < count && uint64_t{offset} + kPlanHeaderSize < length; ++p) {
    const uint8_t* in = data + offset;
    plans[p].byte0 = in[0];
    plans[p].value2 = LoadLE16(in + 2);
    const uint32_t planLength = LoadLE16(in + 6);
    if (planLength > kPlanHeaderSize && uint64_t{offset} + planLength <= length) {
      const uint32_t result =
          ParseIVSTrackTrafficPlanRegion(in + kPlanHeaderSize, planLength - kPlanHeaderSize, plans[p]);
      if (result != ZM_OK) return result;
    }
    offset += planLength;
  }
  return ZM_OK;
}

// Read as signed, so that a size of 0x80000000 or more turns negative and fails the callers'
// checks for a positive size. The size covers the 8-byte header as well.
int32_t TaggedBlockSize(const uint8_t* block) { return static_cast<int32_t>(LoadLE32(block + 4)); }

// Fills one record per scene from consecutive traffic blocks and delivers them in a single
// callback. The scenes object owns everything, so each return releases plans and regions, and the
// callback must copy what it wants to keep.
uint32_t ParseIVSTrackTraffic(const uint8_t* data, uint32_t length, uint32_t count, IVSRecordCallback callback,
                              void* user) {
  if (length < kTaggedHeaderSize) {
    ZM_IVS_LOG(3, "ParseIVSTrackTraffic", "[ParseIVSTrackTraffic] data is not enough! len =  %d\n",
               static_cast<int>(length));
    return ZM_ERR_IVS_DATA_SHORT;
  }
  if (count < 1 || count > kMaxTrafficEntries) {
    ZM_IVS_LOG(3, "ParseIVSTrackTraffic", "[ParseIVSTrackTraffic] scene_points is not allowed! nIvsTrafficNum =  %d\n",
               static_cast<int>(count));
    return ZM_ERR_IVS_DATA_SHORT;
  }
  TrafficScenes scenes(count);
  if (!scenes.Get()) {
    ZM_IVS_LOG(2, "ParseIVSTrackTraffic", "[ParseIVSTrackTraffic] out of memory %d * %d\n", static_cast<int>(count),
               static_cast<int>(sizeof(IVSTrafficScene)));
    return ZM_ERR_OUT_OF_MEMORY;
  }
  uint32_t offset = 0;
  for (uint32_t s = 0; s < count; ++s) {
    // The sum is made in 64 bits so that a large offset cannot wrap past the check.
    if (uint64_t{offset} + kTaggedHeaderSize >= length) break;
    const uint8_t* block = data + offset;
    if (LoadLE16(block) != kTrafficTag) break;
    scenes.Get()[s].tag = kTrafficTag;
    const int32_t size = TaggedBlockSize(block);
    if (size > static_cast<int32_t>(kTaggedHeaderSize) && uint64_t{offset} + static_cast<uint32_t>(size) <= length) {
      // A scene whose plans are malformed spoils the whole block.
      if (ParseIVSTrackTrafficPlan(block + kTaggedHeaderSize, static_cast<uint32_t>(size) - kTaggedHeaderSize,
                                   scenes.Get()[s]) != ZM_OK) {
        // The status is ZM_OK although the callback is not called, so ZM_OK alone does not mean
        // that records were delivered.
        return ZM_OK;
      }
    }
    // A block of 1 to 8 bytes has no plans; its scene keeps just the tag and the walk goes on. A
    // size that is not positive or runs past the end gives no next block, so the walk ends and the
    // callback still follows.
    if (size <= 0 || uint64_t{offset} + static_cast<uint32_t>(size) > length) break;
    offset += static_cast<uint32_t>(size);
  }
  callback(IVS_KIND_TRAFFIC, scenes.Get(), count * static_cast<uint32_t>(sizeof(IVSTrafficScene)), user);
  return ZM_OK;
}

}  // namespace

uint32_t ParseIVSTrackEx3(const uint8_t* buffer, uint32_t length, IVSRecordCallback callback, void* user) {
  if (length < 8) {
    ZM_IVS_LOG(3, "ParseIVSTrackEx3", "[ParseIVSTrackEx3] data is not enough! len =  %d\n", static_cast<int>(length));
    return ZM_ERR_IVS_DATA_SHORT;
  }
  // Bytes after the last whole object are ignored. A block shorter than one object gives 0 and is
  // refused below.
  const uint32_t count = length / kSceneObjectSize;
  if (count == 0 || count > kMaxSceneObjects) {
    ZM_IVS_LOG(3, "ParseIVSTrackEx3", "[ParseIVSTrackEx3] scene_points is not allowed! nIvsObjNum =  %d\n",
               static_cast<int>(count));
    return ZM_ERR_IVS_DATA_SHORT;
  }
  auto records = AllocRecords<IVSSceneObject>(count);
  if (!records) {
    ZM_IVS_LOG(3, "ParseIVSTrackEx3", "[ParseIVSTrackEx3] out of memory %d * %d\n", static_cast<int>(count),
               static_cast<int>(kSceneObjectSize));
    return ZM_ERR_OUT_OF_MEMORY;
  }
  for (uint32_t i = 0; i < count; ++i) FillSceneObject(buffer + i * kSceneObjectSize, records[i]);
  callback(IVS_KIND_SCENE, records.get(), count * kSceneObjectSize, user);
  return ZM_OK;
}

// Makes a first pass over the tagged blocks to learn how many scene records are needed, then lets
// ParseIVSTrackTraffic read the same buffer from its start. A block with a bad size ends the count
// without an error, and what was counted before it is still decoded.
uint32_t ParseIVSTrackEx15(const uint8_t* buffer, uint32_t length, IVSRecordCallback callback, void* user) {
  if (length < kTaggedHeaderSize) {
    ZM_IVS_LOG(3, "ParseIVSTrackEx15", "[ParseIVSTrackEx15] data is not enough! len =  %d\n",
               static_cast<int>(length));
    return ZM_ERR_IVS_DATA_SHORT;
  }
  // Only the traffic scenes are decoded, so only they are counted.
  uint32_t traffic = 0;
  uint32_t offset = 0;
  while (uint64_t{offset} + kTaggedHeaderSize < length) {
    const uint8_t* block = buffer + offset;
    const int32_t size = TaggedBlockSize(block);
    // Sizes below 1 must stop the walk, since 0 would keep it on the same block forever.
    if (size < 1 || uint64_t{offset} + static_cast<uint32_t>(size) > length) break;
    if (LoadLE16(block) == kTrafficTag) ++traffic;
    offset += static_cast<uint32_t>(size);
  }
  // A block without traffic scenes counts as success, and the callback is not called.
  if (traffic == 0) return ZM_OK;
  return ParseIVSTrackTraffic(buffer, length, traffic, callback, user);
}

}  // namespace Quenor::Zolmar
