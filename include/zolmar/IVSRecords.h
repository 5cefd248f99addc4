// The fixed-size records that ZM_ParseIVS hands to the host's callback (C++). Hosts
// divide the byte count by the record size, so every size and offset below is
// part of the interface and pinned by a static_assert.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quenor::Zolmar {

// Record kinds passed as the first callback argument.
enum IVSRecordKind : uint32_t {
  IVS_KIND_TRACK = 0,
  IVS_KIND_TRACK_EX = 1,
  IVS_KIND_SCENE = 3,
  IVS_KIND_OPEN = 20,
  IVS_KIND_GROUP = 64,
  IVS_KIND_A1 = 161,
  IVS_KIND_A1_EX = 162,
  IVS_KIND_TRAFFIC = 177,
};

struct IVSRect {
  uint16_t x;
  uint16_t y;
  uint16_t xSize;
  uint16_t ySize;
};
static_assert(sizeof(IVSRect) == 8);

struct IVSPoint {
  uint16_t x;
  uint16_t y;
};
static_assert(sizeof(IVSPoint) == 4);

// ---- parse types 0 and 1 --------------------------------------------------

struct IVSTrackObject {
  uint32_t objectId;
  uint32_t valid;  // 0 for object kind 3
  IVSRect rects[10];
  uint32_t rectCount;  // as given, may exceed 10
};
static_assert(sizeof(IVSTrackObject) == 92);
static_assert(offsetof(IVSTrackObject, objectId) == 0);
static_assert(offsetof(IVSTrackObject, valid) == 4);
static_assert(offsetof(IVSTrackObject, rects) == 8);
static_assert(offsetof(IVSTrackObject, rectCount) == 88);

struct IVSTrackObjectEx {
  uint32_t objectByte10;
  uint32_t objectId;
  uint32_t valid;  // 1 for object kinds below 3
  IVSRect rects[10];
  uint32_t rectCount;  // at most 10
  uint32_t objectKind;
  uint32_t objectIndex;
  uint8_t blockByte3;
  uint8_t objectByte6;
  uint8_t objectByte11;
  uint8_t reserved107;
  uint16_t extLength;  // 0 without an extension entry
  uint16_t extA;       // 0xFFFF without an extension entry
  uint16_t extB;
  uint16_t extC;
  uint8_t extD;
  uint8_t extE;
  uint16_t extF;
  uint16_t extG;
  uint16_t extH;
  uint16_t extI;
  uint16_t extJ;
  uint32_t extK;
  uint8_t reserved132[100];
};
static_assert(sizeof(IVSTrackObjectEx) == 232);
static_assert(offsetof(IVSTrackObjectEx, objectByte10) == 0);
static_assert(offsetof(IVSTrackObjectEx, objectId) == 4);
static_assert(offsetof(IVSTrackObjectEx, valid) == 8);
static_assert(offsetof(IVSTrackObjectEx, rects) == 12);
static_assert(offsetof(IVSTrackObjectEx, rectCount) == 92);
static_assert(offsetof(IVSTrackObjectEx, objectKind) == 96);
static_assert(offsetof(IVSTrackObjectEx, objectIndex) == 100);
static_assert(offsetof(IVSTrackObjectEx, blockByte3) == 104);
static_assert(offsetof(IVSTrackObjectEx, objectByte6) == 105);
static_assert(offsetof(IVSTrackObjectEx, objectByte11) == 106);
static_assert(offsetof(IVSTrackObjectEx, reserved107) == 107);
static_assert(offsetof(IVSTrackObjectEx, extLength) == 108);
static_assert(offsetof(IVSTrackObjectEx, extA) == 110);
static_assert(offsetof(IVSTrackObjectEx, extB) == 112);
static_assert(offsetof(IVSTrackObjectEx, extC) == 114);
static_assert(offsetof(IVSTrackObjectEx, extD) == 116);
static_assert(offsetof(IVSTrackObjectEx, extE) == 117);
static_assert(offsetof(IVSTrackObjectEx, extF) == 118);
static_assert(offsetof(IVSTrackObjectEx, extG) == 120);
static_assert(offsetof(IVSTrackObjectEx, extH) == 122);
static_assert(offsetof(IVSTrackObjectEx, extI) == 124);
static_assert(offsetof(IVSTrackObjectEx, extJ) == 126);
static_assert(offsetof(IVSTrackObjectEx, extK) == 128);
static_assert(offsetof(IVSTrackObjectEx, reserved132) == 132);

// ---- parse type 2: 0xA1 segments -----------------------------------------

struct IVSTrackA1Object {
  uint8_t byte0;
  uint8_t byte1;
  uint16_t reserved2;
  IVSRect rect;
  uint32_t value12;
  uint32_t value16;
  uint32_t value20;
};
static_assert(sizeof(IVSTrackA1Object) == 24);
static_assert(offsetof(IVSTrackA1Object, byte0) == 0);
static_assert(offsetof(IVSTrackA1Object, byte1) == 1);
static_assert(offsetof(IVSTrackA1Object, reserved2) == 2);
static_assert(offsetof(IVSTrackA1Object, rect) == 4);
static_assert(offsetof(IVSTrackA1Object, value12) == 12);
static_assert(offsetof(IVSTrackA1Object, value16) == 16);
static_assert(offsetof(IVSTrackA1Object, value20) == 20);

struct IVSTrackA1ObjectEx {
  IVSTrackA1Object base;
  uint8_t byte24;
  uint8_t byte25;
  uint16_t value26;
  uint8_t bytes28[30];
  uint16_t reserved58;
};
static_assert(sizeof(IVSTrackA1ObjectEx) == 60);
static_assert(offsetof(IVSTrackA1ObjectEx, base) == 0);
static_assert(offsetof(IVSTrackA1ObjectEx, byte24) == 24);
static_assert(offsetof(IVSTrackA1ObjectEx, byte25) == 25);
static_assert(offsetof(IVSTrackA1ObjectEx, value26) == 26);
static_assert(offsetof(IVSTrackA1ObjectEx, bytes28) == 28);
static_assert(offsetof(IVSTrackA1ObjectEx, reserved58) == 58);

struct IVSTrackA1Head {
  uint32_t form;  // 1: the records are IVSTrackA1ObjectEx
  uint32_t reserved4;
  IVSTrackA1ObjectEx* objects;
  uint32_t byteSize;
  uint32_t reserved20;
};
static_assert(sizeof(IVSTrackA1Head) == 24);
static_assert(offsetof(IVSTrackA1Head, form) == 0);
static_assert(offsetof(IVSTrackA1Head, reserved4) == 4);
static_assert(offsetof(IVSTrackA1Head, objects) == 8);
static_assert(offsetof(IVSTrackA1Head, byteSize) == 16);
static_assert(offsetof(IVSTrackA1Head, reserved20) == 20);

// ---- parse type 2: object attributes ------------------------------------

struct IVSAttribute80 {
  uint8_t colorVailed;
  uint8_t carModel;
  uint16_t brand;
  uint8_t color_r;
  uint8_t color_g;
  uint8_t color_b;
  uint8_t color_a;
  uint16_t subbrand;
  uint16_t year;
  IVSRect windowPosition;
  uint8_t nReliabilityOfVehicleBodyDetection;
};

struct IVSAttribute81 {
  IVSRect mainPosition;
  IVSRect coPosition;
  uint8_t mainSafetyBelt;
  uint8_t coSafetyBelt;
  uint8_t mainSunvisor;
  uint8_t coSunvisor;
};

struct IVSAttribute82 {
  uint8_t plateEncode;
  uint8_t plateInfoLen;
  uint8_t reserved2[2];
  uint8_t plateInfo[252];
};

struct IVSAttribute83 {
  uint8_t colorVailed;
  uint8_t reserved1[3];
  uint32_t color;
  uint8_t strCompany[4];
  uint16_t plateType;
  uint16_t plateWidth;
  uint8_t plateConfidence;
};

struct IVSAttribute84 {
  uint8_t fatherCount;
  uint8_t pointCount;
  uint8_t trackType;
  uint8_t reserved3;
  IVSRect points[31];
  uint8_t reserved252[8];
  uint32_t fathers[63];
};

struct IVSMainColor {
  IVSRect mainColRect;
  uint32_t mainColor;
};

struct IVSAttribute85 {
  uint8_t colorSpace;
  uint8_t mainColorCount;
  uint8_t reserved2[2];
  IVSMainColor mainColors[21];
};

struct IVSAttribute86 {
  uint8_t speedType;
  uint8_t reserved1;
  uint16_t speed;
  uint16_t speedX;
  uint16_t speedY;
};

struct IVSAttribute87 {
  IVSRect trackPoint;
};

struct IVSAttribute88 {
  uint8_t age;
  uint8_t sex;
  uint8_t face;
  uint8_t glass;
  uint8_t hat;
  uint8_t call;
  uint8_t backPack;
  uint8_t umbrella;
  uint8_t extra[2];
  uint8_t trailer[2];
  uint8_t valueP[4];
  uint8_t valueQ[4];
};

struct IVSAttribute89 {
  uint8_t posCount;
  uint8_t reserved1;
  int16_t yawAngle;
  int16_t rollAngle;
  int16_t pitchAngle;
  IVSPoint lEyePos;
  IVSPoint rEyePos;
  IVSPoint nosePos;
  IVSPoint lMouthPos;
  IVSPoint rMouthPos;
  uint32_t feature[56];
};

struct IVSAttribute8C {
  uint8_t car_hanging_accessory;
  uint8_t tissue_box;
  uint8_t sun_visor;
  uint8_t annual_inspection_standard;
  IVSRect car_hanging_accessoryPos[4];
  IVSRect tissue_boxPos[4];
  IVSRect sun_visorPos[4];
  IVSRect annual_inspection_standardPos[8];
};

struct IVSAttribute8E {
  uint8_t name_codec_format;
  uint8_t name_lenth;
  uint8_t name[28];
};

struct IVSAttribute90 {
  uint32_t m_QueuingTime;
};

struct IVSAttribute92 {
  uint8_t bytes[4];
  uint8_t first;
  uint8_t second;
};

struct IVSAttribute93 {
  uint16_t first;
  uint8_t second;
  uint8_t third;
  uint16_t fourth;
};

struct IVSAttribute94 {
  uint16_t first;
  uint16_t second;
  uint16_t third;
  uint8_t fourth;
};

// The attribute list of vehicle and common objects: one region per decoded
// attribute type, bit (type - 0x80) of the mask set for each one present.
struct IVSAttributeList {
  uint32_t mask;
  IVSAttribute80 arrtibute80;
  uint8_t reserved26[42];
  IVSAttribute81 arrtibute81;
  uint8_t reserved88[44];
  IVSAttribute82 arrtibute82;
  IVSAttribute83 arrtibute83;
  uint8_t reserved408[44];
  IVSAttribute84 arrtibute84;
  IVSAttribute85 arrtibute85;
  IVSAttribute86 arrtibute86;
  uint8_t reserved1228[56];
  IVSAttribute87 arrtibute87;
  uint8_t reserved1292[56];
  IVSAttribute88 arrtibute88;
  uint8_t reserved1368[44];
  IVSAttribute89 arrtibute89;
  uint8_t reserved1664[4];
  IVSAttribute8C arrtibute8C;
  uint8_t reserved1832[92];
  IVSAttribute8E arrtibute8E;
  uint8_t reserved1954[2];
  IVSAttribute90 arrtibute90;
  uint8_t reserved1960[12];
  IVSAttribute92 arrtibute92;
  uint8_t reserved1978[50];
  IVSAttribute93 arrtibute93;
  uint8_t reserved2034[50];
  IVSAttribute94 arrtibute94;
  uint8_t reserved2092[36];
};

// Signal-flow attribute 0x8D.
struct IVSSignalFlowEntry {
  uint8_t head[4];
  uint32_t value4;
  uint16_t values8[16];
  uint16_t value40;
  uint16_t values42[3];
};
static_assert(sizeof(IVSSignalFlowEntry) == 48);
static_assert(offsetof(IVSSignalFlowEntry, head) == 0);
static_assert(offsetof(IVSSignalFlowEntry, value4) == 4);
static_assert(offsetof(IVSSignalFlowEntry, values8) == 8);
static_assert(offsetof(IVSSignalFlowEntry, value40) == 40);
static_assert(offsetof(IVSSignalFlowEntry, values42) == 42);

struct IVSAttribute8D {
  uint8_t count;
  uint8_t reserved1[7];
  IVSSignalFlowEntry entries[5];
  uint8_t reserved248[1880];
};

// Signal-flow attribute 0x91: lanes and marks.
struct IVSLane {
  uint8_t byte0;
  uint8_t byte1;
  uint8_t reserved2[2];
  uint16_t values[8];
  uint8_t bytes[16];
  uint8_t reserved36[3];
  uint8_t lane_virtual_number;
  uint16_t lane_virtual[70];
  uint8_t reserved180[8];
};
static_assert(sizeof(IVSLane) == 188);
static_assert(offsetof(IVSLane, byte0) == 0);
static_assert(offsetof(IVSLane, byte1) == 1);
static_assert(offsetof(IVSLane, values) == 4);
static_assert(offsetof(IVSLane, bytes) == 20);
static_assert(offsetof(IVSLane, lane_virtual_number) == 39);
static_assert(offsetof(IVSLane, lane_virtual) == 40);

struct IVSAttribute91 {
  uint8_t length;
  uint8_t byte1;
  uint8_t lane_number;
  uint8_t reserved3;
  IVSLane lanes[5];
  uint8_t mark_number;
  uint8_t reserved945[3];
  IVSPoint marks[140];  // first and second u16 of each mark
  uint16_t markThird[140];
  uint8_t reserved1788[340];
};

// 2128 bytes at offset 72 of every group record: the attribute list of
// vehicle and common objects, or the one attribute of a signal-flow object.
union IVSObjectAttributes {
  IVSAttributeList list;
  IVSAttribute8D arrtibute8D;
  IVSAttribute91 arrtibute91;
};

#define ZM_IVS_ATTR_AT(region, type, field, offset)                                         \
  static_assert(offsetof(IVSAttributeList, region) + offsetof(type, field) == (offset), \
                #region "." #field)
static_assert(sizeof(IVSAttributeList) == 2128);
static_assert(offsetof(IVSAttributeList, mask) == 0);
ZM_IVS_ATTR_AT(arrtibute80, IVSAttribute80, colorVailed, 4);
ZM_IVS_ATTR_AT(arrtibute80, IVSAttribute80, carModel, 5);
ZM_IVS_ATTR_AT(arrtibute80, IVSAttribute80, brand, 6);
ZM_IVS_ATTR_AT(arrtibute80, IVSAttribute80, color_r, 8);
ZM_IVS_ATTR_AT(arrtibute80, IVSAttribute80, color_g, 9);
ZM_IVS_ATTR_AT(arrtibute80, IVSAttribute80, color_b, 10);
ZM_IVS_ATTR_AT(arrtibute80, IVSAttribute80, color_a, 11);
ZM_IVS_ATTR_AT(arrtibute80, IVSAttribute80, subbrand, 12);
ZM_IVS_ATTR_AT(arrtibute80, IVSAttribute80, year, 14);
ZM_IVS_ATTR_AT(arrtibute80, IVSAttribute80, windowPosition, 16);
ZM_IVS_ATTR_AT(arrtibute80, IVSAttribute80, nReliabilityOfVehicleBodyDetection, 24);
ZM_IVS_ATTR_AT(arrtibute81, IVSAttribute81, mainPosition, 68);
ZM_IVS_ATTR_AT(arrtibute81, IVSAttribute81, coPosition, 76);
ZM_IVS_ATTR_AT(arrtibute81, IVSAttribute81, mainSafetyBelt, 84);
ZM_IVS_ATTR_AT(arrtibute81, IVSAttribute81, coSafetyBelt, 85);
ZM_IVS_ATTR_AT(arrtibute81, IVSAttribute81, mainSunvisor, 86);
ZM_IVS_ATTR_AT(arrtibute81, IVSAttribute81, coSunvisor, 87);
ZM_IVS_ATTR_AT(arrtibute82, IVSAttribute82, plateEncode, 132);
ZM_IVS_ATTR_AT(arrtibute82, IVSAttribute82, plateInfoLen, 133);
ZM_IVS_ATTR_AT(arrtibute82, IVSAttribute82, plateInfo, 136);
ZM_IVS_ATTR_AT(arrtibute83, IVSAttribute83, colorVailed, 388);
ZM_IVS_ATTR_AT(arrtibute83, IVSAttribute83, color, 392);
ZM_IVS_ATTR_AT(arrtibute83, IVSAttribute83, strCompany, 396);
ZM_IVS_ATTR_AT(arrtibute83, IVSAttribute83, plateType, 400);
ZM_IVS_ATTR_AT(arrtibute83, IVSAttribute83, plateWidth, 402);
ZM_IVS_ATTR_AT(arrtibute83, IVSAttribute83, plateConfidence, 404);
ZM_IVS_ATTR_AT(arrtibute84, IVSAttribute84, fatherCount, 452);
ZM_IVS_ATTR_AT(arrtibute84, IVSAttribute84, pointCount, 453);
ZM_IVS_ATTR_AT(arrtibute84, IVSAttribute84, trackType, 454);
ZM_IVS_ATTR_AT(arrtibute84, IVSAttribute84, points, 456);
ZM_IVS_ATTR_AT(arrtibute84, IVSAttribute84, fathers, 712);
ZM_IVS_ATTR_AT(arrtibute85, IVSAttribute85, colorSpace, 964);
ZM_IVS_ATTR_AT(arrtibute85, IVSAttribute85, mainColorCount, 965);
ZM_IVS_ATTR_AT(arrtibute85, IVSAttribute85, mainColors, 968);
static_assert(sizeof(IVSMainColor) == 12);
ZM_IVS_ATTR_AT(arrtibute86, IVSAttribute86, speedType, 1220);
ZM_IVS_ATTR_AT(arrtibute86, IVSAttribute86, speed, 1222);
ZM_IVS_ATTR_AT(arrtibute86, IVSAttribute86, speedX, 1224);
ZM_IVS_ATTR_AT(arrtibute86, IVSAttribute86, speedY, 1226);
ZM_IVS_ATTR_AT(arrtibute87, IVSAttribute87, trackPoint, 1284);
ZM_IVS_ATTR_AT(arrtibute88, IVSAttribute88, age, 1348);
ZM_IVS_ATTR_AT(arrtibute88, IVSAttribute88, umbrella, 1355);
ZM_IVS_ATTR_AT(arrtibute88, IVSAttribute88, extra, 1356);
ZM_IVS_ATTR_AT(arrtibute88, IVSAttribute88, trailer, 1358);
ZM_IVS_ATTR_AT(arrtibute88, IVSAttribute88, valueP, 1360);
ZM_IVS_ATTR_AT(arrtibute88, IVSAttribute88, valueQ, 1364);
ZM_IVS_ATTR_AT(arrtibute89, IVSAttribute89, posCount, 1412);
ZM_IVS_ATTR_AT(arrtibute89, IVSAttribute89, yawAngle, 1414);
ZM_IVS_ATTR_AT(arrtibute89, IVSAttribute89, rollAngle, 1416);
ZM_IVS_ATTR_AT(arrtibute89, IVSAttribute89, pitchAngle, 1418);
ZM_IVS_ATTR_AT(arrtibute89, IVSAttribute89, lEyePos, 1420);
ZM_IVS_ATTR_AT(arrtibute89, IVSAttribute89, rEyePos, 1424);
ZM_IVS_ATTR_AT(arrtibute89, IVSAttribute89, nosePos, 1428);
ZM_IVS_ATTR_AT(arrtibute89, IVSAttribute89, lMouthPos, 1432);
ZM_IVS_ATTR_AT(arrtibute89, IVSAttribute89, rMouthPos, 1436);
ZM_IVS_ATTR_AT(arrtibute89, IVSAttribute89, feature, 1440);
ZM_IVS_ATTR_AT(arrtibute8C, IVSAttribute8C, car_hanging_accessory, 1668);
ZM_IVS_ATTR_AT(arrtibute8C, IVSAttribute8C, tissue_box, 1669);
ZM_IVS_ATTR_AT(arrtibute8C, IVSAttribute8C, sun_visor, 1670);
ZM_IVS_ATTR_AT(arrtibute8C, IVSAttribute8C, annual_inspection_standard, 1671);
ZM_IVS_ATTR_AT(arrtibute8C, IVSAttribute8C, car_hanging_accessoryPos, 1672);
ZM_IVS_ATTR_AT(arrtibute8C, IVSAttribute8C, tissue_boxPos, 1704);
ZM_IVS_ATTR_AT(arrtibute8C, IVSAttribute8C, sun_visorPos, 1736);
ZM_IVS_ATTR_AT(arrtibute8C, IVSAttribute8C, annual_inspection_standardPos, 1768);
ZM_IVS_ATTR_AT(arrtibute8E, IVSAttribute8E, name_codec_format, 1924);
ZM_IVS_ATTR_AT(arrtibute8E, IVSAttribute8E, name_lenth, 1925);
ZM_IVS_ATTR_AT(arrtibute8E, IVSAttribute8E, name, 1926);
ZM_IVS_ATTR_AT(arrtibute90, IVSAttribute90, m_QueuingTime, 1956);
ZM_IVS_ATTR_AT(arrtibute92, IVSAttribute92, bytes, 1972);
ZM_IVS_ATTR_AT(arrtibute92, IVSAttribute92, first, 1976);
ZM_IVS_ATTR_AT(arrtibute92, IVSAttribute92, second, 1977);
ZM_IVS_ATTR_AT(arrtibute93, IVSAttribute93, first, 2028);
ZM_IVS_ATTR_AT(arrtibute93, IVSAttribute93, second, 2030);
ZM_IVS_ATTR_AT(arrtibute93, IVSAttribute93, third, 2031);
ZM_IVS_ATTR_AT(arrtibute93, IVSAttribute93, fourth, 2032);
ZM_IVS_ATTR_AT(arrtibute94, IVSAttribute94, first, 2084);
ZM_IVS_ATTR_AT(arrtibute94, IVSAttribute94, second, 2086);
ZM_IVS_ATTR_AT(arrtibute94, IVSAttribute94, third, 2088);
ZM_IVS_ATTR_AT(arrtibute94, IVSAttribute94, fourth, 2090);
#undef ZM_IVS_ATTR_AT

static_assert(sizeof(IVSAttribute8D) == 2128);
static_assert(offsetof(IVSAttribute8D, count) == 0);
static_assert(offsetof(IVSAttribute8D, entries) == 8);
static_assert(sizeof(IVSAttribute91) == 2128);
static_assert(offsetof(IVSAttribute91, length) == 0);
static_assert(offsetof(IVSAttribute91, byte1) == 1);
static_assert(offsetof(IVSAttribute91, lane_number) == 2);
static_assert(offsetof(IVSAttribute91, lanes) == 4);
static_assert(offsetof(IVSAttribute91, mark_number) == 944);
static_assert(offsetof(IVSAttribute91, marks) == 948);
static_assert(offsetof(IVSAttribute91, markThird) == 1508);
static_assert(sizeof(IVSObjectAttributes) == 2128);

// ---- parse type 2: group records -----------------------------------------

struct IVSGroupObject {
  uint8_t context[32];
  uint32_t groupId;
  uint32_t objectId;
  IVSRect position;
  uint8_t objectType;
  uint8_t valid;
  uint8_t operatorType;
  uint8_t reserved51;
  uint32_t recordSize;  // always 2200
  uint8_t faceValue;
  uint8_t reserved57[7];
  const uint8_t* faceData;  // into the caller's block
  IVSObjectAttributes attributes;
};
static_assert(sizeof(IVSGroupObject) == 2200);
static_assert(offsetof(IVSGroupObject, context) == 0);
static_assert(offsetof(IVSGroupObject, groupId) == 32);
static_assert(offsetof(IVSGroupObject, objectId) == 36);
static_assert(offsetof(IVSGroupObject, position) == 40);
static_assert(offsetof(IVSGroupObject, objectType) == 48);
static_assert(offsetof(IVSGroupObject, valid) == 49);
static_assert(offsetof(IVSGroupObject, operatorType) == 50);
static_assert(offsetof(IVSGroupObject, recordSize) == 52);
static_assert(offsetof(IVSGroupObject, faceValue) == 56);
static_assert(offsetof(IVSGroupObject, faceData) == 64);
static_assert(offsetof(IVSGroupObject, attributes) == 72);

// ---- parse type 3 ----------------------------------------------------------

struct IVSSceneObject {
  uint32_t value0;
  uint16_t value4;
  uint16_t value6;
  uint8_t bytes8[64];
  uint8_t bytes72[4];
  uint8_t pointCount;  // at most 16
  uint8_t reserved77[3];
  IVSPoint points[16];
};
static_assert(sizeof(IVSSceneObject) == 144);
static_assert(offsetof(IVSSceneObject, value0) == 0);
static_assert(offsetof(IVSSceneObject, value4) == 4);
static_assert(offsetof(IVSSceneObject, value6) == 6);
static_assert(offsetof(IVSSceneObject, bytes8) == 8);
static_assert(offsetof(IVSSceneObject, bytes72) == 72);
static_assert(offsetof(IVSSceneObject, pointCount) == 76);
static_assert(offsetof(IVSSceneObject, reserved77) == 77);
static_assert(offsetof(IVSSceneObject, points) == 80);

// ---- parse type 21 ---------------------------------------------------------

struct IVSTrafficRegion {
  uint16_t byte0;
  uint16_t byte1;
  uint32_t value4;
  uint32_t reserved8;
};
static_assert(sizeof(IVSTrafficRegion) == 12);
static_assert(offsetof(IVSTrafficRegion, byte0) == 0);
static_assert(offsetof(IVSTrafficRegion, byte1) == 2);
static_assert(offsetof(IVSTrafficRegion, value4) == 4);
static_assert(offsetof(IVSTrafficRegion, reserved8) == 8);

struct IVSTrafficPlan {
  uint16_t byte0;
  uint16_t value2;
  uint32_t reserved4;
  IVSTrafficRegion* regions;
  uint16_t regionCount;
  uint8_t reserved18[6];
};
static_assert(sizeof(IVSTrafficPlan) == 24);
static_assert(offsetof(IVSTrafficPlan, byte0) == 0);
static_assert(offsetof(IVSTrafficPlan, value2) == 2);
static_assert(offsetof(IVSTrafficPlan, reserved4) == 4);
static_assert(offsetof(IVSTrafficPlan, regions) == 8);
static_assert(offsetof(IVSTrafficPlan, regionCount) == 16);
static_assert(offsetof(IVSTrafficPlan, reserved18) == 18);

struct IVSTrafficScene {
  uint16_t tag;
  uint16_t planCount;
  uint32_t reserved4;
  IVSTrafficPlan* plans;
  uint8_t reserved16[8];
};
static_assert(sizeof(IVSTrafficScene) == 24);
static_assert(offsetof(IVSTrafficScene, tag) == 0);
static_assert(offsetof(IVSTrafficScene, planCount) == 2);
static_assert(offsetof(IVSTrafficScene, reserved4) == 4);
static_assert(offsetof(IVSTrafficScene, plans) == 8);
static_assert(offsetof(IVSTrafficScene, reserved16) == 16);

// ---- parse type 20 ---------------------------------------------------------

struct IVSOpenElement1 {
  uint8_t type;
  uint8_t bytes1[3];
  uint16_t values4[4];
  uint8_t bytes12[7];
  uint8_t byte19;
};
static_assert(sizeof(IVSOpenElement1) == 20);
static_assert(offsetof(IVSOpenElement1, type) == 0);
static_assert(offsetof(IVSOpenElement1, bytes1) == 1);
static_assert(offsetof(IVSOpenElement1, values4) == 4);
static_assert(offsetof(IVSOpenElement1, bytes12) == 12);
static_assert(offsetof(IVSOpenElement1, byte19) == 19);

struct IVSOpenElement2 {
  uint8_t type;
  uint8_t bytes1[6];  // bytes1[0] is the point count
  uint8_t byte7;
  IVSPoint* points;
};
static_assert(sizeof(IVSOpenElement2) == 16);
static_assert(offsetof(IVSOpenElement2, type) == 0);
static_assert(offsetof(IVSOpenElement2, bytes1) == 1);
static_assert(offsetof(IVSOpenElement2, byte7) == 7);
static_assert(offsetof(IVSOpenElement2, points) == 8);

struct IVSOpenElement3 {
  uint8_t type;
  uint8_t bytes1[10];  // bytes1[0] is the point count
  uint8_t byte11;
  uint8_t reserved12[4];
  IVSPoint* points;
};
static_assert(sizeof(IVSOpenElement3) == 24);
static_assert(offsetof(IVSOpenElement3, type) == 0);
static_assert(offsetof(IVSOpenElement3, bytes1) == 1);
static_assert(offsetof(IVSOpenElement3, byte11) == 11);
static_assert(offsetof(IVSOpenElement3, points) == 16);

struct IVSOpenElement4 {
  uint8_t type;
  uint8_t bytes1[3];
  uint16_t value4;
  uint16_t value6;
  uint8_t bytes8[6];
  uint16_t dataLength;
  const uint8_t* data;  // into the caller's block, null when it runs past the end
};
static_assert(sizeof(IVSOpenElement4) == 24);
static_assert(offsetof(IVSOpenElement4, type) == 0);
static_assert(offsetof(IVSOpenElement4, bytes1) == 1);
static_assert(offsetof(IVSOpenElement4, value4) == 4);
static_assert(offsetof(IVSOpenElement4, value6) == 6);
static_assert(offsetof(IVSOpenElement4, bytes8) == 8);
static_assert(offsetof(IVSOpenElement4, dataLength) == 14);
static_assert(offsetof(IVSOpenElement4, data) == 16);

struct IVSOpenElement {
  uint32_t type;
  uint32_t bytesTaken;  // 0 for an unknown type
  void* body;           // IVSOpenElement1..4 by type, null for an unknown type
};
static_assert(sizeof(IVSOpenElement) == 16);
static_assert(offsetof(IVSOpenElement, type) == 0);
static_assert(offsetof(IVSOpenElement, bytesTaken) == 4);
static_assert(offsetof(IVSOpenElement, body) == 8);

struct IVSOpenObject {
  uint32_t value0;
  uint16_t value4;
  uint8_t byte6;
  uint8_t elementCount;
  IVSOpenElement* elements;
  uint16_t dataLength;
  uint8_t reserved18[6];
  const uint8_t* data;  // into the caller's block, null when it runs past the end
};
static_assert(sizeof(IVSOpenObject) == 32);
static_assert(offsetof(IVSOpenObject, value0) == 0);
static_assert(offsetof(IVSOpenObject, value4) == 4);
static_assert(offsetof(IVSOpenObject, byte6) == 6);
static_assert(offsetof(IVSOpenObject, elementCount) == 7);
static_assert(offsetof(IVSOpenObject, elements) == 8);
static_assert(offsetof(IVSOpenObject, dataLength) == 16);
static_assert(offsetof(IVSOpenObject, data) == 24);

}  // namespace Quenor::Zolmar
