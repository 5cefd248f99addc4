// Parse type 2: a walk over segments; 0xA1 segments hold compact object
// lists, the others groups of structured objects with attribute lists.
#include <cstring>

#include "IVSParser/ByteReader.h"
#include "IVSParser/IVSAttribute.h"
#include "IVSParser/IVSDecoders.h"
#include "zolmar/IVSRecords.h"

namespace Quenor::Zolmar {

namespace {

constexpr uint32_t kSegmentHeaderSize = 4;
constexpr uint32_t kMinSegmentLeft = 5;
constexpr uint32_t kSegmentA1 = 0xA1;
constexpr uint32_t kFirstObjectSegment = 0x40;
constexpr uint32_t kA1HeaderSize = 8;
constexpr uint32_t kObjectSegmentHeaderSize = 32;
// The smallest object any of the object readers accepts.
constexpr uint32_t kMinObjectSize = 12;

struct SegmentContext {
  uint8_t bytes[32];
};

void FillA1Object(const uint8_t* in, IVSTrackA1Object& out) {
  out.byte0 = in[0];
  out.byte1 = in[1];
  out.rect = IVSRect{LoadLE16(in + 4), LoadLE16(in + 6), LoadLE16(in + 8), LoadLE16(in + 10)};
  out.value12 = LoadLE32(in + 12);
  out.value16 = LoadLE32(in + 16);
  out.value20 = LoadLE32(in + 20);
}

void FillA1ObjectEx(const uint8_t* in, IVSTrackA1ObjectEx& out) {
  FillA1Object(in, out.base);
  out.byte24 = in[24];
  out.byte25 = in[25];
  out.value26 = LoadLE16(in + 26);
  std::memcpy(out.bytes28, in + 28, sizeof(out.bytes28));
}

uint32_t ReportOutOfMemory(uint32_t count, uint32_t size) {
  ZM_IVS_LOG(2, "ParseIVSTrackA1", "[ParseIVSTrackA1] out of memory %d * %d\n", static_cast<int>(count),
             static_cast<int>(size));
  return ZM_ERR_OUT_OF_MEMORY;
}

uint32_t ParseIVSTrackA1(const uint8_t* segment, uint32_t segmentLength, IVSRecordCallback callback, void* user) {
  // The count and the object size are bytes 4 and 5 of the segment itself.
  if (segmentLength < 6) {
    ZM_IVS_LOG(3, "ParseIVSTrackA1",
               "ParseIVSTrackA1 object data is not enough! objCount = %d, objInfoLen = %d, dataLen = %d\n", 0, 0,
               static_cast<int>(segmentLength));
    return ZM_ERR_IVS_DATA_SHORT;
  }
  const uint32_t count = segment[4];
  const uint32_t objectSize = segment[5];
  if (count == 0) {
    callback(IVS_KIND_A1, nullptr, 0, user);
    return ZM_OK;
  }
  if (count * objectSize == 0 || int64_t{count} * objectSize != int64_t{segmentLength} - kA1HeaderSize) {
    ZM_IVS_LOG(3, "ParseIVSTrackA1",
               "ParseIVSTrackA1 object data is not enough! objCount = %d, objInfoLen = %d, dataLen = %d\n",
               static_cast<int>(count), static_cast<int>(objectSize), static_cast<int>(segmentLength));
    return ZM_ERR_IVS_DATA_SHORT;
  }
  const uint8_t* objects = segment + kA1HeaderSize;
  if (objectSize == sizeof(IVSTrackA1Object)) {
    auto records = AllocRecords<IVSTrackA1Object>(count);
    if (!records) return ReportOutOfMemory(count, sizeof(IVSTrackA1Object));
    for (uint32_t i = 0; i < count; ++i) FillA1Object(objects + i * objectSize, records[i]);
    const uint32_t bytes = count * static_cast<uint32_t>(sizeof(IVSTrackA1Object));
    ZM_IVS_LOG(6, "ParseIVSTrackA1", "ParseIVSTrackA1 CallBack(%d, %p, %d, %p)\n", IVS_KIND_A1,
               static_cast<void*>(records.get()), static_cast<int>(bytes), user);
    callback(IVS_KIND_A1, records.get(), bytes, user);
  } else if (objectSize == sizeof(IVSTrackA1ObjectEx)) {
    auto head = AllocRecords<IVSTrackA1Head>(1);
    if (!head) return ReportOutOfMemory(count, sizeof(IVSTrackA1Head));
    auto records = AllocRecords<IVSTrackA1ObjectEx>(count);
    if (!records) return ReportOutOfMemory(count, sizeof(IVSTrackA1ObjectEx));
    for (uint32_t i = 0; i < count; ++i) FillA1ObjectEx(objects + i * objectSize, records[i]);
    head[0].form = 1;
    head[0].objects = records.get();
    head[0].byteSize = count * static_cast<uint32_t>(sizeof(IVSTrackA1ObjectEx));
    ZM_IVS_LOG(6, "ParseIVSTrackA1", "ParseIVSTrackA1 CallBack(%d, %p, %d, %p)\n", IVS_KIND_A1_EX,
               static_cast<void*>(head.get()), static_cast<int>(head[0].byteSize), user);
    callback(IVS_KIND_A1_EX, head.get(), sizeof(IVSTrackA1Head), user);
  }
  return ZM_OK;
}

// The body after the 4-byte object header must lie in the segment.
bool BodyFits(const CByteReader& reader, uint16_t size) { return reader.Remaining() >= size - 4u; }

// The head of the common and the signal-flow objects: id, operator type and
// three bytes of padding; false when the body does not lie in the segment.
bool ReadOperatorObjectHead(CByteReader& reader, IVSGroupObject& record, uint16_t size) {
  if (!BodyFits(reader, size)) return false;
  reader.ReadU32(&record.objectId);
  reader.ReadU8(&record.operatorType);
  reader.Skip(3);
  return true;
}

uint32_t ParseVehicleObject(CByteReader& reader, IVSGroupObject& record, uint16_t size) {
  if (size < 20) {
    ZM_IVS_LOG(3, "ParseVehicleObject", "[ParseVehicleObject]VehicleObjectLen is not allowed.objsize = %d\n",
               static_cast<int>(size));
    return ZM_ERR_BAD_FORMAT;
  }
  if (!BodyFits(reader, size)) return ZM_ERR_BAD_FORMAT;
  IVSRect& p = record.position;
  reader.ReadU32(&record.objectId);
  reader.ReadU16(&p.x);
  reader.ReadU16(&p.y);
  reader.ReadU16(&p.xSize);
  reader.ReadU16(&p.ySize);
  reader.ReadU8(&record.valid);
  reader.ReadU8(&record.operatorType);
  reader.Skip(2);
  ZM_IVS_LOG(6, "ParseVehicleObject", "[ParseVehicleObject] Object[%d] Pos[%d,%d,%d,%d] Vailed %d, OperatorType %d \n",
             static_cast<int>(record.objectId), p.x, p.y, p.xSize, p.ySize, record.valid, record.operatorType);
  CByteReader attributes = reader.Sub(size - 20u);
  return ParseAttribute(attributes, record.attributes.list);
}

uint32_t ParseFaceObject(CByteReader& reader, IVSGroupObject& record, uint16_t size) {
  if (size < 12) {
    ZM_IVS_LOG(3, "ParseFaceObject", "[ParseFaceObject]FaceObjectLen is not allowed.objsize = %d\n",
               static_cast<int>(size));
    return ZM_ERR_BAD_FORMAT;
  }
  if (!(reader.ReadU32(&record.objectId) && reader.ReadU8(&record.faceValue) && reader.Skip(3))) {
    return ZM_ERR_BAD_FORMAT;
  }
  if (reader.Remaining() >= size - 12u) record.faceData = reader.Current();
  return ZM_OK;
}

uint32_t ParseCommonObject(CByteReader& reader, IVSGroupObject& record, uint16_t size) {
  if (size < 12) {
    ZM_IVS_LOG(3, "ParseCommonObject", "[ParseCommonObject]CommonObjectLen is not allowed.objsize = %d\n",
               static_cast<int>(size));
    return ZM_ERR_BAD_FORMAT;
  }
  if (!ReadOperatorObjectHead(reader, record, size)) return ZM_ERR_BAD_FORMAT;
  CByteReader attributes = reader.Sub(size - 12u);
  return ParseAttribute(attributes, record.attributes.list);
}

uint32_t ParseSignalFlow(CByteReader& reader, IVSGroupObject& record, uint16_t size) {
  if (size < 12) {
    ZM_IVS_LOG(3, "ParseSignalFlow", "[ParseSignalFlow]SignalFlowLen is not allowed.objsize = %d\n",
               static_cast<int>(size));
    return ZM_ERR_BAD_FORMAT;
  }
  if (!ReadOperatorObjectHead(reader, record, size)) return ZM_ERR_BAD_FORMAT;
  if (size - 4u < 9) return ZM_ERR_NULL_PARAMETER;
  uint8_t attributeType = 0;
  reader.ReadU8(&attributeType);
  CByteReader attribute = reader.Sub(size - 13u);
  if (attributeType == 0x8D) return ParseSignalFlowAttribute8D(attribute, record.attributes.arrtibute8D);
  if (attributeType == 0x91) return ParseAttribute91(attribute, record.attributes.arrtibute91);
  return ZM_ERR_NULL_PARAMETER;
}

// The readers get the reader after the 4-byte object header and the object
// size, which counts from the type byte.
uint32_t ParseObject(CByteReader& reader, IVSGroupObject& record, uint16_t size) {
  switch (record.objectType) {
    case 2:
    case 5: return ParseVehicleObject(reader, record, size);
    case 15: return ParseFaceObject(reader, record, size);
    case 18:
    case 27: return ParseSignalFlow(reader, record, size);
    default: return ParseCommonObject(reader, record, size);
  }
}

uint32_t ParseGroup(CByteReader& reader, const SegmentContext& context, IVSRecordCallback callback, void* user) {
  uint32_t groupId = 0;
  uint8_t count = 0;
  if (!(reader.ReadU32(&groupId) && reader.ReadU8(&count) && reader.Skip(3))) return ZM_ERR_BAD_FORMAT;
  if (count == 0) return ZM_OK;
  // Refused before the records are allocated: the segment cannot hold them.
  if (uint64_t{count} * kMinObjectSize > reader.Remaining()) {
    ZM_IVS_LOG(3, "ParseGroup", "[ParseGroup] IVS format is error\n");
    return ZM_ERR_BAD_FORMAT;
  }
  auto records = AllocRecords<IVSGroupObject>(count);
  if (!records) {
    ZM_IVS_LOG(2, "ParseGroup", "[ParseGroup] out of memory %d * %d\n", static_cast<int>(count),
               static_cast<int>(sizeof(IVSGroupObject)));
    return ZM_ERR_OUT_OF_MEMORY;
  }
  ZM_IVS_LOG(6, "ParseGroup", "[ParseGroup] Group[%d] contain %d objects \n", static_cast<int>(groupId),
             static_cast<int>(count));
  for (uint32_t i = 0; i < count; ++i) {
    IVSGroupObject& record = records[i];
    record.recordSize = sizeof(IVSGroupObject);
    std::memcpy(record.context, context.bytes, sizeof(context.bytes));
    record.groupId = groupId;
    const uint64_t objectStart = reader.Position();
    uint16_t size = 0;
    uint32_t result = ZM_ERR_BAD_FORMAT;
    if (reader.ReadU8(&record.objectType) && reader.Skip(1) && reader.ReadU16(&size)) {
      result = ParseObject(reader, record, size);
    }
    if (result != ZM_OK) {
      ZM_IVS_LOG(3, "ParseGroup", "[ParseGroup] IVS format is error\n");
      return result;
    }
    // A face whose data runs past the segment leaves nothing readable after it.
    reader.SeekClamped(objectStart + size);
  }
  callback(IVS_KIND_GROUP, records.get(), count * static_cast<uint32_t>(sizeof(IVSGroupObject)), user);
  return ZM_OK;
}

uint32_t ParseIVSCommonObj(const uint8_t* segment, uint32_t segmentLength, IVSRecordCallback callback, void* user) {
  if (segmentLength < kObjectSegmentHeaderSize + 1) {
    ZM_IVS_LOG(3, "ParseIVSCommonObj", "[ParseIVSCommonObj] Enter %p, %d\n", static_cast<const void*>(segment),
               static_cast<int>(segmentLength));
    callback(IVS_KIND_GROUP, nullptr, 0, user);
    return ZM_ERR_NULL_PARAMETER;
  }
  ZM_IVS_LOG(6, "ParseIVSCommonObj", "[ParseIVSCommonObj] Enter %p, %d\n", static_cast<const void*>(segment),
             static_cast<int>(segmentLength));
  SegmentContext context{};
  context.bytes[0] = static_cast<uint8_t>(segment[0] - kFirstObjectSegment);
  context.bytes[1] = segment[4];
  std::memcpy(context.bytes + 2, segment + 12, 20);
  const uint32_t groups = segment[4];
  if (groups == 0) {
    callback(IVS_KIND_GROUP, nullptr, 0, user);
    return ZM_OK;
  }
  CByteReader reader(segment, segmentLength);
  reader.Skip(kObjectSegmentHeaderSize);
  for (uint32_t g = 0; g < groups; ++g) {
    const uint32_t result = ParseGroup(reader, context, callback, user);
    if (result != ZM_OK) {
      ZM_IVS_LOG(3, "ParseIVSCommonObj", "[ParseIVSCommonObj] IVS format is error %p, %d\n",
                 static_cast<const void*>(segment), static_cast<int>(segmentLength));
      return result;
    }
  }
  return ZM_OK;
}

}  // namespace

uint32_t ParseIVSTrackEx2(const uint8_t* buffer, uint32_t length, IVSRecordCallback callback, void* user) {
  uint32_t offset = 0;
  while (length - offset >= kMinSegmentLeft) {
    const uint8_t* segment = buffer + offset;
    const uint32_t segmentLength = LoadLE16(segment + 2);
    // A segment shorter than its own header would never move the walk on.
    if (segmentLength > length - offset || segmentLength < kSegmentHeaderSize) {
      ZM_IVS_LOG(3, "ParseIVSTrackEx2", "ParseIVSTrackEx2 invailed segment length:%d input data length:%d\n",
                 static_cast<int>(segmentLength), static_cast<int>(length));
      return ZM_ERR_NULL_PARAMETER;
    }
    const uint32_t type = segment[0];
    uint32_t result;
    if (type == kSegmentA1) {
      result = ParseIVSTrackA1(segment, segmentLength, callback, user);
    } else if (type < kFirstObjectSegment) {
      ZM_IVS_LOG(3, "ParseIVSTrackEx2", "ParseIVSTrackEx2 invailed segment type = {%d, %d}! \n",
                 static_cast<int>(type), static_cast<int>(segmentLength));
      result = ZM_ERR_IVS_DATA_SHORT;
    } else {
      result = ParseIVSCommonObj(segment, segmentLength, callback, user);
    }
    if (result != ZM_OK) return result;
    offset += segmentLength;
  }
  return ZM_OK;
}

}  // namespace Quenor::Zolmar
