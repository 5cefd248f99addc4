// Parse types 0 and 1: object tracks with up to ten rectangles each.
#include <algorithm>

#include "IVSParser/ByteReader.h"
#include "IVSParser/IVSDecoders.h"
#include "zolmar/IVSRecords.h"

namespace Quenor::Zolmar {

namespace {

constexpr uint32_t kObjectHeaderSize = 12;
constexpr uint32_t kMaxRects = 10;
constexpr uint32_t kMaxTrackExObjects = 200;
constexpr uint32_t kExtensionEntrySize = 28;

// One object of either type: where its rectangles start and where the next
// object begins. False when the object does not fit in the block.
struct TrackObjectSpan {
  // Both pointers point into the caller's block, so a span is usable only as long as that buffer.
  const uint8_t* header;
  const uint8_t* rects;
  uint32_t rectsKept;
  uint32_t next;
};

// Between the 12-byte header and the rectangles lie header[7] entries of 4 bytes, which are
// skipped. At offset 4 with header[5] = 2 and header[7] = 3, the rectangles start at 4 + 12 + 12 =
// 28 and the next object at 28 + 16 = 44. The span is written only when true is returned.
bool LocateTrackObject(const uint8_t* buffer, uint32_t length, uint32_t offset, TrackObjectSpan* span) {
  if (uint64_t{offset} + kObjectHeaderSize > length) return false;
  const uint8_t* header = buffer + offset;
  const uint32_t rects = std::min<uint32_t>(header[5], kMaxRects);
  const uint64_t rectsAt = uint64_t{offset} + kObjectHeaderSize + 4u * header[7];
  const uint64_t end = rectsAt + 8u * rects;
  if (end > length) return false;
  span->header = header;
  span->rects = buffer + rectsAt;
  span->rectsKept = rects;
  span->next = static_cast<uint32_t>(end);
  return true;
}

// Reads 8 bytes per rectangle without any bounds check; LocateTrackObject has already checked that
// count rectangles lie in the block and limited them to the 10 the callers pass room for.
void CopyRects(const uint8_t* in, uint32_t count, IVSRect* out) {
  for (uint32_t i = 0; i < count; ++i, in += 8) {
    out[i] = IVSRect{LoadLE16(in), LoadLE16(in + 2), LoadLE16(in + 4), LoadLE16(in + 6)};
  }
}

// Version-2 extension entries follow the objects and are matched by id.
void ApplyTrackExtensions(const uint8_t* buffer, uint32_t length, uint32_t offset, IVSTrackObjectEx* records,
                          uint32_t count) {
  // offset must not exceed length on entry, or the subtraction would wrap; LocateTrackObject
  // ensures that for the end of the last object. Fewer than 3 remaining bytes are ignored.
  while (length - offset >= 3) {
    const uint8_t* entry = buffer + offset;
    const uint32_t entryLength = LoadLE16(entry);
    // A short entry would have its fields read from whatever follows, and a
    // zero one would never move the walk on.
    if (entryLength < kExtensionEntrySize || uint64_t{offset} + entryLength > length) return;
    const uint32_t id = LoadLE32(entry + 2);
    for (uint32_t i = 0; i < count; ++i) {
      IVSTrackObjectEx& r = records[i];
      // The search does not stop at the first match, so objects sharing an id all get the
      // extension. If two entries carry the same id, the later one overwrites the earlier.
      if (r.objectId != id) continue;
      r.extLength = static_cast<uint16_t>(entryLength);
      r.extA = LoadLE16(entry + 6);
      r.extB = LoadLE16(entry + 8);
      r.extC = LoadLE16(entry + 10);
      r.extD = entry[12];
      r.extE = entry[13];
      r.extF = LoadLE16(entry + 14);
      r.extG = LoadLE16(entry + 16);
      r.extH = LoadLE16(entry + 18);
      r.extI = LoadLE16(entry + 20);
      r.extJ = LoadLE16(entry + 22);
      r.extK = LoadLE32(entry + 24);
    }
    // Stepping by the entry's own length, not by 28, passes over extra bytes in longer entries.
    offset += entryLength;
  }
}

// Every object has at least its header; a count the block cannot hold is
// refused before anything is allocated for it.
bool CountFits(uint32_t count, uint32_t length) { return uint64_t{count} * kObjectHeaderSize <= length - 4u; }

}  // namespace

// Reads a 4-byte block header, then the objects one after another, since each one's size is known
// only from its own header. Delivery is all or nothing: if one object does not fit, the callback
// is not called at all. The records are freed on return, so the callback must copy what it keeps.
uint32_t ParseIVSTrack(const uint8_t* buffer, uint32_t length, IVSRecordCallback callback, void* user) {
  if (length < 2) {
    ZM_IVS_LOG(3, "ParseIVSTrack", "[ParseIVSTrack] Len wrong  %d,%d\n", 0, static_cast<int>(length));
    return ZM_ERR_IVS_DATA_SHORT;
  }
  const uint32_t version = LoadLE16(buffer);
  if (version != 1) {
    ZM_IVS_LOG(3, "ParseIVSTrack", "[ParseIVSTrack] version is invailed! version %d.\n", static_cast<int>(version));
    return ZM_ERR_UNKNOWN_TYPE;
  }
  if (length < 3) {
    ZM_IVS_LOG(3, "ParseIVSTrack", "[ParseIVSTrack] ObjNum Len wrong %d,%d\n", 3, static_cast<int>(length));
    return ZM_ERR_IVS_DATA_SHORT;
  }
  if (length < 4) {
    ZM_IVS_LOG(3, "ParseIVSTrack", "[ParseIVSTrack] Len wrong %d,%d\n", 4, static_cast<int>(length));
    return ZM_ERR_IVS_DATA_SHORT;
  }
  const uint32_t count = buffer[2];
  if (count == 0) {
    // An empty block is still reported, with null and size 0, so the callback must accept a null
    // record pointer.
    callback(IVS_KIND_TRACK, nullptr, 0, user);
    return ZM_OK;
  }
  if (!CountFits(count, length)) return ZM_ERR_IVS_DATA_SHORT;
  auto records = AllocRecords<IVSTrackObject>(count);
  if (!records) {
    ZM_IVS_LOG(2, "ParseIVSTrack", "[ParseIVSTrack] out of memory %d * %d\n", static_cast<int>(count),
               static_cast<int>(sizeof(IVSTrackObject)));
    return ZM_ERR_OUT_OF_MEMORY;
  }
  uint32_t offset = 4;
  for (uint32_t i = 0; i < count; ++i) {
    TrackObjectSpan span;
    if (!LocateTrackObject(buffer, length, offset, &span)) return ZM_ERR_IVS_DATA_SHORT;
    IVSTrackObject& r = records[i];
    r.objectId = LoadLE32(span.header);
    // Only 3 clears the flag here, while ParseIVSTrackEx sets it only for values below 3. A value
    // of 4 thus gives 1 here and 0 there, so the two tests are not interchangeable.
    r.valid = span.header[4] == 3 ? 0 : 1;
    CopyRects(span.rects, span.rectsKept, r.rects);
    r.rectCount = span.header[5];
    offset = span.next;
  }
  callback(IVS_KIND_TRACK, records.get(), static_cast<uint32_t>(count * sizeof(IVSTrackObject)), user);
  return ZM_OK;
}

// Works like ParseIVSTrack but fills larger records, and for version 2 goes on to the extension
// entries behind the last object.
uint32_t ParseIVSTrackEx(const uint8_t* buffer, uint32_t length, IVSRecordCallback callback, void* user) {
  if (length < 4) {
    ZM_IVS_LOG(3, "ParseIVSTrackEx", "[ParseIVSTrackEx] data is not enough! %d\n", static_cast<int>(length));
    return ZM_ERR_IVS_DATA_SHORT;
  }
  const uint32_t version = LoadLE16(buffer);
  if (version != 1 && version != 2) {
    ZM_IVS_LOG(3, "ParseIVSTrackEx", "[ParseIVSTrackEx] version is invailed! version = %d\n",
               static_cast<int>(version));
    return ZM_ERR_UNKNOWN_TYPE;
  }
  const uint32_t count = buffer[2];
  ZM_IVS_LOG(6, "ParseIVSTrackEx", "[ParseIVSTrackEx] nIvsObjNum = %d \n", static_cast<int>(count));
  // The count byte can hold up to 255, so this limit does take effect, and it has its own status,
  // ZM_ERR_NO_DATA.
  if (count > kMaxTrackExObjects) {
    ZM_IVS_LOG(3, "ParseIVSTrackEx", "[ParseIVSTrack] object num is invailed! nIvsObjNum = %d\n",
               static_cast<int>(count));
    return ZM_ERR_NO_DATA;
  }
  if (count == 0) {
    callback(IVS_KIND_TRACK_EX, nullptr, 0, user);
    return ZM_OK;
  }
  if (!CountFits(count, length)) return ZM_ERR_IVS_DATA_SHORT;
  auto records = AllocRecords<IVSTrackObjectEx>(count);
  if (!records) {
    ZM_IVS_LOG(2, "ParseIVSTrackEx", "[ParseIVSTrackEx] out of memory %d * %d\n", static_cast<int>(count),
               static_cast<int>(sizeof(IVSTrackObjectEx)));
    return ZM_ERR_OUT_OF_MEMORY;
  }
  uint32_t offset = 4;
  for (uint32_t i = 0; i < count; ++i) {
    TrackObjectSpan span;
    if (!LocateTrackObject(buffer, length, offset, &span)) return ZM_ERR_IVS_DATA_SHORT;
    const uint8_t* h = span.header;
    IVSTrackObjectEx& r = records[i];
    r.objectByte10 = h[10];
    r.objectId = LoadLE32(h);
    r.valid = h[4] < 3 ? 1 : 0;
    CopyRects(span.rects, span.rectsKept, r.rects);
    r.rectCount = span.rectsKept;
    r.objectKind = h[4];
    r.objectIndex = i;
    r.blockByte3 = buffer[3];
    r.objectByte6 = h[6];
    r.objectByte11 = h[11];
    // Set for version 1 as well, so extA is 0xFFFF and not 0 when no extension matched. extLength
    // tells the cases apart: it stays 0 without an entry and is at least 28 with one.
    r.extA = 0xFFFF;
    offset = span.next;
  }
  if (version == 2) {
    ZM_IVS_LOG(6, "ParseIVSTrackEx", "[ParseIVSTrackEx] parse Track Extension \n");
    // Must come after the loop: offset now points behind the last object, and matching needs every
    // objectId filled in.
    ApplyTrackExtensions(buffer, length, offset, records.get(), count);
  }
  callback(IVS_KIND_TRACK_EX, records.get(), static_cast<uint32_t>(count * sizeof(IVSTrackObjectEx)), user);
  return ZM_OK;
}

}  // namespace Quenor::Zolmar
