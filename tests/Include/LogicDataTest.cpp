/*
 * Drives CLogicData as a stream consumer would: feed a block, read by logical position, consume up
 * to a position, feed again. In byte mode Consume only marks where the next cycle starts, so the
 * current view stays whole until the next InputData puts the kept tail before the new block. In
 * packet mode Consume shortens the view at once. The tests compare bytes, spans, ranges and packet
 * views with a generated stream, with most attention on the seam between kept and new bytes.
 */
#include "LogicData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace Quenor::Zolmar {
namespace {

using Quenor::Memory::CPacket;

// The seed is a stream offset: Pattern(50, 1000) continues Pattern(1000), so kept and new blocks
// can be joined into one expected sequence. The division by 251 breaks the 256-byte period; offset
// 0 gives 0 and offset 256 gives 1.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 0) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((i + seed) * 131 + (i + seed) / 251);
  return bytes;
}

// Everything the buffer holds, read through the contiguous runs.
std::vector<uint8_t> ReadSpans(CLogicData& data) {
  // GetSpan is called anew before each pass and sets len, which the loop step then adds to pos. A
  // null run ends the loop, so an empty buffer gives an empty result.
  std::vector<uint8_t> out;
  uint32_t len = 0;
  for (int32_t pos = 0; const uint8_t* run = data.GetSpan(pos, &len); pos += static_cast<int32_t>(len)) {
    EXPECT_GT(len, 0u);
    out.insert(out.end(), run, run + len);
  }
  return out;
}

// Reads through GetByte alone, which checks position lookup independently of the spans.
std::vector<uint8_t> ReadBytes(CLogicData& data) {
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < data.GetSize(); ++i) out.push_back(data.GetByte(static_cast<int32_t>(i)));
  return out;
}

// Consuming 97 of 100 bytes keeps 3, so the new block starts at position 3 and the size is 53.
// Frame positions are set relative to the cycle but returned as stream offsets: 97 + 1 = 98 and 97
// + 10 = 107.
TEST(LogicData, KeptBytesComeFirstAndPositionsAreAbsolute) {
  CLogicData data;
  std::vector<uint8_t> first = Pattern(100);
  std::vector<uint8_t> second = Pattern(50, 1000);
  ASSERT_EQ(data.InputData(first.data(), 100), 0);
  ASSERT_EQ(data.Consume(97), 0);
  ASSERT_EQ(data.InputData(second.data(), 50), 0);
  ASSERT_EQ(data.GetSize(), 53u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(data.GetByte(i), first[97 + i]);
  EXPECT_EQ(data.GetByte(3), second[0]);
  ASSERT_EQ(data.SetFramePos(1, 10), 0);
  int64_t payload = 0, frame = 0;
  ASSERT_EQ(data.GetFramePos(&payload, &frame), 0);
  EXPECT_EQ(payload, 98);
  EXPECT_EQ(frame, 107);
}

struct ConsumeCase {
  const char* name;
  int32_t pos;          // -2 stands for GetSize(), -3 for GetSize() + 1
  int result;
  uint32_t keptAfter;   // bytes at the start of the next cycle
  uint64_t baseAfter;   // stream offset of the next cycle's position 0
};

// Each case starts from 30 kept and 90 new bytes. Position 20 lies in the kept part, so 10 old and
// 90 new bytes carry over; position 119 leaves one byte of the block. A refused position gives 6
// and marks nothing, so the next cycle holds just its own 10 bytes and the base stays 0.
TEST(LogicData, ConsumeEdges) {
  const ConsumeCase cases[] = {
      {"keep all", 0, 0, 120, 0},
      {"middle", 20, 0, 100, 20},
      {"last byte kept", 119, 0, 1, 119},
      {"consume all", -2, 0, 0, 120},
      {"negative", -1, 6, 0, 0},
      {"beyond", -3, 6, 0, 0},
  };
  std::vector<uint8_t> old = Pattern(30);
  std::vector<uint8_t> block = Pattern(90, 30);
  std::vector<uint8_t> whole = old;
  whole.insert(whole.end(), block.begin(), block.end());
  std::vector<uint8_t> next = Pattern(10, 500);
  for (const ConsumeCase& c : cases) {
    CLogicData data;
    ASSERT_EQ(data.InputData(old.data(), 30), 0);
    ASSERT_EQ(data.Consume(0), 0);
    ASSERT_EQ(data.InputData(block.data(), 90), 0);  // 30 kept + 90 new
    int32_t pos = c.pos == -2 ? 120 : c.pos == -3 ? 121 : c.pos;
    EXPECT_EQ(data.Consume(pos), c.result) << c.name;
    ASSERT_EQ(data.InputData(next.data(), 10), 0);
    ASSERT_EQ(data.GetSize(), c.keptAfter + 10) << c.name;
    std::vector<uint8_t> expected(whole.end() - c.keptAfter, whole.end());
    expected.insert(expected.end(), next.begin(), next.end());
    EXPECT_EQ(ReadBytes(data), expected) << c.name;
    // Position 0 converted to a stream offset is the base of the cycle, which makes the base
    // visible here.
    data.SetFramePos(0, 0);
    int64_t payload = -1, frame = -1;
    data.GetFramePos(&payload, &frame);
    EXPECT_EQ(static_cast<uint64_t>(frame), c.baseAfter + 0) << c.name;
  }
}

// Consume(0) fails in two ways: -1 before any input, and 13 once a block was taken and then
// cleared.
TEST(LogicData, CallsWithoutInput) {
  CLogicData data;
  const uint8_t* remain = nullptr;
  uint32_t len = 0;
  EXPECT_EQ(data.Consume(0), -1);
  EXPECT_EQ(data.GetData(0, 0), nullptr);
  EXPECT_EQ(data.GetRemainData(&remain, &len), -1);
  EXPECT_EQ(data.Clear(), -1);
  EXPECT_EQ(data.InputData(nullptr, 5), 13);
  uint8_t byte = 7;
  ASSERT_EQ(data.InputData(&byte, 1), 0);
  ASSERT_EQ(data.Clear(), 0);
  EXPECT_EQ(data.Consume(0), 13);  // cleared: no block
  EXPECT_EQ(data.GetRemainData(nullptr, &len), 6);
}

// A refused input changes neither the 40-byte view nor the earlier mark at 10. GetByte(0) still
// shows the old start, and the remain data is still 40 - 10 = 30 bytes.
TEST(LogicData, NullInputLeavesTheCycleUncommitted) {
  CLogicData data;
  std::vector<uint8_t> block = Pattern(40);
  ASSERT_EQ(data.InputData(block.data(), 40), 0);
  ASSERT_EQ(data.Consume(10), 0);
  EXPECT_EQ(data.InputData(nullptr, 3), 13);
  EXPECT_EQ(data.GetSize(), 40u);
  EXPECT_EQ(data.GetByte(0), block[0]);
  const uint8_t* remain = nullptr;
  uint32_t len = 0;
  ASSERT_EQ(data.GetRemainData(&remain, &len), 0);
  ASSERT_EQ(len, 30u);
  EXPECT_EQ(std::memcmp(remain, block.data() + 10, 30), 0);
}

// Without a Consume between the inputs, the second one drops all 64 earlier bytes instead of
// keeping them as a tail.
TEST(LogicData, CycleWithoutConsumeCarriesNothing) {
  CLogicData data;
  std::vector<uint8_t> first = Pattern(64);
  std::vector<uint8_t> second = Pattern(16, 64);
  ASSERT_EQ(data.InputData(first.data(), 64), 0);
  ASSERT_EQ(data.InputData(second.data(), 16), 0);
  EXPECT_EQ(ReadBytes(data), second);
}

// Both positions count from the start of the same cycle and do not add up: 10 then 60 means 60, so
// 4 of the 64 bytes carry over.
TEST(LogicData, SecondConsumeReplacesTheFirst) {
  CLogicData data;
  std::vector<uint8_t> first = Pattern(64);
  std::vector<uint8_t> second = Pattern(8, 64);
  ASSERT_EQ(data.InputData(first.data(), 64), 0);
  ASSERT_EQ(data.Consume(10), 0);
  ASSERT_EQ(data.Consume(60), 0);
  ASSERT_EQ(data.InputData(second.data(), 8), 0);
  std::vector<uint8_t> expected(first.begin() + 60, first.end());
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(ReadBytes(data), expected);
}

struct RangeCase {
  int32_t pos;
  int32_t len;
  bool held;
};

// The seam is at 300 and the size is 800. A range needs a start below the size, even with length
// 0: (10, 0) is held but (800, 0) is not. Range (700, 101) ends at 801, one byte too far.
TEST(LogicData, GetDataAcrossTheSeamIsContiguousAndChangesNothing) {
  std::vector<uint8_t> first = Pattern(1000);
  std::vector<uint8_t> block = Pattern(500, 1000);
  std::vector<uint8_t> whole(first.begin() + 700, first.end());
  whole.insert(whole.end(), block.begin(), block.end());  // 300 kept + 500
  const RangeCase cases[] = {{0, 300, true},   {290, 20, true}, {299, 2, true},  {0, 800, true}, {300, 500, true},
                             {799, 1, true},   {10, 0, true},   {800, 0, false}, {700, 101, false},
                             {-1, 2, false},   {5, -1, false},  {0, 801, false}};
  for (const RangeCase& c : cases) {
    // A fresh buffer per case, so bytes moved by one seam read cannot help the next one.
    CLogicData data;
    ASSERT_EQ(data.InputData(first.data(), 1000), 0);
    ASSERT_EQ(data.Consume(700), 0);
    ASSERT_EQ(data.InputData(block.data(), 500), 0);
    const uint8_t* p = data.GetData(c.pos, c.len);
    EXPECT_EQ(p != nullptr, c.held) << c.pos << "+" << c.len;
    if (p != nullptr && c.len > 0) {
      EXPECT_EQ(std::memcmp(p, whole.data() + c.pos, c.len), 0) << c.pos;
    }
    EXPECT_EQ(data.GetSize(), 800u);
    EXPECT_EQ(ReadBytes(data), whole);
    EXPECT_EQ(ReadSpans(data), whole);
    uint16_t value = 0;
    // The high byte is the last kept one and the low byte the first of the block, so this read
    // spans the seam even after GetData.
    ASSERT_TRUE(data.ReadU16BE(299, &value));
    EXPECT_EQ(value, whole[299] << 8 | whole[300]);
  }
}

// Ranges growing over the seam move the kept bytes more than once in one
// cycle; every pointer handed out before must still show its bytes.
TEST(LogicData, PointersStayValidAcrossGrowthsWithinACycle) {
  CLogicData data;
  std::vector<uint8_t> first = Pattern(5000);
  std::vector<uint8_t> block = Pattern(1 << 20, 5000);
  ASSERT_EQ(data.InputData(first.data(), 5000), 0);
  ASSERT_EQ(data.Consume(2000), 0);  // 3000 kept
  ASSERT_EQ(data.InputData(block.data(), 1 << 20), 0);
  std::vector<uint8_t> whole(first.begin() + 2000, first.end());
  whole.insert(whole.end(), block.begin(), block.end());
  std::vector<std::pair<const uint8_t*, int32_t>> handedOut;
  // With 3000 bytes kept, each range from 100 crosses the seam, the shortest ending at 3101. The
  // rising lengths ask for more contiguous room each time while the earlier pointers are still
  // held.
  for (int32_t len : {3001, 20000, 70000, 300000, 900000}) {
    const uint8_t* p = data.GetData(100, len);
    ASSERT_NE(p, nullptr) << len;
    handedOut.emplace_back(p, len);
  }
  for (auto& [p, len] : handedOut) EXPECT_EQ(std::memcmp(p, whole.data() + 100, len), 0) << len;
  // Consume must not disturb the pointers or the view either; both last until the next input.
  ASSERT_EQ(data.Consume(static_cast<int32_t>(data.GetSize()) - 50000), 0);
  for (auto& [p, len] : handedOut) EXPECT_EQ(std::memcmp(p, whole.data() + 100, len), 0) << len;
  EXPECT_EQ(ReadSpans(data), whole);
}

struct StreamCase {
  uint32_t chunk;  // 0: random sizes
  uint32_t keep;   // bytes the consumer keeps at most per cycle
};

// A consumer that keeps a tail of varying length each cycle: whatever the
// chunking, the logical sequence must always be the stream's bytes from the
// consumed position on, and the remain data the kept tail.
TEST(LogicData, TailCarriesOverAcrossCalls) {
  const StreamCase cases[] = {{1, 3}, {7, 20}, {188, 1000}, {1316, 102400}, {4096, 5}, {100000, 300000}, {0, 70000}};
  std::vector<uint8_t> stream = Pattern(3 << 20, 77);
  for (const StreamCase& c : cases) {
    CLogicData data;
    // Seeding from the case makes the random sizes repeat from run to run.
    std::mt19937 random(c.chunk * 7 + c.keep);
    uint64_t consumed = 0, fed = 0;
    int cycles = 0;
    // The cycle limit keeps one-byte chunks from taking about three million passes over the 3 MiB
    // stream.
    while (fed < stream.size() && cycles < 4000) {
      uint32_t chunk = c.chunk != 0 ? c.chunk : 1 + random() % 200000;
      chunk = static_cast<uint32_t>(std::min<uint64_t>(chunk, stream.size() - fed));
      ASSERT_EQ(data.InputData(stream.data() + fed, chunk), 0);
      fed += chunk;
      ++cycles;
      // Bytes fed minus bytes consumed is the logical size, with position 0 at stream offset
      // consumed.
      ASSERT_EQ(data.GetSize(), fed - consumed);
      uint32_t len = 0;
      const uint8_t* run = data.GetSpan(0, &len);
      ASSERT_NE(run, nullptr);
      ASSERT_EQ(std::memcmp(run, stream.data() + consumed, len), 0) << c.chunk << " cycle " << cycles;
      uint32_t size = data.GetSize();
      // The tail is capped at the bytes held. Where keep exceeds the chunk size, as with 300000
      // and 100000, a tail can span several earlier inputs.
      uint32_t keep = std::min<uint32_t>(size, random() % (c.keep + 1));
      int32_t at = static_cast<int32_t>(size - keep);
      // The range starts halfway through the part about to be consumed and runs to the end: size
      // 1316 with 300 kept gives at = 1016, so it covers 808 bytes from 508.
      if (size > 8 && random() % 3 == 0) {  // a frame read across the seam
        const uint8_t* frame = data.GetData(at / 2, static_cast<int32_t>(size - at / 2));
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(std::memcmp(frame, stream.data() + consumed + at / 2, size - at / 2), 0);
      }
      ASSERT_EQ(data.Consume(at), 0);
      const uint8_t* remain = nullptr;
      uint32_t remainLen = 0;
      ASSERT_EQ(data.GetRemainData(&remain, &remainLen), 0);
      ASSERT_EQ(remainLen, keep);
      if (keep > 0) {
        ASSERT_EQ(std::memcmp(remain, stream.data() + consumed + at, keep), 0);
      }
      // Advanced only after the remain check, which still needs the offset of the current cycle.
      consumed += static_cast<uint32_t>(at);
    }
    std::vector<uint8_t> tail(stream.begin() + static_cast<std::ptrdiff_t>(consumed), stream.begin() + static_cast<std::ptrdiff_t>(fed));
    uint8_t end = 0;
    // A zero-length input starts a new cycle holding just the kept tail. The pointer must be
    // non-null, as a null block is refused with 13.
    ASSERT_EQ(data.InputData(&end, 0), 0);
    EXPECT_EQ(ReadSpans(data), tail) << c.chunk;
  }
}

// The first accepted input picks byte or packet mode for the object. Input of the other kind then
// gives -1, as do the readers belonging to the other mode, except GetData, which returns null.
TEST(LogicData, ModeIsFixedByTheFirstInput) {
  CLogicData bytes;
  uint8_t byte = 1;
  ASSERT_EQ(bytes.InputData(&byte, 1), 0);
  EXPECT_EQ(bytes.IsPacketMode(), 0u);
  CPacket packet(4);
  packet.putBuffer("abcd", 4);
  EXPECT_EQ(bytes.InputPacket(packet), -1);
  CPacket out;
  PacketQueue views;
  EXPECT_EQ(bytes.GetPackets(0, 1, views), -1);

  CLogicData packets;
  ASSERT_EQ(packets.InputPacket(packet), 0);
  EXPECT_EQ(packets.IsPacketMode(), 1u);
  EXPECT_EQ(packets.InputData(&byte, 1), -1);
  EXPECT_EQ(packets.GetData(0, 1), nullptr);
  const uint8_t* remain = nullptr;
  uint32_t len = 0;
  EXPECT_EQ(packets.GetRemainData(&remain, &len), -1);
}

// The caller must keep from + n within bytes, as nothing here checks it.
CPacket Packet(const std::vector<uint8_t>& bytes, size_t from, size_t n) {
  CPacket packet(static_cast<uint32_t>(n));
  packet.putBuffer(bytes.data() + from, static_cast<uint32_t>(n));
  return packet;
}

// Packets of sizes 1..40 over one stream; positions found by binary search
// must match the stream everywhere, also after consuming into a packet.
TEST(PacketMode, BytesSpansAndConsume) {
  std::vector<uint8_t> stream = Pattern(20000, 3);
  CLogicData data;
  EXPECT_EQ(data.InputPacket(CPacket()), 0);  // invalid: ignored
  size_t fed = 0;
  // Sizes run from 1 to 40 and start over, so packet starts are unevenly spaced; the last packet
  // is cut to the bytes left.
  for (uint32_t n = 1; fed < stream.size(); n = n % 40 + 1) {
    size_t take = std::min<size_t>(n, stream.size() - fed);
    ASSERT_EQ(data.InputPacket(Packet(stream, fed, take)), 0);
    fed += take;
  }
  ASSERT_EQ(data.GetSize(), stream.size());
  // The order jumps back as well as forward, so a lookup cannot pass by only moving on from the
  // previous position.
  const uint32_t positions[] = {0, 1, 2, 3, 5, 999, 12345, 19999, 0, 19999, 7};
  for (uint32_t pos : positions) EXPECT_EQ(data.GetByte(static_cast<int32_t>(pos)), stream[pos]) << pos;
  EXPECT_EQ(data.GetByte(20000), 0);

  // 1 + 2 = 3 bytes in the first two packets: position 2 is inside the second.
  ASSERT_EQ(data.Consume(2), 0);
  // The size drops without waiting for another input. The one-byte first packet is gone, and the
  // first span is the single byte left of the second.
  EXPECT_EQ(data.GetSize(), stream.size() - 2);
  uint32_t len = 0;
  const uint8_t* run = data.GetSpan(0, &len);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(len, 1u);
  EXPECT_EQ(run[0], stream[2]);
  std::vector<uint8_t> rest(stream.begin() + 2, stream.end());
  EXPECT_EQ(ReadSpans(data), rest);
  EXPECT_EQ(ReadBytes(data), rest);

  // Consuming exactly the size is allowed and leaves an empty buffer, where 0 is still a legal
  // position but 1 gives 6.
  ASSERT_EQ(data.Consume(static_cast<int32_t>(data.GetSize())), 0);
  EXPECT_EQ(data.GetSize(), 0u);
  EXPECT_EQ(data.Consume(0), 0);
  EXPECT_EQ(data.Consume(1), 6);
}

TEST(PacketMode, CopiesAndViewsOfARange) {
  std::vector<uint8_t> stream = Pattern(300, 9);
  PacketQueue views;
  CPacket copy;
  {
    CLogicData data;
    for (size_t at = 0; at < 300; at += 100) ASSERT_EQ(data.InputPacket(Packet(stream, at, 100)), 0);
    ASSERT_EQ(data.Consume(50), 0);  // 250 left, first packet starts at stream byte 50
    ASSERT_EQ(data.GetPacket(30, 150, copy), 0);
    ASSERT_EQ(data.GetPackets(30, 150, views), 0);
    // 200 + 51 passes the 250 bytes left by one. Neither this refused call nor the empty range at
    // 249 changes the pieces already in views.
    EXPECT_EQ(data.GetPackets(200, 51, views), -1);
    ASSERT_EQ(data.GetPackets(249, 0, views), 0);
    data.Clear();
  }
  // The buffer and its packets are gone; the views keep their memory.
  ASSERT_EQ(copy.size(), 150u);
  EXPECT_EQ(std::memcmp(copy.getBuffer(), stream.data() + 80, 150), 0);
  // Position 30 is stream byte 80, so 150 bytes run to 230: 20 up to the packet end at 100, the
  // whole second packet, then 30 of the third.
  const uint32_t sizes[] = {20, 100, 30};  // pieces of the three packets
  ASSERT_EQ(views.size(), 3u);
  size_t at = 80;
  for (size_t i = 0; i < views.size(); ++i) {
    EXPECT_EQ(views[i].size(), sizes[i]);
    EXPECT_EQ(std::memcmp(views[i].getBuffer(), stream.data() + at, views[i].size()), 0);
    at += views[i].size();
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
