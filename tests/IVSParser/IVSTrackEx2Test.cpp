// Parse type 2: segments, groups and objects.
#include <gtest/gtest.h>

#include "IVSCollector.h"

namespace ZolmarTest {
namespace {

// Twenty consecutive values, 0x30 to 0x43 for seed 0x30, so a context copied from the wrong offset
// differs.
std::array<uint8_t, 20> Context(uint8_t seed) {
  std::array<uint8_t, 20> c{};
  for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<uint8_t>(seed + i);
  return c;
}

// Input bytes 2 and 3 are left out, so the record is expected to hold zero there. The other 20
// bytes go in from rect onwards, which makes up the 24 bytes of the input object.
IVSTrackA1Object ExpectedA1(const Bytes& in) {
  IVSTrackA1Object r{};
  r.byte0 = in[0];
  r.byte1 = in[1];
  std::memcpy(&r.rect, in.data() + 4, 20);  // the test host is little-endian, like the block
  return r;
}

TEST(IVSTrackEx2, A1SegmentsReportTheirObjectsByForm) {
  // The object size picks the form: 24 bytes is reported as IVS_KIND_A1, 60 bytes as
  // IVS_KIND_A1_EX, and 30 bytes is walked over with no callback and no error.
  const Bytes o1 = BuildIVSA1Object(1, 24), o2 = BuildIVSA1Object(50, 24), o3 = BuildIVSA1Object(9, 60),
              o4 = BuildIVSA1Object(99, 60);
  const Bytes block = Concat({BuildIVSA1Segment(2, 24, Concat({o1, o2})), BuildIVSA1Segment(2, 60, Concat({o3, o4})),
                              BuildIVSA1Segment(1, 30, Bytes(30, 1))});
  IVSCollector c;
  ASSERT_EQ(c.Parse(2, block), 0u);
  ASSERT_EQ(c.calls.size(), 2u);  // the 30-byte form reports nothing

  EXPECT_EQ(c.calls[0].kind, IVS_KIND_A1);
  EXPECT_EQ(c.calls[0].bytes, AsBytes(std::vector<IVSTrackA1Object>{ExpectedA1(o1), ExpectedA1(o2)}));

  EXPECT_EQ(c.calls[1].kind, IVS_KIND_A1_EX);
  // For the 60-byte form the callback receives a head and not the objects themselves, so byteCount
  // is the size of the head.
  ASSERT_EQ(c.calls[1].byteCount, sizeof(IVSTrackA1Head));
  IVSTrackA1Head head;
  std::memcpy(&head, c.calls[1].bytes.data(), sizeof(head));
  EXPECT_EQ(head.form, 1u);
  // Two objects of 60 bytes each.
  EXPECT_EQ(head.byteSize, 120u);
  std::vector<IVSTrackA1ObjectEx> expected(2);
  for (size_t i = 0; i < 2; ++i) {
    const Bytes& in = i == 0 ? o3 : o4;
    std::memcpy(&expected[i], in.data(), 60);
    // The two reserved fields are expected as zero whatever the input holds there, while the rest
    // of the 60 bytes is kept as it is.
    expected[i].base.reserved2 = 0;
    expected[i].reserved58 = 0;
  }
  EXPECT_EQ(AsBytes(c.calls[1].a1), AsBytes(expected));
}

// Each group mixes a vehicle, a common object and a face, and the ids depend on the group number,
// so records that end up in the wrong group or order are noticed.
TEST(IVSTrackEx2, GroupsReportOneCallbackEach) {
  std::vector<IVSGroupSpec> groups;
  for (uint32_t g = 0; g < 2; ++g) {
    IVSGroupSpec spec{70 + g, {}, std::nullopt};
    spec.objects.push_back(IVSVehicleObject(g * 10 + 1, {1, 2, 3, 4}, 1, 6, {}, 5));
    spec.objects.push_back(IVSCommonObject(9, g * 10 + 2, 7, {}));
    spec.objects.push_back(IVSFaceObject(g * 10 + 3, 0x42, Bytes{1, 2, 3, 4}));
    groups.push_back(spec);
  }
  const Bytes block = BuildIVSObjectSegment(0x47, Context(0x30), groups);
  IVSCollector c;
  ASSERT_EQ(c.Parse(2, block), 0u);
  ASSERT_EQ(c.calls.size(), 2u);
  for (uint32_t g = 0; g < 2; ++g) {
    SCOPED_TRACE(g);
    ASSERT_EQ(c.calls[g].kind, IVS_KIND_GROUP);
    // Three records of 2200 bytes; each record also carries that size in recordSize.
    ASSERT_EQ(c.calls[g].byteCount, 6600u);
    std::vector<IVSGroupObject> expected(3);
    for (uint32_t i = 0; i < 3; ++i) {
      IVSGroupObject& e = expected[i];
      // The segment type is 0x47, and 7 is what remains above 0x40.
      e.context[0] = 7;
      e.context[1] = 2;
      const auto ctx = Context(0x30);
      std::memcpy(e.context + 2, ctx.data(), ctx.size());
      e.groupId = 70 + g;
      e.objectId = g * 10 + 1 + i;
      e.recordSize = 2200;
    }
    expected[0].objectType = 5, expected[0].position = {1, 2, 3, 4}, expected[0].valid = 1,
    expected[0].operatorType = 6;
    expected[1].objectType = 9, expected[1].operatorType = 7;
    expected[2].objectType = 15, expected[2].faceValue = 0x42;
    // The face data points into the caller's block.
    const uint8_t* face = c.calls[g].faceData[2];
    ASSERT_NE(face, nullptr);
    EXPECT_GE(face, block.data());
    EXPECT_LT(face, block.data() + block.size());
    EXPECT_EQ(Bytes(face, face + 4), (Bytes{1, 2, 3, 4}));
    // The address cannot be known beforehand, so it is checked against the bounds of the block
    // first and then copied into the expected record, which lets the byte comparison cover the
    // remaining fields. Since the record points into the block, the block has to outlive any use
    // of it.
    expected[2].faceData = face;
    EXPECT_EQ(c.calls[g].bytes, AsBytes(expected));
  }
}

TEST(IVSTrackEx2, FaceDataPastTheSegmentIsNull) {
  IVSObjectSpec face = IVSFaceObject(1, 2, Bytes{9, 9});
  // The object states 40 bytes while two bytes of face data follow. The face is still reported,
  // with a null pointer, whereas a common object reaching past its segment is refused with 9 in
  // IVSEntryTest.cpp.
  face.size = 40;
  IVSCollector c;
  ASSERT_EQ(c.Parse(2, BuildIVSObjectSegment(0x40, Context(0), {{1, {face}, std::nullopt}})), 0u);
  ASSERT_EQ(c.calls.size(), 1u);
  EXPECT_EQ(c.calls[0].faceData[0], nullptr);
}

// An error ends the walk: earlier groups and segments stay reported, the
// failing group is not.
TEST(IVSTrackEx2, AnErrorKeepsWhatWasReportedBefore) {
  IVSObjectSpec shortVehicle = IVSVehicleObject(1, {}, 0, 0, {});
  shortVehicle.size = 19;
  // The failing vehicle is the second object of group 2, with a good object before it and a good
  // A1 segment behind the whole object segment.
  const Bytes block =
      Concat({BuildIVSA1Segment(1, 24, BuildIVSA1Object(3, 24)),
              BuildIVSObjectSegment(0x40, Context(0),
                                    {{1, {IVSCommonObject(9, 1, 0, {})}, std::nullopt},
                                     {2, {IVSCommonObject(9, 2, 0, {}), shortVehicle}, std::nullopt}}),
              BuildIVSA1Segment(1, 24, BuildIVSA1Object(4, 24))});
  IVSCollector c;
  EXPECT_EQ(c.Parse(2, block), 9u);
  // Two calls, the first A1 segment and group 1. The good object of group 2 was read before the
  // error but is not reported, because a group is reported as a whole, and the last segment is not
  // reached.
  ASSERT_EQ(c.calls.size(), 2u);
  EXPECT_EQ(c.calls[0].kind, IVS_KIND_A1);
  EXPECT_EQ(c.calls[1].kind, IVS_KIND_GROUP);
  EXPECT_EQ(AsRecords<IVSGroupObject>(c.calls[1].bytes).at(0).groupId, 1u);
}

TEST(IVSTrackEx2, EmptySegmentsReportNull) {
  struct Case {
    const char* name;
    Bytes block;
    uint32_t kind;
  } cases[] = {
      {"A1 without objects", BuildIVSA1Segment(0, 24, {}), IVS_KIND_A1},
      {"object segment without groups", [] {
         Bytes b = BuildIVSObjectSegment(0x40, Context(0), {});
         b.push_back(0);  // an object segment has at least 33 bytes
         // The builder gives 32 bytes without groups, so the added byte makes 33 and the stated
         // length has to follow.
         b[2] = 33;
         return b;
       }(),
       IVS_KIND_GROUP},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    IVSCollector c;
    ASSERT_EQ(c.Parse(2, k.block), 0u);
    ASSERT_EQ(c.calls.size(), 1u);
    EXPECT_EQ(c.calls[0].kind, k.kind);
    // The receiver is told about an empty segment through a call with null records, so it must
    // check for null before reading them.
    EXPECT_TRUE(c.calls[0].nullRecords);
  }
  // A group without objects reports nothing at all.
  IVSCollector c;
  // One level down the rule differs: the segment has a group, but the group is empty, and no call
  // is made.
  ASSERT_EQ(c.Parse(2, BuildIVSObjectSegment(0x40, Context(0), {{1, {}, std::nullopt}})), 0u);
  EXPECT_TRUE(c.calls.empty());
}

}  // namespace
}  // namespace ZolmarTest
