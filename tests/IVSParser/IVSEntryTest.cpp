// The entry point: argument checks, and every decoder's refusals.
#include <gtest/gtest.h>

#include <thread>

#include "IVSCollector.h"

namespace ZolmarTest {
namespace {

// The block is one segment of type 0x40 with a single group of id 1. The nullopt leaves the
// group's count to the builder, so it agrees with the objects given, and a refusal then comes from
// the object under test and not from the group.
Bytes ObjectBlock(const std::vector<IVSObjectSpec>& objects) {
  return BuildIVSObjectSegment(0x40, {}, {{1, objects, std::nullopt}});
}
// The attribute bytes go in raw, header included, so a case can state a length or count that its
// data does not match.
Bytes AttributeBlock(const Bytes& attributes) { return ObjectBlock({IVSCommonObject(9, 1, 0, attributes)}); }
Bytes SignalFlowBlock(const Bytes& attribute) { return ObjectBlock({IVSSignalFlowObject(1, 0, attribute)}); }

// An object segment with bytes appended inside it.
Bytes WithTail(Bytes segment, const Bytes& tail) {
  segment.insert(segment.end(), tail.begin(), tail.end());
  // The length sits in bytes 2 and 3, low byte first. Rewriting the low byte is enough while the
  // grown segment stays below 256 bytes; without it the tail would lie behind the segment instead
  // of inside it.
  segment[2] = static_cast<uint8_t>(segment.size());
  return segment;
}

// Changes the size the object states and leaves its bytes as they are. The object is taken by
// value, so the caller's spec keeps its own size.
IVSObjectSpec Sized(IVSObjectSpec o, uint16_t size) {
  o.size = size;
  return o;
}

// Byte 1 states a length of 40 and byte 3 holds the lane count. After 34 zero bytes the virtual
// lane count lands at offset 39 (4 + 34 + 1) and the mark count at offset 40, so the sizes of
// these parts must not change.
Bytes Lanes(uint8_t laneNumber, uint8_t virtualNumber, uint8_t markNumber) {
  return Concat({Bytes{0x91, 40, 0, laneNumber}, Bytes(34), Bytes{0, virtualNumber}, Bytes{markNumber}});
}

struct ErrorCase {
  const char* name;
  int32_t parseType;
  Bytes block;
  // The exact return value of the parse. Different refusals have different values, so a block
  // refused by the wrong check also fails its case.
  uint32_t status;
  // Callbacks expected by the time the parse returns. This need not be 0 for a refused block,
  // since a decoder may report something before it meets the error.
  size_t callbacks;
};

// Holds one small defect per block, many of them one step past a limit, so that moving a limit or
// the order of two checks changes a status here.
TEST(IVSEntry, MalformedBlocksAreRefused) {
  // A count of 201 is refused with 16, while the case below that states 200 objects in a short
  // block gets past that check and fails with 18 for lack of bytes.
  std::vector<IVSTrackObjectSpec> tooMany(201);
  const IVSTrackObjectSpec oneRect{1, 1, 0, 0, 0, {}, {{1, 2, 3, 4}}, {}};
  // Dropping the last byte cuts the rectangle of the second object and leaves the first object
  // whole. No callback is expected, so the whole object is not reported on its own either. The
  // same bytes serve type 1 as version 2, by setting byte 0.
  Bytes rectsCut = BuildIVSTrackBlock(1, 0, {oneRect, oneRect});
  rectsCut.pop_back();
  // Some numbers behind the cases: a type 3 object takes 144 bytes, so 100 bytes hold none and 513
  // * 144 bytes hold one more than 512. An A1 segment of 2 objects of 24 bytes needs 48 data bytes
  // and gets 49. The object segment of 32 bytes is refused with 6 after one callback has already
  // been made. A wrong version gives 15 for types 0 and 1 but 18 for type 20.
  const ErrorCase cases[] = {
      // short
      {"type 0 of one byte", 0, Bytes{1}, 18, 0},
      {"type 0 of three bytes", 0, Bytes{1, 0, 1}, 18, 0},
      {"type 1 of three bytes", 1, Bytes{1, 0, 1}, 18, 0},
      {"type 3 below 8 bytes", 3, Bytes(7), 18, 0},
      {"type 3 without a whole object", 3, Bytes(100), 18, 0},
      {"type 21 below 8 bytes", 21, Bytes(7), 18, 0},
      {"type 20 of two bytes", 20, Bytes{1, 0}, 18, 0},
      // wrong version
      {"type 0 version 2", 0, BuildIVSTrackBlock(2, 0, {oneRect}), 15, 0},
      {"type 1 version 3", 1, BuildIVSTrackBlock(3, 0, {oneRect}), 15, 0},
      {"type 20 version 2", 20, BuildIVSOpenBlock({}, 2), 18, 0},
      // too many objects
      {"type 1 with 201 objects", 1, BuildIVSTrackBlock(1, 0, tooMany), 16, 0},
      {"type 3 with 513 objects", 3, Bytes(513 * 144), 18, 0},
      // truncated objects
      {"type 0 rectangles cut", 0, rectsCut, 18, 0},
      {"type 1 rectangles cut", 1, [&] { Bytes b = rectsCut; b[0] = 2; return b; }(), 18, 0},
      {"type 0 count beyond the block", 0, BuildIVSTrackBlock(1, 0, {oneRect}, {}, 255), 18, 0},
      {"type 1 count beyond the block", 1, BuildIVSTrackBlock(1, 0, {oneRect}, {}, 200), 18, 0},
      {"A1 length not N times S", 2, BuildIVSA1Segment(2, 24, Bytes(49)), 18, 0},
      {"A1 size zero", 2, BuildIVSA1Segment(2, 0, Bytes(1)), 18, 0},
      {"segment type below 0x40", 2, Concat({Bytes{0x3F, 0, 8, 0}, Bytes(4)}), 18, 0},
      {"segment longer than the block", 2, Bytes{0x40, 0, 9, 0, 0}, 6, 0},
      {"object segment below 33 bytes", 2, Concat({Bytes{0x40, 0, 32, 0, 1}, Bytes(27)}), 6, 1},
      {"group header cut", 2, WithTail(BuildIVSObjectSegment(0x40, {}, {}, 1), Bytes{1, 0, 0, 0}), 9, 0},
      {"vehicle of 19 bytes", 2, ObjectBlock({Sized(IVSVehicleObject(1, {}, 0, 0, {}), 19)}), 9, 0},
      {"face of 11 bytes", 2, ObjectBlock({Sized(IVSFaceObject(1, 0, {}), 11)}), 9, 0},
      {"common object of 11 bytes", 2, ObjectBlock({Sized(IVSCommonObject(9, 1, 0, {}), 11)}), 9, 0},
      {"signal flow of 11 bytes", 2, ObjectBlock({Sized(IVSSignalFlowObject(1, 0, {}), 11)}), 9, 0},
      {"signal flow without its attribute", 2, ObjectBlock({IVSSignalFlowObject(1, 0, {})}), 6, 0},
      {"signal flow of another attribute", 2, SignalFlowBlock(Bytes{0x90, 4, 0, 0}), 6, 0},
      {"object past the segment", 2, ObjectBlock({Sized(IVSCommonObject(9, 1, 0, {}), 200)}), 9, 0},
      {"group count beyond the segment", 2,
       BuildIVSObjectSegment(0x40, {}, {{1, {IVSCommonObject(9, 1, 0, {})}, 255}}), 9, 0},
      // bad attribute lengths and counts
      {"attribute of length 6", 2, AttributeBlock(BuildIVSAttribute(0x7F, Bytes(4), 6)), 9, 0},
      {"attribute of length 0", 2, AttributeBlock(Bytes{0x80, 0, 0, 0}), 9, 0},
      {"attribute data past the list", 2, AttributeBlock(BuildIVSAttribute(0x80, Bytes(2), 12)), 9, 0},
      {"0x84 with 32 points", 2, AttributeBlock(BuildIVSAttribute(0x84, Bytes{0, 32, 0, 0, 0, 0})), 9, 0},
      {"0x84 with 64 fathers", 2, AttributeBlock(BuildIVSAttribute(0x84, Bytes{64, 0, 0, 0, 0, 0})), 9, 0},
      {"0x85 with 22 colours", 2, AttributeBlock(BuildIVSAttribute(0x85, Bytes{0, 22})), 9, 0},
      {"0x86 with 6 data bytes", 2, AttributeBlock(BuildIVSAttribute(0x86, Bytes(6))), 9, 0},
      {"0x89 with 57 features", 2, AttributeBlock(BuildIVSAttribute(0x89, Concat({Bytes(26), Bytes{57, 0, 0, 0}}))), 9, 0},
      {"0x8C with 5 accessories", 2, AttributeBlock(BuildIVSAttribute(0x8C, Bytes{0, 5, 0, 0, 0})), 9, 0},
      {"0x8C with 9 inspection marks", 2, AttributeBlock(BuildIVSAttribute(0x8C, Bytes{0, 0, 0, 0, 9})), 9, 0},
      {"0x8D of length 6", 2, SignalFlowBlock(Bytes{0x8D, 6, 1, 0}), 9, 0},
      {"0x8D with no entries", 2, SignalFlowBlock(Bytes{0x8D, 4, 0, 0}), 9, 0},
      {"0x8D with 6 entries", 2, SignalFlowBlock(Bytes{0x8D, 4, 6, 0}), 9, 0},
      {"0x91 of length 0", 2, SignalFlowBlock(Bytes{0x91, 0, 0, 1}), 9, 0},
      {"0x91 with 6 lanes", 2, SignalFlowBlock(Lanes(6, 0, 0)), 6, 0},
      {"0x91 with no lanes", 2, SignalFlowBlock(Lanes(0, 0, 0)), 6, 0},
      {"0x91 with 71 virtual lanes", 2, SignalFlowBlock(Lanes(1, 71, 0)), 6, 0},
      {"0x91 with 141 marks", 2, SignalFlowBlock(Lanes(1, 0, 141)), 6, 0},
  };
  for (const ErrorCase& k : cases) {
    SCOPED_TRACE(k.name);
    // A new collector per case keeps the callback count from adding up over the table.
    IVSCollector c;
    EXPECT_EQ(c.Parse(k.parseType, k.block), k.status);
    EXPECT_EQ(c.calls.size(), k.callbacks);
  }
}

// Blocks that once read past their end, wrote past a record or never ended.
TEST(IVSEntry, HostileBlocksEndCleanly) {
  // Segment lengths 0 and 3 are smaller than the four header bytes and give 6; A1 segments of 4 or
  // 5 bytes have a header but no room for their fields and give 18. Types 21 and 20 answer with
  // status 0 instead: type 21 then makes no callback, and type 20 still reports its object once.
  const ErrorCase cases[] = {
      {"segment length 0", 2, Bytes{0xA1, 0, 0, 0, 0, 24, 0, 0}, 6, 0},
      {"segment length 3", 2, Bytes{0x40, 0, 3, 0, 0, 0}, 6, 0},
      {"empty A1 segment of length 0 repeated", 2, Concat({Bytes{0xA1, 0, 0, 0, 0}, Bytes{0xA1, 0, 0, 0, 0}}), 6, 0},
      {"A1 segment of 5 bytes at the end", 2, Bytes{0xA1, 0, 5, 0, 3}, 18, 0},
      {"A1 segment of 4 bytes", 2, Concat({Bytes{0xA1, 0, 4, 0}, BuildIVSA1Segment(0, 24, {})}), 18, 0},
      {"group of 255 objects in a few bytes", 2,
       BuildIVSObjectSegment(0x40, {}, {{1, {IVSCommonObject(9, 1, 0, {})}, 255}}), 9, 0},
      {"type 1 count of 200 in 16 bytes", 1, Concat({Bytes{1, 0, 200, 0}, Bytes(12)}), 18, 0},
      {"type 0 extra words past the block", 0, Concat({Bytes{1, 0, 1, 0}, Bytes{1, 0, 0, 0, 0, 0, 0, 255}, Bytes(4)}),
       18, 0},
      {"type 21 size of -1", 21, BuildIVSTaggedBlock(13, Bytes(8), -1), 0, 0},
      {"type 21 size beyond the block", 21, BuildIVSTaggedBlock(13, Bytes(8), 1000), 0, 0},
      {"type 21 plan length 0", 21, BuildIVSTaggedBlock(13, BuildIVSTrafficPlans({{1, 1, {{1, 1, 1}}, 0}})), 0, 0},
      {"type 20 with 255 absent elements", 20, BuildIVSOpenBlock({BuildIVSOpenObject(1, 2, 3, {}, {}, 255)}), 0, 1},
      {"type 20 with points past the block", 20,
       BuildIVSOpenBlock({BuildIVSOpenObject(1, 2, 3, {Bytes{2, 255, 0, 0, 0, 0, 0, 0}}, {})}), 0, 1},
  };
  for (const ErrorCase& k : cases) {
    SCOPED_TRACE(k.name);
    IVSCollector c;
    EXPECT_EQ(c.Parse(k.parseType, k.block), k.status);
    EXPECT_EQ(c.calls.size(), k.callbacks);
  }
}

TEST(IVSEntry, ArgumentsAreChecked) {
  // A valid block without objects. Parsed normally it would make one callback, so the empty call
  // list checked below shows that the refused calls stopped before decoding.
  const Bytes block = BuildIVSTrackBlock(1, 0, {});
  IVSCollector c;
  const int32_t size = static_cast<int32_t>(block.size());
  EXPECT_EQ(ZM_ParseIVS(nullptr, size, 0, IVSCollector::Callback, &c), 6u);
  EXPECT_EQ(ZM_ParseIVS(block.data(), 0, 0, IVSCollector::Callback, &c), 6u);
  EXPECT_EQ(ZM_ParseIVS(block.data(), -1, 0, IVSCollector::Callback, &c), 6u);
  EXPECT_EQ(ZM_ParseIVS(block.data(), INT32_MIN, 0, IVSCollector::Callback, &c), 6u);
  EXPECT_EQ(ZM_ParseIVS(block.data(), size, 0, nullptr, &c), 6u);
  // 4, 19 and 22 lie right beside the parse types in use, which are 0 to 3, 20 and 21. The block
  // itself is valid for type 0, so 17 can come from nothing but the type.
  for (int32_t type : {-1, 4, 19, 22, 1000}) EXPECT_EQ(ZM_ParseIVS(block.data(), size, type, IVSCollector::Callback, &c), 17u);
  // One collector takes part in the calls above, so this single check covers them together.
  EXPECT_TRUE(c.calls.empty());
  // The decoder sees only the length given, not the whole buffer.
  const Bytes twoObjects = BuildIVSTrackBlock(1, 0, {{1, 0, 0, 0, 0, {}, {}, {}}, {2, 0, 0, 0, 0, {}, {}, {}}});
  // The block states two objects, but 16 bytes end before the second one. The rest lies in memory
  // right behind, and the status is still 18.
  EXPECT_EQ(ZM_ParseIVS(twoObjects.data(), 16, 0, IVSCollector::Callback, &c), 18u);
}

// Parses each sample once on its own for reference, then parses the samples side by side, one
// thread per sample and 200 rounds each, and compares the results.
TEST(IVSEntry, ConcurrentCallsAreIndependent) {
  const auto samples = IVSSampleBlocks();
  std::vector<std::vector<IVSCall>> reference;
  for (const auto& [type, block] : samples) {
    IVSCollector c;
    // The asserts that can leave the test come before the first thread starts. Returning with a
    // thread not yet joined would end the whole program.
    ASSERT_EQ(c.Parse(type, block), 0u) << type;
    ASSERT_FALSE(c.calls.empty()) << type;
    reference.push_back(c.calls);
  }
  std::vector<std::thread> threads;
  // Each thread writes just its own element, so no lock is needed. This holds for vector<int> but
  // would not for vector<bool>, whose elements share bytes.
  std::vector<int> mismatches(samples.size(), 0);
  for (size_t s = 0; s < samples.size(); ++s) {
    // The index is captured by value because the loop goes on changing s while the thread runs;
    // the rest is shared by reference and outlives the threads.
    threads.emplace_back([&, s] {
      for (int round = 0; round < 200; ++round) {
        IVSCollector c;
        c.Parse(samples[s].first, samples[s].second);
        bool same = c.calls.size() == reference[s].size();
        // Compares the size of each call's records, not their contents. When the number of calls
        // differs, same is already false and the loop does not index the reference.
        for (size_t i = 0; same && i < c.calls.size(); ++i) same = c.calls[i].bytes.size() == reference[s][i].bytes.size();
        mismatches[s] += same ? 0 : 1;
      }
    });
  }
  // The counts may be read after the joins and not before, as the threads write them without other
  // synchronisation.
  for (auto& t : threads) t.join();
  for (size_t s = 0; s < samples.size(); ++s) EXPECT_EQ(mismatches[s], 0) << samples[s].first;
}

}  // namespace
}  // namespace ZolmarTest
