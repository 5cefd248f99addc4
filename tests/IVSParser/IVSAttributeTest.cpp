// The attribute lists of parse-type-2 objects and the signal-flow attributes.
#include <gtest/gtest.h>

#include <functional>

#include "IVSCollector.h"

namespace ZolmarTest {
namespace {

// Bytes count up from first, so a decoded value shows which offset it came from: in Seq(1, 22) a
// 16-bit field at offset 6 reads 0x0807.
Bytes Seq(uint8_t first, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// Decodes one object and returns its record; status is the block's result.
IVSGroupObject DecodeObject(const IVSObjectSpec& object, uint32_t* status, size_t* calls) {
  IVSCollector c;
  *status = c.Parse(2, BuildIVSObjectSegment(0x40, {}, {{1, {object}, std::nullopt}}));
  *calls = c.calls.size();
  // Zeroed so that a parse without a callback returns a defined record; callers check the call
  // count before they trust it.
  IVSGroupObject r{};
  // Only the first record of the first call is taken. The attributes lie inside the record by
  // value, so they are still readable after the callback.
  if (!c.calls.empty()) std::memcpy(&r, c.calls[0].bytes.data(), sizeof(r));
  return r;
}

// One encoded list and the result it should give. The expect function starts from a zeroed list,
// so a field it leaves alone must be decoded as zero.
struct ListCase {
  const char* name;
  Bytes attributes;
  std::function<void(IVSAttributeList&)> expect;  // fills what the list should decode to
};

TEST(IVSAttribute, ListsDecodeIntoTheirRegions) {
  const ListCase cases[] = {
      {"vehicle 0x80", BuildIVSAttribute(0x80, Seq(1, 22)),
       [](IVSAttributeList& a) {
         // Bit n of the mask stands for type 0x80 + n: 0x80 sets bit 0 and 0x90 sets bit 16.
         a.mask = 1u << 0;
         auto& v = a.arrtibute80;
         v.colorVailed = 1, v.carModel = 2, v.color_r = 3, v.color_g = 4, v.color_b = 5, v.color_a = 6;
         // Input byte 14 goes to no field: the reliability takes 13, and the window starts with 15
         // and 16, read as 0x100F.
         v.brand = 0x0807, v.subbrand = 0x0A09, v.year = 0x0C0B, v.nReliabilityOfVehicleBodyDetection = 13;
         v.windowPosition = {0x100F, 0x1211, 0x1413, 0x1615};
       }},
      {"occupants 0x81", BuildIVSAttribute(0x81, Concat({Seq(1, 16), Bytes{0xFF, 0x0E}})),
       [](IVSAttributeList& a) {
         a.mask = 1u << 1;
         auto& v = a.arrtibute81;
         v.mainPosition = {0x0201, 0x0403, 0x0605, 0x0807};
         v.coPosition = {0x0A09, 0x0C0B, 0x0E0D, 0x100F};
         // 0x0E is 1110 in binary: its low two bits give 2 for the co-driver's side, the next two
         // give 3 for the main side. The 0xFF before it must not reach either field.
         v.mainSafetyBelt = 3, v.coSafetyBelt = 2;
       }},
      {"plate text 0x82 passes over its padding", Concat({BuildIVSAttribute(0x82, Concat({Bytes{7, 5}, Seq(0x41, 5)})),
                                                          BuildIVSAttribute(0x90, Bytes{0, 0, 1, 2, 3, 4})}),
       [](IVSAttributeList& a) {
         // The 0x90 attribute is there to prove the step over the padding: bit 16 and the queuing
         // time come out right only if decoding resumes exactly at its header.
         a.mask = (1u << 2) | (1u << 16);
         a.arrtibute82.plateEncode = 7, a.arrtibute82.plateInfoLen = 5;
         std::memcpy(a.arrtibute82.plateInfo, "ABCDE", 5);
         a.arrtibute90.m_QueuingTime = 0x04030201;
       }},
      {"vehicle and plate set bits 0 and 3", Concat({BuildIVSAttribute(0x80, Bytes(22)), BuildIVSAttribute(0x83, Seq(1, 15))}),
       [](IVSAttributeList& a) {
         // The 0x80 payload is all zeros, so the mask bit is the sole sign that the attribute was
         // present.
         a.mask = 0x9;
         auto& v = a.arrtibute83;
         v.colorVailed = 1, v.color = 0x05040302, std::memcpy(v.strCompany, "\x06\x07\x08\x09", 4);
         // Input byte 12 is passed over between the plate type (10, 11) and the width (13, 14).
         v.plateType = 0x0B0A, v.plateWidth = 0x0E0D, v.plateConfidence = 15;
       }},
      {"track 0x84", BuildIVSAttribute(0x84, Concat({Bytes{2, 1, 9, 0, 0, 0}, Seq(1, 8), Seq(0x20, 8)})),
       [](IVSAttributeList& a) {
         a.mask = 1u << 4;
         auto& v = a.arrtibute84;
         v.fatherCount = 2, v.pointCount = 1, v.trackType = 9;
         // The points follow the ids actually sent, not a fixed-size array: with two fathers the
         // first point starts at payload offset 6 + 2 * 4 = 14.
         v.fathers[0] = 0x04030201, v.fathers[1] = 0x08070605;
         v.points[0] = {0x2120, 0x2322, 0x2524, 0x2726};
       }},
      {"three main colours 0x85", BuildIVSAttribute(0x85, Concat({Bytes{4, 3}, Seq(1, 36)})),
       [](IVSAttributeList& a) {
         a.mask = 1u << 5;
         // Three colours share the 36 bytes after the two leading ones, 12 bytes each.
         a.arrtibute85.colorSpace = 4, a.arrtibute85.mainColorCount = 3;
         const Bytes in = Seq(1, 36);
         std::memcpy(a.arrtibute85.mainColors, in.data(), 36);
       }},
      {"speed 0x86", BuildIVSAttribute(0x86, Concat({Bytes{0xEE}, Seq(1, 7), Bytes{0, 0}})),
       [](IVSAttributeList& a) {
         a.mask = 1u << 6;
         // The leading 0xEE is dropped and the second member stays 0: input byte 1 fills the first
         // member, while 2 and 3 already belong to the third, 0x0302.
         a.arrtibute86 = {1, 0, 0x0302, 0x0504, 0x0706};
       }},
      {"track point 0x87", BuildIVSAttribute(0x87, Concat({Bytes{9, 9}, Seq(1, 8)})),
       [](IVSAttributeList& a) {
         a.mask = 1u << 7;
         // The two leading 9s are not stored; the point starts at payload offset 2.
         a.arrtibute87.trackPoint = {0x0201, 0x0403, 0x0605, 0x0807};
       }},
      {"person 0x88", BuildIVSAttribute(0x88, Seq(1, 21)),
       [](IVSAttributeList& a) {
         a.mask = 1u << 8;
         const Bytes in = Seq(1, 21);
         std::memcpy(&a.arrtibute88, in.data(), 10);
         std::memcpy(a.arrtibute88.valueP, in.data() + 10, 4);
         std::memcpy(a.arrtibute88.valueQ, in.data() + 14, 4);
         // After the 10 leading bytes and two values of 4, bytes 19 and 20 end the record; byte 21
         // is not kept.
         a.arrtibute88.trailer[0] = 19, a.arrtibute88.trailer[1] = 20;
       }},
      {"person 0x88 cut before its values", BuildIVSAttribute(0x88, Seq(1, 10)),
       [](IVSAttributeList& a) {
         a.mask = 1u << 8;
         const Bytes in = Seq(1, 10);
         std::memcpy(&a.arrtibute88, in.data(), 10);
         // A value missing from the payload is marked by 0xFF in its last byte, which tells it
         // from a value sent as zero. The mask bit is set all the same.
         a.arrtibute88.valueP[3] = 0xFF;
         a.arrtibute88.valueQ[3] = 0xFF;
       }},
      {"face pose 0x89", BuildIVSAttribute(0x89, Concat({Bytes{0xFE, 0xFF, 2, 0, 3, 0}, Seq(1, 20), Bytes{2, 0, 0, 0},
                                                          Seq(0x30, 8)})),
       [](IVSAttributeList& a) {
         a.mask = 1u << 9;
         auto& v = a.arrtibute89;
         // The angles are signed 16-bit: 0xFE, 0xFF is 0xFFFE, which is -2.
         v.yawAngle = -2, v.rollAngle = 2, v.pitchAngle = 3, v.posCount = 2;
         const Bytes in = Seq(1, 20);
         std::memcpy(&v.lEyePos, in.data(), 20);
         // posCount is 2, and the 8 bytes after it fill two 32-bit words.
         v.feature[0] = 0x33323130, v.feature[1] = 0x37363534;
       }},
      {"in-car objects 0x8C", BuildIVSAttribute(0x8C, Concat({Bytes{0, 1, 0, 2, 1}, Bytes(6), Seq(1, 32)})),
       [](IVSAttributeList& a) {
         a.mask = 1u << 12;
         auto& v = a.arrtibute8C;
         v.car_hanging_accessory = 1, v.sun_visor = 2, v.annual_inspection_standard = 1;
         const Bytes in = Seq(1, 32);
         // Positions are packed in the order of the counts, 8 bytes each: one accessory at 0, two
         // visors at 8, one inspection mark at 24, so 4 * 8 = 32 bytes in all.
         std::memcpy(v.car_hanging_accessoryPos, in.data(), 8);
         std::memcpy(v.sun_visorPos, in.data() + 8, 16);
         std::memcpy(v.annual_inspection_standardPos, in.data() + 24, 8);
       }},
      {"name 0x8E", BuildIVSAttribute(0x8E, Concat({Bytes{1, 3}, Bytes{'a', 'b', 'c'}})),
       [](IVSAttributeList& a) {
         a.mask = 1u << 14;
         a.arrtibute8E.name_codec_format = 1, a.arrtibute8E.name_lenth = 3;
         std::memcpy(a.arrtibute8E.name, "abc", 3);
       }},
      {"0x92 0x93 0x94", Concat({BuildIVSAttribute(0x92, Seq(1, 6)), BuildIVSAttribute(0x93, Seq(1, 6)),
                                 BuildIVSAttribute(0x94, Seq(1, 7))}),
       [](IVSAttributeList& a) {
         a.mask = (1u << 18) | (1u << 19) | (1u << 20);
         a.arrtibute92.first = 1, a.arrtibute92.second = 2, std::memcpy(a.arrtibute92.bytes, "\x03\x04\x05\x06", 4);
         a.arrtibute93 = {0x0201, 3, 4, 0x0605};
         a.arrtibute94 = {0x0201, 0x0403, 0x0605, 7};
       }},
      {"unknown and undecoded types are passed over",
       Concat({BuildIVSAttribute(0x7F, Bytes(6, 0xAA)), BuildIVSAttribute(0x8A, Bytes(2, 0xAA)),
               BuildIVSAttribute(0x95, Bytes(6, 0xAA))}),
       [](IVSAttributeList&) {}},
  };
  for (const ListCase& k : cases) {
    SCOPED_TRACE(k.name);
    uint32_t status = 0;
    size_t calls = 0;
    const IVSGroupObject r = DecodeObject(IVSCommonObject(9, 1, 0, k.attributes), &status, &calls);
    ASSERT_EQ(status, 0u);
    ASSERT_EQ(calls, 1u);
    IVSObjectAttributes expected{};
    k.expect(expected.list);
    // Comparing the whole block also catches a write into a region that belongs to another type,
    // and any stray byte left by a type that should be passed over.
    EXPECT_EQ(0, std::memcmp(&r.attributes, &expected, sizeof(expected)));
  }
}

TEST(IVSAttribute, SignalFlowAttributesFillTheBlock) {
  // Here expect receives the whole attribute block, because these two types are stored beside the
  // list, not in it.
  struct Case {
    const char* name;
    Bytes attribute;
    std::function<void(IVSObjectAttributes&)> expect;
  } cases[] = {
      {"0x8D entries", Concat({Bytes{0x8D, 100, 2, 0}, Seq(1, 96)}),
       [](IVSObjectAttributes& a) {
         // The length byte counts the 4-byte header too: 4 + 2 entries * 48 = 100.
         a.arrtibute8D.count = 2;
         const Bytes in = Seq(1, 96);
         std::memcpy(a.arrtibute8D.entries, in.data(), 96);
       }},
      {"0x91 lanes and marks",
       Concat({Bytes{0x91, 52, 9, 1}, Bytes{1, 2}, Seq(3, 16), Seq(0x20, 16), Bytes{0, 2}, Seq(0x40, 4), Bytes{1, 0},
               Seq(0x50, 6)}),
       [](IVSObjectAttributes& a) {
         auto& v = a.arrtibute91;
         // 52 is the 4-byte header, 2 + 16 + 16 for the lane, 2 + 4 for its virtual lanes and 2 +
         // 6 for the marks. Each count decides where the next part starts.
         v.length = 52, v.byte1 = 9, v.lane_number = 1;
         v.lanes[0].byte0 = 1, v.lanes[0].byte1 = 2, v.lanes[0].lane_virtual_number = 2;
         const Bytes values = Seq(3, 16), bytes = Seq(0x20, 16);
         std::memcpy(v.lanes[0].values, values.data(), 16);
         std::memcpy(v.lanes[0].bytes, bytes.data(), 16);
         v.lanes[0].lane_virtual[0] = 0x4140, v.lanes[0].lane_virtual[1] = 0x4342;
         v.mark_number = 1;
         v.marks[0] = {0x5150, 0x5352};
         // A mark is three 16-bit values on the wire; the first two go to marks and the third to a
         // parallel array under the same index.
         v.markThird[0] = 0x5554;
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    uint32_t status = 0;
    size_t calls = 0;
    const IVSGroupObject r = DecodeObject(IVSSignalFlowObject(4, 5, k.attribute), &status, &calls);
    ASSERT_EQ(status, 0u);
    ASSERT_EQ(calls, 1u);
    EXPECT_EQ(r.objectId, 4u);
    EXPECT_EQ(r.operatorType, 5);
    IVSObjectAttributes expected{};
    k.expect(expected);
    // expected.list is left zero, so the test also requires that these types set no mask bit.
    EXPECT_EQ(0, std::memcmp(&r.attributes, &expected, sizeof(expected)));
  }
}

}  // namespace
}  // namespace ZolmarTest
