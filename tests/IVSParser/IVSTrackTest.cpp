// Parse types 0 and 1: object tracks.
#include <gtest/gtest.h>

#include "IVSCollector.h"

namespace ZolmarTest {
namespace {

IVSRect R(const Rect& r) { return IVSRect{r[0], r[1], r[2], r[3]}; }

// Numbers the coordinates in sequence, so that no two are equal: Rects(100, 2) gives 100 to 103
// and 104 to 107. A rectangle read from the wrong offset then cannot match.
std::vector<Rect> Rects(uint16_t base, size_t n) {
  std::vector<Rect> rects;
  for (size_t i = 0; i < n; ++i) {
    const auto v = static_cast<uint16_t>(base + 4 * i);
    rects.push_back({v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2), static_cast<uint16_t>(v + 3)});
  }
  return rects;
}

// The type 1 record as the decoder should fill it when no extension matches the object.
IVSTrackObjectEx ExpectedEx(const IVSTrackObjectSpec& o, uint32_t index, uint8_t blockByte3) {
  IVSTrackObjectEx r{};
  r.objectByte10 = o.byte10;
  r.objectId = o.id;
  // In type 1, kinds 0 to 2 are valid and 3 and above are not. Type 0 differs: there kind 7 counts
  // as valid.
  r.valid = o.kind < 3 ? 1 : 0;
  const size_t kept = std::min<size_t>(o.rects.size(), 10);
  for (size_t i = 0; i < kept; ++i) r.rects[i] = R(o.rects[i]);
  // Type 1 reports the number of rectangles kept, so an object stating 12 is reported with 10.
  r.rectCount = static_cast<uint32_t>(kept);
  r.objectKind = o.kind;
  r.objectIndex = index;
  r.blockByte3 = blockByte3;
  r.objectByte6 = o.byte6;
  r.objectByte11 = o.byte11;
  // 0xFFFF marks an object without an extension; the other extension fields stay zero.
  r.extA = 0xFFFF;
  return r;
}

void ApplyExtension(IVSTrackObjectEx& r, const IVSTrackExtensionSpec& e) {
  // An entry has 28 bytes unless the spec states another length, and the record keeps the length
  // as stated.
  r.extLength = e.length.value_or(28);
  r.extA = e.a, r.extB = e.b, r.extC = e.c, r.extD = e.d, r.extE = e.e;
  r.extF = e.f, r.extG = e.g, r.extH = e.h, r.extI = e.i, r.extJ = e.j, r.extK = e.k;
}

TEST(IVSTrack, Type0ObjectsDecodeByteForByte) {
  // Kind 3 is the one kind reported as not valid; twelve rectangles keep ten
  // and the next object starts after those ten.
  const std::vector<IVSTrackObjectSpec> objects = {
      {11, 3, 0, 0, 0, {0xAAAAAAAA, 0xBBBBBBBB}, Rects(100, 2), {}},
      {12, 1, 0, 0, 0, {}, Rects(200, 10), 12},
      {13, 7, 0, 0, 0, {5}, Rects(300, 1), {}},
  };
  IVSCollector c;
  ASSERT_EQ(c.Parse(0, BuildIVSTrackBlock(1, 0, objects)), 0u);

  // The records start zeroed, so rectangle slots not in use are compared as zero too. The extra
  // words given to the first and third object appear nowhere in the expected records.
  std::vector<IVSTrackObject> expected(3);
  for (size_t i = 0; i < 3; ++i) {
    expected[i].objectId = objects[i].id;
    expected[i].valid = objects[i].kind == 3 ? 0 : 1;
    for (size_t k = 0; k < objects[i].rects.size(); ++k) expected[i].rects[k] = R(objects[i].rects[k]);
    // Type 0 keeps the count the block states, even above ten. The second object reports 12 with
    // ten rectangles filled, so a reader of the record has to limit the count itself.
    expected[i].rectCount = objects[i].rectCount.value_or(static_cast<uint8_t>(objects[i].rects.size()));
  }
  ASSERT_EQ(c.calls.size(), 1u);
  EXPECT_EQ(c.calls[0].kind, IVS_KIND_TRACK);
  EXPECT_EQ(c.calls[0].bytes, AsBytes(expected));
  EXPECT_EQ(AsRecords<IVSTrackObject>(c.calls[0].bytes)[1].rectCount, 12u);
}

TEST(IVSTrack, Type1Version1ObjectsDecodeByteForByte) {
  // The single-byte fields have different values within each object, so two of them swapped would
  // show. Kinds 0, 3 and 2 are expected as valid, not valid and valid.
  const std::vector<IVSTrackObjectSpec> objects = {
      {21, 0, 0x61, 0x62, 0x63, {}, Rects(10, 3), {}},
      {22, 3, 0x71, 0x72, 0x73, {1, 2, 3}, Rects(20, 10), 12},
      {23, 2, 0x81, 0x82, 0x83, {}, {}, {}},
  };
  IVSCollector c;
  ASSERT_EQ(c.Parse(1, BuildIVSTrackBlock(1, 0x5C, objects)), 0u);
  std::vector<IVSTrackObjectEx> expected;
  for (uint32_t i = 0; i < objects.size(); ++i) expected.push_back(ExpectedEx(objects[i], i, 0x5C));
  ASSERT_EQ(c.calls.size(), 1u);
  EXPECT_EQ(c.calls[0].kind, IVS_KIND_TRACK_EX);
  EXPECT_EQ(c.calls[0].bytes, AsBytes(expected));
}

TEST(IVSTrack, Type1Version2ExtensionsMatchEveryObjectOfTheirId) {
  // Id 5 occurs twice with different kinds, so an extension search that stops at its first match
  // would leave the third object without its fields.
  const std::vector<IVSTrackObjectSpec> objects = {
      {5, 1, 0, 0, 0, {}, Rects(1, 1), {}},
      {6, 1, 0, 0, 0, {}, Rects(2, 1), {}},
      {5, 4, 0, 0, 0, {}, Rects(3, 1), {}},
  };
  const IVSTrackExtensionSpec forFive{std::nullopt, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x11223344};
  // States 32 bytes where the fields need 28. The entry is accepted, and extLength becomes 32.
  const IVSTrackExtensionSpec longer{32, 6, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0x55667788};
  const IVSTrackExtensionSpec nobody{std::nullopt, 99, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  IVSCollector c;
  // The entry for id 99 matches no object and lies between the other two, so an entry without a
  // match must not end the walk.
  ASSERT_EQ(c.Parse(1, BuildIVSTrackBlock(2, 0, objects, {forFive, nobody, longer})), 0u);
  std::vector<IVSTrackObjectEx> expected;
  for (uint32_t i = 0; i < objects.size(); ++i) expected.push_back(ExpectedEx(objects[i], i, 0));
  ApplyExtension(expected[0], forFive);
  ApplyExtension(expected[1], longer);
  ApplyExtension(expected[2], forFive);
  ASSERT_EQ(c.calls.size(), 1u);
  EXPECT_EQ(c.calls[0].bytes, AsBytes(expected));
}

// Entries too short to hold their fields, or of length 0, end the walk:
// neither they nor anything after them is applied.
TEST(IVSTrack, MalformedExtensionEntriesEndTheWalk) {
  const std::vector<IVSTrackObjectSpec> objects = {{1, 1, 0, 0, 0, {}, {}, {}}, {2, 1, 0, 0, 0, {}, {}, {}}};
  // One entry is good, the next is bad and the last is good again. The first must be applied, and
  // object 2 must stay untouched although the last entry names it.
  const IVSTrackExtensionSpec first{std::nullopt, 1, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  const IVSTrackExtensionSpec second{std::nullopt, 2, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
  struct Case {
    const char* name;
    uint16_t badLength;
  } cases[] = {{"zero", 0}, {"one", 1}, {"below the fields", 27}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    IVSTrackExtensionSpec bad = second;
    bad.length = k.badLength;
    IVSCollector c;
    ASSERT_EQ(c.Parse(1, BuildIVSTrackBlock(2, 0, objects, {first, bad, second})), 0u);
    ASSERT_EQ(c.calls.size(), 1u);
    const auto records = AsRecords<IVSTrackObjectEx>(c.calls[0].bytes);
    EXPECT_EQ(records[0].extA, 7);
    EXPECT_EQ(records[1].extA, 0xFFFF);
    EXPECT_EQ(records[1].extLength, 0);
  }
  // A short entry at the very end of the block: its fields are not there.
  Bytes block = BuildIVSTrackBlock(2, 0, objects);
  // Here the stated length of 12 agrees with the bytes present, yet the entry is still shorter
  // than the 28 bytes its fields need.
  block.insert(block.end(), {12, 0, 2, 0, 0, 0, 1, 2, 3, 4, 5, 6});
  IVSCollector c;
  ASSERT_EQ(c.Parse(1, block), 0u);
  EXPECT_EQ(AsRecords<IVSTrackObjectEx>(c.calls.at(0).bytes)[1].extA, 0xFFFF);
}

TEST(IVSTrack, EmptyBlocksReportNullOnce) {
  for (int32_t type : {0, 1}) {
    SCOPED_TRACE(type);
    IVSCollector c;
    ASSERT_EQ(c.Parse(type, BuildIVSTrackBlock(1, 0, {})), 0u);
    ASSERT_EQ(c.calls.size(), 1u);
    // The kind of a track callback has the same number as the parse type, 0 or 1.
    EXPECT_EQ(c.calls[0].kind, static_cast<uint32_t>(type));
    EXPECT_TRUE(c.calls[0].nullRecords);
    EXPECT_EQ(c.calls[0].byteCount, 0u);
  }
}

}  // namespace
}  // namespace ZolmarTest
