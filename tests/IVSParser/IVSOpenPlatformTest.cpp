// Parse type 20: open-platform objects, one callback each.
#include <gtest/gtest.h>

#include "IVSCollector.h"

namespace ZolmarTest {
namespace {

TEST(IVSOpenPlatform, ObjectsAndElementsDecode) {
  // One element of each known type, 1 to 4, so that a wrong length taken for one of them shifts
  // the elements behind it.
  const Bytes e1 = BuildIVSOpenElement1(1);
  const Bytes e2 = BuildIVSOpenPointElement(2, 2, {{1, 2}, {3, 4}, {5, 6}});
  const Bytes e3 = BuildIVSOpenPointElement(3, 3, {{7, 8}});
  const Bytes e4 = BuildIVSOpenElement4(4, Bytes{0xD1, 0xD2});
  const Bytes block = BuildIVSOpenBlock({BuildIVSOpenObject(0x11223344, 0x5566, 0x77, {e1, e2, e3, e4}, Bytes{9, 8, 7}),
                                         BuildIVSOpenObject(1, 2, 3, {BuildIVSOpenPointElement(2, 5, {})}, {})});
  IVSCollector c;
  ASSERT_EQ(c.Parse(20, block), 0u);
  ASSERT_EQ(c.calls.size(), 2u);

  const OpenObjectCopy& o = c.calls[0].open;
  EXPECT_EQ(c.calls[0].kind, IVS_KIND_OPEN);
  // The count is 32 although this object carries four elements and three data bytes, which are
  // reached through the record and not counted in it.
  EXPECT_EQ(c.calls[0].byteCount, 32u);
  EXPECT_EQ(o.object.value0, 0x11223344u);
  EXPECT_EQ(o.object.value4, 0x5566);
  EXPECT_EQ(o.object.byte6, 0x77);
  EXPECT_EQ(o.object.elementCount, 4);
  EXPECT_EQ(o.data, (Bytes{9, 8, 7}));
  ASSERT_EQ(o.elements.size(), 4u);

  // Each body holds its type in byte 0 and the element's bytes as laid out.
  IVSOpenElement1 b1{};
  std::memcpy(&b1, e1.data(), 20);
  EXPECT_EQ(o.elements[0].entry.bytesTaken, 20u);
  // Comparing whole vectors also checks that the body is exactly 20 bytes long.
  EXPECT_EQ(o.elements[0].body, Bytes(reinterpret_cast<uint8_t*>(&b1), reinterpret_cast<uint8_t*>(&b1) + 20));

  EXPECT_EQ(o.elements[1].entry.type, 2u);
  // An element of type 2 takes 8 bytes and then 4 per point: 8 + 3 * 4 = 20.
  EXPECT_EQ(o.elements[1].entry.bytesTaken, 20u);
  // Compares the eight bytes ahead of the points; the points are checked below in their decoded
  // form.
  EXPECT_EQ(Bytes(o.elements[1].body.begin(), o.elements[1].body.begin() + 8), Bytes(e2.begin(), e2.begin() + 8));
  ASSERT_EQ(o.elements[1].points.size(), 3u);
  EXPECT_EQ(o.elements[1].points[2].x, 5);
  EXPECT_EQ(o.elements[1].points[2].y, 6);

  // Type 3 has 12 bytes ahead of its points, so one point gives 12 + 4 = 16.
  EXPECT_EQ(o.elements[2].entry.bytesTaken, 16u);
  EXPECT_EQ(Bytes(o.elements[2].body.begin(), o.elements[2].body.begin() + 12), Bytes(e3.begin(), e3.begin() + 12));
  ASSERT_EQ(o.elements[2].points.size(), 1u);
  EXPECT_EQ(o.elements[2].points[0].y, 8);

  EXPECT_EQ(o.elements[3].entry.type, 4u);
  // Type 4 takes 16 bytes plus its data, here 16 + 2 = 18.
  EXPECT_EQ(o.elements[3].entry.bytesTaken, 18u);
  EXPECT_EQ(o.elements[3].data, (Bytes{0xD1, 0xD2}));

  // The last object of the block is read too.
  EXPECT_EQ(c.calls[1].open.object.value0, 1u);
  // A type 2 element without points takes just its first 8 bytes.
  EXPECT_EQ(c.calls[1].open.elements.at(0).entry.bytesTaken, 8u);
}

TEST(IVSOpenPlatform, UnknownElementTypesTakeNothing) {
  // Type 5 is reported with no body; its bytes are read as what follows.
  const Bytes block = BuildIVSOpenBlock({BuildIVSOpenObject(1, 2, 3, {Bytes{5}}, Bytes{1, 2})});
  IVSCollector c;
  ASSERT_EQ(c.Parse(20, block), 0u);
  ASSERT_EQ(c.calls.size(), 1u);
  const auto& e = c.calls[0].open.elements.at(0);
  EXPECT_EQ(e.entry.type, 5u);
  EXPECT_EQ(e.entry.bytesTaken, 0u);
  // The type is reported but the body is null, so a callback has to test the body before reading
  // it.
  EXPECT_EQ(e.entry.body, nullptr);
  EXPECT_EQ(c.calls[0].open.data, (Bytes{1, 2}));
}

// A stated data length beyond the block does not refuse the block: the object is still reported
// with status 0, and the pointer to the missing data is null. The cases state 40 bytes where 2
// follow and 50 where 1 follows.
TEST(IVSOpenPlatform, DataPastTheBlockIsNull) {
  struct Case {
    const char* name;
    Bytes object;
  } cases[] = {
      {"object data", BuildIVSOpenObject(1, 2, 3, {}, Bytes{1, 2}, std::nullopt, 40)},
      {"element data", BuildIVSOpenObject(1, 2, 3, {BuildIVSOpenElement4(1, Bytes{1}, 50)}, {})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    IVSCollector c;
    ASSERT_EQ(c.Parse(20, BuildIVSOpenBlock({k.object})), 0u);
    ASSERT_EQ(c.calls.size(), 1u);
    EXPECT_EQ(c.calls[0].open.object.data, nullptr);
    // The first case has no elements, so this loop has work in the second case alone.
    for (const auto& e : c.calls[0].open.elements) EXPECT_TRUE(e.data.empty());
  }
}

// No callback is made here, unlike parse types 0 and 1, which report an empty block once with null
// records.
TEST(IVSOpenPlatform, BlockWithoutObjectsReportsNothing) {
  IVSCollector c;
  EXPECT_EQ(c.Parse(20, BuildIVSOpenBlock({})), 0u);
  EXPECT_TRUE(c.calls.empty());
}

}  // namespace
}  // namespace ZolmarTest
