// Parse type 20: objects of the open platform, one callback per object.
#include "IVSParser/ByteReader.h"
#include "IVSParser/IVSDecoders.h"
#include "zolmar/IVSRecords.h"

namespace Quenor::Zolmar {

namespace {

constexpr uint32_t kOpenBlockHeaderSize = 8;
constexpr uint32_t kOpenObjectHeaderSize = 8;

union OpenElementBody {
  IVSOpenElement1 e1;
  IVSOpenElement2 e2;
  IVSOpenElement3 e3;
  IVSOpenElement4 e4;
};

// What one element owns; released after the object's callback.
struct OpenElementStore {
  std::unique_ptr<OpenElementBody> body;
  std::unique_ptr<IVSPoint[]> points;
};

// Fields are read in order while their bytes are there; once one is missing
// the rest of the object stays zero and nothing further is read.
bool ReadPoints(CByteReader& r, IVSPoint* points, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!(r.ReadU16(&points[i].x) && r.ReadU16(&points[i].y))) return false;
  }
  return true;
}

// The data bytes are pointed at in the caller's block; past its end there is
// nothing more to read.
const uint8_t* TakeData(CByteReader& r, uint32_t length) {
  if (r.Remaining() < length) {
    r.SkipToEnd();
    return nullptr;
  }
  const uint8_t* data = r.Current();
  r.Skip(length);
  return data;
}

bool ReadElement1(CByteReader& r, IVSOpenElement1& e) {
  return r.ReadBytes(e.bytes1, 3) && r.ReadU16(&e.values4[0]) && r.ReadU16(&e.values4[1]) &&
         r.ReadU16(&e.values4[2]) && r.ReadU16(&e.values4[3]) && r.ReadBytes(e.bytes12, 7) && r.ReadU8(&e.byte19);
}

// Element types 2 and 3: a head whose first byte is the point count, one
// byte, then the points. False when the points cannot be allocated.
bool ReadPointElement(CByteReader& r, uint8_t* head, uint32_t headSize, uint8_t* after, OpenElementStore& store,
                      IVSPoint** points, uint32_t* taken, bool* complete) {
  *complete = r.ReadBytes(head, headSize) && r.ReadU8(after);
  const uint32_t count = head[0];
  *taken = headSize + 2 + 4 * count;
  if (count == 0) return true;
  store.points.reset(new (std::nothrow) IVSPoint[count]());
  if (!store.points) return false;
  *points = store.points.get();
  *complete = *complete && ReadPoints(r, *points, count);
  return true;
}

bool ReadElement4(CByteReader& r, IVSOpenElement4& e, uint32_t* taken) {
  const bool ok = r.ReadBytes(e.bytes1, 3) && r.ReadU16(&e.value4) && r.ReadU16(&e.value6) &&
                  r.ReadBytes(e.bytes8, 6) && r.ReadU16(&e.dataLength);
  *taken = 16u + e.dataLength;
  if (ok) e.data = TakeData(r, e.dataLength);
  return ok;
}

// False ends the parse with out of memory; a short element only ends the reading.
bool ParserIVSTrackQNOPObjElement(IVSOpenElement& entry, OpenElementStore& store, CByteReader& r) {
  uint8_t type = 0;
  r.ReadU8(&type);
  entry.type = type;
  if (type < 1 || type > 4) {
    ZM_IVS_LOG(3, "ParserIVSTrackQNOPObjElement",
               "[ParserIVSTrackQNOPObjElement] chType is not support! chType =  %d\n", static_cast<int>(type));
    return true;
  }
  store.body.reset(new (std::nothrow) OpenElementBody());
  if (!store.body) return false;
  OpenElementBody& body = *store.body;
  entry.body = &body;
  bool complete = true;
  bool allocated = true;
  switch (type) {
    case 1:
      body.e1.type = type;
      complete = ReadElement1(r, body.e1);
      entry.bytesTaken = sizeof(IVSOpenElement1);
      break;
    case 2:
      body.e2.type = type;
      allocated = ReadPointElement(r, body.e2.bytes1, sizeof(body.e2.bytes1), &body.e2.byte7, store,
                                   &body.e2.points, &entry.bytesTaken, &complete);
      break;
    case 3:
      body.e3.type = type;
      allocated = ReadPointElement(r, body.e3.bytes1, sizeof(body.e3.bytes1), &body.e3.byte11, store,
                                   &body.e3.points, &entry.bytesTaken, &complete);
      break;
    default:
      body.e4.type = type;
      complete = ReadElement4(r, body.e4, &entry.bytesTaken);
      break;
  }
  if (!complete) r.SkipToEnd();
  return allocated;
}

uint32_t ParseOpenObject(CByteReader& r, IVSRecordCallback callback, void* user) {
  IVSOpenObject record{};
  r.ReadU32(&record.value0);
  r.ReadU16(&record.value4);
  r.ReadU8(&record.byte6);
  r.ReadU8(&record.elementCount);
  const uint32_t count = record.elementCount;
  std::unique_ptr<IVSOpenElement[]> entries;
  std::unique_ptr<OpenElementStore[]> stores;
  if (count != 0) {
    entries = AllocRecords<IVSOpenElement>(count);
    stores = AllocRecords<OpenElementStore>(count);
    bool allocated = entries && stores;
    for (uint32_t i = 0; allocated && i < count; ++i) allocated = ParserIVSTrackQNOPObjElement(entries[i], stores[i], r);
    if (!allocated) {
      ZM_IVS_LOG(2, "ParserIVSTrackQNOP", "[ParserIVSTrackQNOP] out of memory %d * %d\n", static_cast<int>(count),
                 static_cast<int>(sizeof(IVSOpenElement)));
      return ZM_ERR_OUT_OF_MEMORY;
    }
  }
  record.elements = entries.get();
  if (r.ReadU16(&record.dataLength)) {
    record.data = TakeData(r, record.dataLength);
  } else {
    r.SkipToEnd();
  }
  callback(IVS_KIND_OPEN, &record, sizeof(record), user);
  return ZM_OK;
}

}  // namespace

uint32_t ParserIVSTrackQNOP(const uint8_t* buffer, uint32_t length, IVSRecordCallback callback, void* user) {
  if (length < 3) {
    ZM_IVS_LOG(3, "ParserIVSTrackQNOP", "[ParserIVSTrackQNOP] data is not enough! len =  %d\n",
               static_cast<int>(length));
    return ZM_ERR_IVS_DATA_SHORT;
  }
  if (buffer[0] != 1) {
    ZM_IVS_LOG(3, "ParserIVSTrackQNOP", "[ParserIVSTrackQNOP] version is not 0x1! version =  %d\n",
               static_cast<int>(buffer[0]));
    return ZM_ERR_IVS_DATA_SHORT;
  }
  if (length <= kOpenBlockHeaderSize) return ZM_OK;
  // Walk by what the objects really occupy, so that none at the end is lost;
  // bytes too few for an object header are padding.
  CByteReader reader(buffer + kOpenBlockHeaderSize, length - kOpenBlockHeaderSize);
  while (reader.Remaining() >= kOpenObjectHeaderSize) {
    const uint32_t result = ParseOpenObject(reader, callback, user);
    if (result != ZM_OK) return result;
  }
  return ZM_OK;
}

}  // namespace Quenor::Zolmar
