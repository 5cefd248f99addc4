/*
 * Decodes IVS attribute records into the fields of the caller's structs. ParseAttribute walks
 * records of type, length and data, and gives each known type's decoder a reader confined to that
 * record's data, so a decoder that reads too little cannot shift the next record. Types 0x8D and
 * 0x91 have their own entry points, which start at the length byte and read from the caller's
 * reader directly. Nothing here zeroes the structs first, so the caller must, or fields missing
 * from the data keep old values.
 */
#include "IVSParser/IVSAttribute.h"

#include "IVSParser/IVSDecoders.h"

// The field traces of the attribute decoders name the field they decoded.
#define ZM_IVS_TRACE(t, field)                                                                    \
  ZM_IVS_LOG(6, "ParseAttribute" #t, "[ParseAttribute" #t "] arrtibute" #t "." #field " = %d \n", \
             static_cast<int>(a.arrtibute##t.field))

namespace Quenor::Zolmar {

namespace {

// These two bounds also size the decoder table, so a new type beyond them needs both the bound and
// a table row.
constexpr uint32_t kAttributeFirst = 0x80;
constexpr uint32_t kAttributeLast = 0x94;

// A decoder reads its fields in order from exactly the attribute's data
// bytes; a field whose bytes are missing keeps its zero, and so do all the
// fields after it, so that no field picks up a stray byte of another.
using AttributeDecoder = uint32_t (*)(CByteReader&, IVSAttributeList&);

// Takes 8 bytes; when they run out, the members read before that stay set.
bool ReadRect(CByteReader& r, IVSRect* rect) {
  return r.ReadU16(&rect->x) && r.ReadU16(&rect->y) && r.ReadU16(&rect->xSize) && r.ReadU16(&rect->ySize);
}

bool ReadPoint(CByteReader& r, IVSPoint* point) { return r.ReadU16(&point->x) && r.ReadU16(&point->y); }

// True for a count of 0, so an empty list does not break a chain of reads joined by &&.
bool ReadRects(CByteReader& r, IVSRect* rects, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadRect(r, &rects[i])) return false;
  }
  return true;
}

// The length counts the type and length bytes too. The smallest valid one is therefore 4, which
// keeps length - 2 from wrapping; 6 is refused.
bool LengthIsValid(uint32_t length) { return length != 0 && length % 4 == 0; }

// The full layout takes 22 bytes, which is a record length of 24. A shorter record is still
// accepted.
uint32_t ParseAttribute80(CByteReader& r, IVSAttributeList& a) {
  IVSAttribute80& v = a.arrtibute80;
  (void)(r.ReadU8(&v.colorVailed) && r.ReadU8(&v.carModel) && r.ReadU8(&v.color_r) && r.ReadU8(&v.color_g) &&
      r.ReadU8(&v.color_b) && r.ReadU8(&v.color_a) && r.ReadU16(&v.brand) && r.ReadU16(&v.subbrand) &&
      r.ReadU16(&v.year) && r.ReadU8(&v.nReliabilityOfVehicleBodyDetection) && r.Skip(1) &&
      ReadRect(r, &v.windowPosition));
  ZM_IVS_TRACE(80, colorVailed);
  ZM_IVS_TRACE(80, carModel);
  ZM_IVS_TRACE(80, color_r);
  ZM_IVS_TRACE(80, color_g);
  ZM_IVS_TRACE(80, color_b);
  ZM_IVS_TRACE(80, color_a);
  ZM_IVS_TRACE(80, brand);
  ZM_IVS_TRACE(80, subbrand);
  ZM_IVS_TRACE(80, year);
  ZM_IVS_TRACE(80, nReliabilityOfVehicleBodyDetection);
  return ZM_OK;
}

uint32_t ParseAttribute81(CByteReader& r, IVSAttributeList& a) {
  IVSAttribute81& v = a.arrtibute81;
  uint8_t unused = 0;
  uint8_t belts = 0;
  // The belt fields are set only when both rectangles and both bytes were there.
  if (ReadRect(r, &v.mainPosition) && ReadRect(r, &v.coPosition) && r.ReadU8(&unused) && r.ReadU8(&belts)) {
    // Two bits each, the main seat above the co-seat: belts = 0x09 gives main 2 and co 1.
    v.mainSafetyBelt = static_cast<uint8_t>((belts >> 2) & 3);
    v.coSafetyBelt = static_cast<uint8_t>(belts & 3);
  }
  ZM_IVS_TRACE(81, mainSafetyBelt);
  ZM_IVS_TRACE(81, coSafetyBelt);
  return ZM_OK;
}

uint32_t ParseAttribute82(CByteReader& r, IVSAttributeList& a) {
  IVSAttribute82& v = a.arrtibute82;
  // ReadBytes copies the whole text or none of it, while plateInfoLen keeps the stated length
  // either way.
  if (r.ReadU8(&v.plateEncode) && r.ReadU8(&v.plateInfoLen) && v.plateInfoLen < 253) {
    r.ReadBytes(v.plateInfo, v.plateInfoLen);
  }
  ZM_IVS_TRACE(82, plateEncode);
  ZM_IVS_TRACE(82, plateInfoLen);
  return ZM_OK;
}

uint32_t ParseAttribute83(CByteReader& r, IVSAttributeList& a) {
  IVSAttribute83& v = a.arrtibute83;
  (void)(r.ReadU8(&v.colorVailed) && r.ReadU32(&v.color) && r.ReadBytes(v.strCompany, 4) && r.ReadU16(&v.plateType) &&
      r.Skip(1) && r.ReadU16(&v.plateWidth) && r.ReadU8(&v.plateConfidence));
  ZM_IVS_TRACE(83, colorVailed);
  ZM_IVS_TRACE(83, color);
  ZM_IVS_TRACE(83, plateType);
  ZM_IVS_TRACE(83, plateWidth);
  ZM_IVS_TRACE(83, plateConfidence);
  return ZM_OK;
}

uint32_t ParseAttribute84(CByteReader& r, IVSAttributeList& a) {
  IVSAttribute84& v = a.arrtibute84;
  // Six bytes come before the lists. With 2 fathers of 4 bytes and 3 points of 8 bytes the data is
  // 6 + 8 + 24 = 38 bytes, a record length of 40.
  if (!(r.ReadU8(&v.fatherCount) && r.ReadU8(&v.pointCount) && r.ReadU8(&v.trackType) && r.Skip(3))) {
    return ZM_OK;
  }
  ZM_IVS_TRACE(84, fatherCount);
  ZM_IVS_TRACE(84, pointCount);
  ZM_IVS_TRACE(84, trackType);
  // Both counts are checked before either list is filled, since they index fixed arrays. A count
  // too large fails the whole parse, while a list cut short is accepted.
  if (v.pointCount > 31) {
    ZM_IVS_LOG(6, "ParseAttribute84",
               "[ParseAttribute84] arrtibute84.pointCount is not corret ,attr.arrtibute84.pointCount = %d\n",
               static_cast<int>(v.pointCount));
    return ZM_ERR_BAD_FORMAT;
  }
  if (v.fatherCount > 63) return ZM_ERR_BAD_FORMAT;
  for (uint32_t i = 0; i < v.fatherCount; ++i) {
    // The points lie directly behind the fathers, so without all the fathers there are no points
    // to read.
    if (!r.ReadU32(&v.fathers[i])) return ZM_OK;
  }
  ReadRects(r, v.points, v.pointCount);
  return ZM_OK;
}

uint32_t ParseAttribute85(CByteReader& r, IVSAttributeList& a) {
  IVSAttribute85& v = a.arrtibute85;
  if (!(r.ReadU8(&v.colorSpace) && r.ReadU8(&v.mainColorCount))) return ZM_OK;
  ZM_IVS_TRACE(85, colorSpace);
  ZM_IVS_TRACE(85, mainColorCount);
  if (v.mainColorCount > 21) {
    ZM_IVS_LOG(6, "ParseAttribute85",
               "[ParseAttribute85] arrtibute85.mainColorCount is not corret ,attr.arrtibute85.mainColorCount = %d\n",
               static_cast<int>(v.mainColorCount));
    return ZM_ERR_BAD_FORMAT;
  }
  // Each colour takes 12 bytes, a rectangle and then its value; the entries read before the data
  // ends are kept.
  for (uint32_t i = 0; i < v.mainColorCount; ++i) {
    if (!(ReadRect(r, &v.mainColors[i].mainColRect) && r.ReadU32(&v.mainColors[i].mainColor))) break;
  }
  return ZM_OK;
}

uint32_t ParseAttribute86(CByteReader& r, IVSAttributeList& a) {
  IVSAttribute86& v = a.arrtibute86;
  // Unlike most decoders here, this one refuses a short record: all 10 bytes must be there, the
  // two skipped at the end included. A record length of 8 leaves 6 bytes and fails at speedY.
  if (!(r.Skip(1) && r.ReadU8(&v.speedType) && r.ReadU16(&v.speed) && r.ReadU16(&v.speedX) &&
        r.ReadU16(&v.speedY) && r.Skip(2))) {
    return ZM_ERR_BAD_FORMAT;
  }
  ZM_IVS_TRACE(86, speedType);
  ZM_IVS_TRACE(86, speed);
  ZM_IVS_TRACE(86, speedX);
  ZM_IVS_TRACE(86, speedY);
  return ZM_OK;
}

uint32_t ParseAttribute87(CByteReader& r, IVSAttributeList& a) {
  IVSAttribute87& v = a.arrtibute87;
  (void)(r.Skip(2) && ReadRect(r, &v.trackPoint));
  ZM_IVS_TRACE(87, trackPoint.x);
  ZM_IVS_TRACE(87, trackPoint.y);
  ZM_IVS_TRACE(87, trackPoint.xSize);
  ZM_IVS_TRACE(87, trackPoint.ySize);
  return ZM_OK;
}

// A value of the person attribute that is cut short reads as 0xFF000000.
void MarkPersonValueMissing(uint8_t* value) {
  // The bytes are kept in stream order, lowest first, so the 0xFF in value[3] is the top byte.
  value[0] = value[1] = value[2] = 0;
  value[3] = 0xFF;
}

uint32_t ParseAttribute88(CByteReader& r, IVSAttributeList& a) {
  IVSAttribute88& v = a.arrtibute88;
  // ok carries over from step to step, so once one field is missing every later value is marked
  // missing too. A record length of 16 has 14 data bytes: valueP is read in full and valueQ is
  // marked.
  bool ok = r.ReadU8(&v.age) && r.ReadU8(&v.sex) && r.ReadU8(&v.face) && r.ReadU8(&v.glass) && r.ReadU8(&v.hat) &&
            r.ReadU8(&v.call) && r.ReadU8(&v.backPack) && r.ReadU8(&v.umbrella) && r.ReadU8(&v.extra[0]) &&
            r.ReadU8(&v.extra[1]) && r.ReadBytes(v.valueP, 4);
  if (!ok) MarkPersonValueMissing(v.valueP);
  ok = ok && r.ReadBytes(v.valueQ, 4);
  if (!ok) MarkPersonValueMissing(v.valueQ);
  (void)(ok && r.ReadU8(&v.trailer[0]) && r.ReadU8(&v.trailer[1]));
  ZM_IVS_TRACE(88, age);
  ZM_IVS_TRACE(88, sex);
  ZM_IVS_TRACE(88, face);
  ZM_IVS_TRACE(88, glass);
  ZM_IVS_TRACE(88, hat);
  ZM_IVS_TRACE(88, call);
  ZM_IVS_TRACE(88, backPack);
  ZM_IVS_TRACE(88, umbrella);
  return ZM_OK;
}

uint32_t ParseAttribute89(CByteReader& r, IVSAttributeList& a) {
  IVSAttribute89& v = a.arrtibute89;
  uint16_t yaw = 0, roll = 0, pitch = 0;
  const bool angles = r.ReadU16(&yaw) && r.ReadU16(&roll) && r.ReadU16(&pitch);
  // The angles are read unsigned and taken as signed, so 0xFFFF becomes -1. They are stored even
  // when the record ends early.
  v.yawAngle = static_cast<int16_t>(yaw);
  v.rollAngle = static_cast<int16_t>(roll);
  v.pitchAngle = static_cast<int16_t>(pitch);
  if (!(angles && ReadPoint(r, &v.lEyePos) && ReadPoint(r, &v.rEyePos) && ReadPoint(r, &v.nosePos) &&
        ReadPoint(r, &v.lMouthPos) && ReadPoint(r, &v.rMouthPos) && r.ReadU8(&v.posCount) && r.Skip(3))) {
    return ZM_OK;
  }
  ZM_IVS_TRACE(89, yawAngle);
  ZM_IVS_TRACE(89, rollAngle);
  ZM_IVS_TRACE(89, pitchAngle);
  ZM_IVS_TRACE(89, posCount);
  // The count is checked before it indexes feature. The part before the features takes 30 bytes,
  // so a record length of 32 carries none and 40 carries two.
  if (v.posCount >= 57) {
    ZM_IVS_LOG(6, "ParseAttribute89", "[ParseAttribute89] arrtibute89.posCount is not corret ,posCount = %d\n",
               static_cast<int>(v.posCount));
    return ZM_ERR_BAD_FORMAT;
  }
  for (uint32_t i = 0; i < v.posCount; ++i) {
    if (!r.ReadU32(&v.feature[i])) break;
  }
  return ZM_OK;
}

uint32_t ParseAttribute8C(CByteReader& r, IVSAttributeList& a) {
  IVSAttribute8C& v = a.arrtibute8C;
  if (!r.Skip(1)) return ZM_ERR_BAD_FORMAT;
  if (!(r.ReadU8(&v.car_hanging_accessory) && r.ReadU8(&v.tissue_box) && r.ReadU8(&v.sun_visor) &&
        r.ReadU8(&v.annual_inspection_standard))) {
    return ZM_OK;
  }
  // All four counts are checked before any list is read, because each list starts where the one
  // before it ends. With counts 1, 0, 2, 0 the accessory lies at data bytes 11 to 18 and the sun
  // visors at 19 to 34.
  if (v.car_hanging_accessory > 4 || v.tissue_box > 4 || v.sun_visor > 4 || v.annual_inspection_standard > 8) {
    return ZM_ERR_BAD_FORMAT;
  }
  (void)(r.Skip(6) && ReadRects(r, v.car_hanging_accessoryPos, v.car_hanging_accessory) &&
      ReadRects(r, v.tissue_boxPos, v.tissue_box) && ReadRects(r, v.sun_visorPos, v.sun_visor) &&
      ReadRects(r, v.annual_inspection_standardPos, v.annual_inspection_standard));
  return ZM_OK;
}

uint32_t ParseAttribute8E(CByteReader& r, IVSAttributeList& a) {
  IVSAttribute8E& v = a.arrtibute8E;
  // A name of 29 bytes or more is not copied, but its length stays in name_lenth and the record is
  // still accepted.
  if (r.ReadU8(&v.name_codec_format) && r.ReadU8(&v.name_lenth) && v.name_lenth < 29) {
    r.ReadBytes(v.name, v.name_lenth);
  }
  ZM_IVS_TRACE(8E, name_codec_format);
  ZM_IVS_TRACE(8E, name_lenth);
  return ZM_OK;
}

uint32_t ParseAttribute90(CByteReader& r, IVSAttributeList& a) {
  (void)(r.Skip(2) && r.ReadU32(&a.arrtibute90.m_QueuingTime));
  ZM_IVS_TRACE(90, m_QueuingTime);
  return ZM_OK;
}

uint32_t ParseAttribute92(CByteReader& r, IVSAttributeList& a) {
  IVSAttribute92& v = a.arrtibute92;
  (void)(r.ReadU8(&v.first) && r.ReadU8(&v.second) && r.ReadBytes(v.bytes, 4));
  return ZM_OK;
}

uint32_t ParseAttribute93(CByteReader& r, IVSAttributeList& a) {
  IVSAttribute93& v = a.arrtibute93;
  (void)(r.ReadU16(&v.first) && r.ReadU8(&v.second) && r.ReadU8(&v.third) && r.ReadU16(&v.fourth));
  return ZM_OK;
}

uint32_t ParseAttribute94(CByteReader& r, IVSAttributeList& a) {
  IVSAttribute94& v = a.arrtibute94;
  (void)(r.ReadU16(&v.first) && r.ReadU16(&v.second) && r.ReadU16(&v.third) && r.ReadU8(&v.fourth));
  return ZM_OK;
}

// Indexed by type - 0x80; the types without a decoder are passed over.
constexpr AttributeDecoder kAttributeDecoders[kAttributeLast - kAttributeFirst + 1] = {
    ParseAttribute80, ParseAttribute81, ParseAttribute82, ParseAttribute83, ParseAttribute84, ParseAttribute85,
    ParseAttribute86, ParseAttribute87, ParseAttribute88, ParseAttribute89, nullptr,          nullptr,
    ParseAttribute8C, nullptr,          ParseAttribute8E, nullptr,          ParseAttribute90, nullptr,
    ParseAttribute92, ParseAttribute93, ParseAttribute94,
};

}  // namespace

// Records decoded before a bad one stay in attributes even though the result is an error. A type
// that occurs twice is decoded over the same fields.
uint32_t ParseAttribute(CByteReader& reader, IVSAttributeList& attributes) {
  while (reader.Remaining() > 0) {
    uint8_t type = 0;
    uint8_t length = 0;
    // A single byte left at the end is no record and ends the walk without an error.
    if (!(reader.ReadU8(&type) && reader.ReadU8(&length))) return ZM_OK;
    if (!LengthIsValid(length)) {
      ZM_IVS_LOG(3, "ParseAttribute",
                 "[ParseAttribute] attrtype len is wrong. attrtype = %d ,attrtypeDataLen = %d\n",
                 static_cast<int>(type), static_cast<int>(length));
      return ZM_ERR_BAD_FORMAT;
    }
    // The type and length bytes are already read: a length of 24 leaves 22 data bytes.
    const uint32_t dataLength = length - 2u;
    if (reader.Remaining() < dataLength) {
      ZM_IVS_LOG(3, "ParseAttribute", "[ParseAttribute] pAttributeData is null.\n");
      return ZM_ERR_BAD_FORMAT;
    }
    // Types outside the table or with an empty row are skipped by their length, so unknown records
    // do not stop the walk.
    if (type >= kAttributeFirst && type <= kAttributeLast && kAttributeDecoders[type - kAttributeFirst]) {
      // Type 0x84 sets bit 4, 0x10. The bit is set before decoding, so it says that the record was
      // present, not that it was complete.
      attributes.mask |= 1u << (type - kAttributeFirst);
      CByteReader data = reader.Sub(dataLength);
      if (kAttributeDecoders[type - kAttributeFirst](data, attributes) != ZM_OK) return ZM_ERR_BAD_FORMAT;
    }
    // Sub left these bytes unread here, so this step moves past the record however much the
    // decoder took.
    reader.Skip(dataLength);
  }
  return ZM_OK;
}

// The reader must stand just behind the type byte. The length is checked only for its form; the
// reads are bounded by the end of r, and r stays where the last read ended.
uint32_t ParseSignalFlowAttribute8D(CByteReader& r, IVSAttribute8D& a) {
  uint8_t length = 0;
  r.ReadU8(&length);
  // An empty reader leaves length at 0, which is refused here.
  if (!LengthIsValid(length)) {
    ZM_IVS_LOG(3, "ParseSignalFlowAttribute8D",
               "[ParseAttribute] attrtype len is wrong. attrtype = %d ,attrtypeDataLen = %d\n", 0x8D,
               static_cast<int>(length));
    return ZM_ERR_BAD_FORMAT;
  }
  if (!r.ReadU8(&a.count) || a.count == 0 || a.count > 5) return ZM_ERR_BAD_FORMAT;
  if (!r.Skip(1)) return ZM_OK;
  // An entry takes 4 + 4 + 32 + 2 + 6 = 48 bytes, so a count of 2 needs 96. When the data ends
  // inside an entry, its earlier fields stay and count is not lowered.
  for (uint32_t e = 0; e < a.count; ++e) {
    IVSSignalFlowEntry& entry = a.entries[e];
    bool ok = r.ReadBytes(entry.head, 4) && r.ReadU32(&entry.value4);
    for (uint32_t i = 0; ok && i < 16; ++i) ok = r.ReadU16(&entry.values8[i]);
    ok = ok && r.ReadU16(&entry.value40);
    for (uint32_t i = 0; ok && i < 3; ++i) ok = r.ReadU16(&entry.values42[i]);
    if (!ok) break;
  }
  return ZM_OK;
}

namespace {

// False stops the lanes, and status tells why: unchanged when the data ended, an error when the
// virtual lane count is too large.
bool ReadLane(CByteReader& r, IVSLane& lane, uint32_t* status) {
  bool ok = r.ReadU8(&lane.byte0) && r.ReadU8(&lane.byte1);
  for (uint32_t i = 0; ok && i < 8; ++i) ok = r.ReadU16(&lane.values[i]);
  if (!(ok && r.ReadBytes(lane.bytes, 16) && r.Skip(1) && r.ReadU8(&lane.lane_virtual_number))) return false;
  if (lane.lane_virtual_number > 70) {
    ZM_IVS_LOG(3, "ParseAttribute91", "[ParseAttribute91] has error. lane_virtual_number = %d \n",
               static_cast<int>(lane.lane_virtual_number));
    *status = ZM_ERR_NULL_PARAMETER;
    return false;
  }
  // A lane has 36 fixed bytes and 2 for each virtual lane, so 3 of them make 42. The next lane
  // starts only where this one ends, which is why a lane cut short ends the parse.
  for (uint32_t i = 0; i < lane.lane_virtual_number; ++i) {
    if (!r.ReadU16(&lane.lane_virtual[i])) return false;
  }
  return true;
}

}  // namespace

// Starts at the length byte, like the 0x8D parser, and likewise is bounded by r and not by the
// length.
uint32_t ParseAttribute91(CByteReader& r, IVSAttribute91& a) {
  r.ReadU8(&a.length);
  if (!LengthIsValid(a.length)) {
    ZM_IVS_LOG(3, "ParseAttribute91", "[ParseAttribute] attrtype len is wrong. attrtype = 0x91 ,attrtypeDataLen = %d\n",
               static_cast<int>(a.length));
    return ZM_ERR_BAD_FORMAT;
  }
  (void)(r.ReadU8(&a.byte1) && r.ReadU8(&a.lane_number));
  // Also catches a record that ends before its lane count, as the count is then still 0.
  if (a.lane_number == 0 || a.lane_number > 5) {
    ZM_IVS_LOG(3, "ParseAttribute91", "[ParseAttribute91] has error. arrtibute91.lane_number = %d \n",
               static_cast<int>(a.lane_number));
    return ZM_ERR_NULL_PARAMETER;
  }
  uint32_t status = ZM_OK;
  for (uint32_t i = 0; i < a.lane_number; ++i) {
    // Lanes cut short give ZM_OK with those read so far; the marks behind them are not looked for.
    if (!ReadLane(r, a.lanes[i], &status)) return status;
  }
  if (!r.ReadU8(&a.mark_number)) return ZM_OK;
  // At most 140 marks, checked before the count indexes the two arrays.
  if (a.mark_number >= 141) {
    ZM_IVS_LOG(3, "ParseAttribute91", "[ParseAttribute91] has error. attr.arrtibute91.mark_number = %d \n",
               static_cast<int>(a.mark_number));
    return ZM_ERR_NULL_PARAMETER;
  }
  if (!r.Skip(1)) return ZM_OK;
  for (uint32_t i = 0; i < a.mark_number; ++i) {
    // A mark takes 6 bytes: its point goes to marks and its third value to markThird at the same
    // index.
    if (!(ReadPoint(r, &a.marks[i]) && r.ReadU16(&a.markThird[i]))) break;
  }
  return ZM_OK;
}

}  // namespace Quenor::Zolmar
