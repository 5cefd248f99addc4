// Parse types 3 (scene objects) and 21 (traffic scenes).
#include <gtest/gtest.h>

#include "IVSCollector.h"

namespace ZolmarTest {
namespace {

// Builds the expected record from the input bytes. The first 76 bytes are taken as they lie, and
// the points start at input offset 80. The point count comes from the caller and not from the
// input, so a test can expect 16 where the block states more. It must not exceed 16, the room in
// the record.
IVSSceneObject ExpectedScene(const Bytes& in, uint8_t points) {
  IVSSceneObject r{};
  std::memcpy(&r, in.data(), 76);
  r.pointCount = points;
  std::memcpy(r.points, in.data() + 80, 4u * points);
  return r;
}

TEST(IVSScene, Type3ObjectsDecodeByteForByte) {
  const Bytes a = BuildIVSSceneObject(0x01020304, 5, 6, 7, {{1, 2}, {3, 4}, {5, 6}});
  const Bytes b = BuildIVSSceneObject(9, 10, 11, 12, {});
  IVSCollector c;
  // A remainder shorter than an object is ignored.
  ASSERT_EQ(c.Parse(3, Concat({a, b, Bytes(12, 0xFF)})), 0u);
  ASSERT_EQ(c.calls.size(), 1u);
  EXPECT_EQ(c.calls[0].kind, IVS_KIND_SCENE);
  // Compares the records as raw bytes, so the point slots not in use must be zero. Both objects
  // arrive in one callback.
  EXPECT_EQ(c.calls[0].bytes, AsBytes(std::vector<IVSSceneObject>{ExpectedScene(a, 3), ExpectedScene(b, 0)}));
}

// The record has room for 16 points: a larger count keeps the first 16 and
// says 16, instead of copying past the record.
TEST(IVSScene, PointCountsAboveSixteenKeepSixteen) {
  std::vector<std::pair<uint16_t, uint16_t>> points;
  // The points run from (0, 100) to (15, 115), so a shifted or repeated point would show.
  for (uint16_t i = 0; i < 16; ++i) points.emplace_back(i, static_cast<uint16_t>(100 + i));
  // 17 is the first count above the limit and 255 the largest a byte can hold.
  for (uint8_t count : {17, 200, 255}) {
    SCOPED_TRACE(count);
    const Bytes a = BuildIVSSceneObject(1, 2, 3, 4, points, count);
    // This second object shows that a large count does not move the next start: objects lie 144
    // bytes apart (80 + 16 * 4) whatever count they state.
    const Bytes b = BuildIVSSceneObject(5, 6, 7, 8, {{1, 1}});
    IVSCollector c;
    ASSERT_EQ(c.Parse(3, Concat({a, b})), 0u);
    ASSERT_EQ(c.calls.size(), 1u);
    EXPECT_EQ(c.calls[0].bytes, AsBytes(std::vector<IVSSceneObject>{ExpectedScene(a, 16), ExpectedScene(b, 1)}));
  }
}

TEST(IVSScene, Type21ReportsEveryTrafficScene) {
  const Bytes plans1 = BuildIVSTrafficPlans({{1, 0x0102, {{3, 4, 0x05060708}, {9, 10, 11}}, {}},
                                             {12, 13, {{14, 15, 16}}, {}}});
  const Bytes plans2 = BuildIVSTrafficPlans({{20, 21, {{22, 23, 24}, {25, 26, 27}, {28, 29, 30}}, {}}});
  const Bytes block = Concat({BuildIVSTaggedBlock(13, plans1), BuildIVSTaggedBlock(13, plans2),
                              BuildIVSTaggedBlock(4, Bytes(8))});
  IVSCollector c;
  ASSERT_EQ(c.Parse(21, block), 0u);
  ASSERT_EQ(c.calls.size(), 1u);
  ASSERT_EQ(c.calls[0].kind, IVS_KIND_TRAFFIC);
  // Three blocks go in and two scenes come out, as the block with tag 4 is not a scene.
  ASSERT_EQ(c.calls[0].scenes.size(), 2u);
  const auto& s0 = c.calls[0].scenes[0];
  EXPECT_EQ(s0.scene.tag, 13);
  ASSERT_EQ(s0.scene.planCount, 2);
  EXPECT_EQ(s0.plans[0].plan.byte0, 1);
  EXPECT_EQ(s0.plans[0].plan.value2, 0x0102);
  ASSERT_EQ(s0.plans[0].regions.size(), 2u);
  const IVSTrafficRegion r0{3, 4, 0x05060708, 0};
  // The memcmp covers the whole record and not just the named fields.
  EXPECT_EQ(0, std::memcmp(&s0.plans[0].regions[0], &r0, sizeof(r0)));
  EXPECT_EQ(s0.plans[1].regions.size(), 1u);
  // A plan of 8 + 24 bytes gives three regions.
  ASSERT_EQ(c.calls[0].scenes[1].plans.size(), 1u);
  const auto& regions = c.calls[0].scenes[1].plans[0].regions;
  ASSERT_EQ(regions.size(), 3u);
  EXPECT_EQ(regions[2].byte0, 28);
  EXPECT_EQ(regions[2].byte1, 29);
  EXPECT_EQ(regions[2].value4, 30u);
}

// Two scenes are reported for the two blocks of tag 13, but decoding stops at tag 12 between them.
// The second scene therefore stays all zero, and a callback must be ready for that.
TEST(IVSScene, Type21WalkEndsAtTheFirstOtherTag) {
  const Bytes plans = BuildIVSTrafficPlans({{1, 2, {{3, 4, 5}}, {}}});
  const Bytes block =
      Concat({BuildIVSTaggedBlock(13, plans), BuildIVSTaggedBlock(12, Bytes(8)), BuildIVSTaggedBlock(13, plans)});
  IVSCollector c;
  ASSERT_EQ(c.Parse(21, block), 0u);
  ASSERT_EQ(c.calls.size(), 1u);
  ASSERT_EQ(c.calls[0].scenes.size(), 2u);
  EXPECT_EQ(c.calls[0].scenes[0].scene.planCount, 1);
  const IVSTrafficScene zero{};
  EXPECT_EQ(0, std::memcmp(&c.calls[0].scenes[1].scene, &zero, sizeof(zero)));
}

TEST(IVSScene, Type21MalformedPlansGiveNoCallback) {
  std::vector<IVSTrafficPlanSpec> many(33, IVSTrafficPlanSpec{1, 2, {{1, 1, 1}}, {}});
  // A plan starts with 8 bytes, so a length of 12 leaves 4 for regions, half of one. The case
  // appends those 4 bytes, which makes the region area too small without the block being cut
  // short.
  IVSTrafficPlanSpec shortRegion{1, 2, {}, 12};  // 4 bytes of regions
  struct Case {
    const char* name;
    Bytes block;
  } cases[] = {
      {"33 plans", BuildIVSTaggedBlock(13, BuildIVSTrafficPlans(many))},
      {"region area below 8 bytes", BuildIVSTaggedBlock(13, Concat({BuildIVSTrafficPlans({shortRegion}), Bytes(4)}))},
      {"no tag 13", BuildIVSTaggedBlock(5, Bytes(16))},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    IVSCollector c;
    // Malformed type 21 plans give status 0, so the missing callback is the sole sign that nothing
    // was decoded.
    EXPECT_EQ(c.Parse(21, k.block), 0u);
    EXPECT_TRUE(c.calls.empty());
  }
}

}  // namespace
}  // namespace ZolmarTest
