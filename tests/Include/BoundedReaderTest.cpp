/*
 * Checks two readers of byte input against known bytes: CBoundedReader, which walks one contiguous
 * buffer, and CSeamReader, which reads by position from input held in pieces. A table lists each
 * integer width with its value and the calls that read it, and tests of both readers go through
 * that table. The contiguous reader is tested first, because its results then serve as the
 * reference for reads across a seam. A read that does not fit returns 0, leaves the position alone
 * and marks the CBoundedReader as failed for good. The seam reader instead fills in zeros for
 * bytes past the end.
 */
#include "BoundedReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace Quenor::Zolmar {
namespace {

using Quenor::Memory::CPacket;

// The bytes are all different, so a wrong byte order shows in the value, and there is one more
// than the widest read needs.
const uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

// The three calls are wrapped in std::function and widened to uint64_t, so that reads of different
// return types fit one table and one loop. The peek takes an offset from the current position, the
// seam read a position in the input.
struct WidthCase {
  const char* name;
  uint32_t width;
  uint64_t value;  // of kBytes from its first byte
  std::function<uint64_t(CBoundedReader&)> read;
  std::function<uint64_t(const CBoundedReader&, uint32_t)> peek;
  std::function<uint64_t(CSeamReader&, uint32_t)> seam;
};

const WidthCase kWidths[] = {
    {"U8", 1, 0x01, [](CBoundedReader& r) { return r.U8(); },
     [](const CBoundedReader& r, uint32_t o) { return r.PeekU8(o); }, [](CSeamReader& s, uint32_t p) { return s.At(p); }},
    {"BE16", 2, 0x0102, [](CBoundedReader& r) { return r.BE16(); },
     [](const CBoundedReader& r, uint32_t o) { return r.PeekBE16(o); },
     [](CSeamReader& s, uint32_t p) { return s.BE16(p); }},
    {"BE24", 3, 0x010203, [](CBoundedReader& r) { return r.BE24(); },
     [](const CBoundedReader& r, uint32_t o) { return r.PeekBE24(o); },
     [](CSeamReader& s, uint32_t p) { return s.BE24(p); }},
    {"BE32", 4, 0x01020304, [](CBoundedReader& r) { return r.BE32(); },
     [](const CBoundedReader& r, uint32_t o) { return r.PeekBE32(o); },
     [](CSeamReader& s, uint32_t p) { return s.BE32(p); }},
    {"BE64", 8, 0x0102030405060708, [](CBoundedReader& r) { return r.BE64(); },
     [](const CBoundedReader& r, uint32_t o) { return r.PeekBE64(o); },
     [](CSeamReader& s, uint32_t p) { return s.BE64(p); }},
    {"LE16", 2, 0x0201, [](CBoundedReader& r) { return r.LE16(); },
     [](const CBoundedReader& r, uint32_t o) { return r.PeekLE16(o); },
     [](CSeamReader& s, uint32_t p) { return s.LE16(p); }},
    {"LE24", 3, 0x030201, [](CBoundedReader& r) { return r.LE24(); },
     [](const CBoundedReader& r, uint32_t o) { return r.PeekLE24(o); },
     [](CSeamReader& s, uint32_t p) { return s.LE24(p); }},
    {"LE32", 4, 0x04030201, [](CBoundedReader& r) { return r.LE32(); },
     [](const CBoundedReader& r, uint32_t o) { return r.PeekLE32(o); },
     [](CSeamReader& s, uint32_t p) { return s.LE32(p); }},
    {"LE64", 8, 0x0807060504030201, [](CBoundedReader& r) { return r.LE64(); },
     [](const CBoundedReader& r, uint32_t o) { return r.PeekLE64(o); },
     [](CSeamReader& s, uint32_t p) { return s.LE64(p); }},
};

// Every width reads its value when exactly its bytes are there, and on one
// byte fewer reads 0, stays put and leaves the reader failed, also for the
// reads that fit after it.
TEST(BoundedReader, EachWidthReadsExactlyItsBytesAndFailsOneShort) {
  for (const WidthCase& c : kWidths) {
    SCOPED_TRACE(c.name);
    CBoundedReader exact(kBytes, c.width);
    EXPECT_EQ(c.peek(exact, 0), c.value);
    EXPECT_EQ(c.read(exact), c.value);
    EXPECT_EQ(exact.Position(), c.width);
    EXPECT_TRUE(exact.Ok());

    // One byte fewer than the width. For U8 this is an empty reader on a valid pointer.
    CBoundedReader shortOne(kBytes, c.width - 1);
    EXPECT_EQ(c.peek(shortOne, 0), 0u);
    EXPECT_TRUE(shortOne.Ok()) << "a peek never fails the reader";
    EXPECT_EQ(c.read(shortOne), 0u);
    EXPECT_EQ(shortOne.Position(), 0u);
    EXPECT_FALSE(shortOne.Ok());
    // With width 1 there is no byte left to read, so the check that a smaller read still works
    // starts at width 2.
    if (c.width > 1) {
      EXPECT_EQ(shortOne.U8(), 0x01) << "a read that fits still reads";
      EXPECT_FALSE(shortOne.Ok()) << "the failure is not forgotten";
    }
  }
}

TEST(BoundedReader, PeeksAtAnOffsetUpToTheEnd) {
  CBoundedReader r(kBytes, sizeof(kBytes));
  ASSERT_TRUE(r.Skip(1));
  // After the skip, offset 4 means bytes 5 to 8, which are the last four; offset 5 would need one
  // byte more than there is.
  EXPECT_EQ(r.PeekBE32(4), 0x06070809u);
  EXPECT_EQ(r.PeekBE32(5), 0u);
  // Position 1 plus this offset wraps to 0 in 32 bits, so a check on the plain sum would return
  // the first byte, 0x01, instead of 0.
  EXPECT_EQ(r.PeekU8(0xFFFFFFFF), 0u);
  EXPECT_EQ(r.Position(), 1u);
  EXPECT_TRUE(r.Ok());
}

TEST(BoundedReader, ReadIntoLeavesTheTargetAloneWhenShort) {
  // Five bytes: the first read takes four, and the single byte left is too little for the 32-bit,
  // 16-bit and two-byte reads that follow.
  CBoundedReader r(kBytes, 5);
  uint32_t u32 = 0;
  uint16_t u16 = 0;
  ASSERT_TRUE(r.ReadLE32(&u32));
  EXPECT_EQ(u32, 0x04030201u);
  EXPECT_FALSE(r.ReadBE32(&u32));
  EXPECT_EQ(u32, 0x04030201u);
  EXPECT_FALSE(r.ReadLE16(&u16));
  EXPECT_EQ(u16, 0u);
  uint8_t out[4] = {};
  EXPECT_FALSE(r.ReadBytes(out, 2));
  EXPECT_EQ(out[0], 0);
  // One byte still fits after the refused reads, which shows that they did not move the position.
  EXPECT_TRUE(r.ReadBytes(out, 1));
  EXPECT_EQ(out[0], 0x05);
  EXPECT_TRUE(r.ReadBytes(out, 0));
  EXPECT_EQ(r.Remaining(), 0u);
  // The last reads succeeded, yet the reader stays failed. A caller can therefore do a run of
  // reads and check Ok once at the end.
  EXPECT_FALSE(r.Ok());
}

// Lengths come from input: anything up to 64 bits must be refused without
// wrapping the position.
TEST(BoundedReader, HugeLengthsAreRefused) {
  // 10 is the first position beyond the nine bytes. 0x100000001 would become 1 if cut to 32 bits,
  // and the largest value added to position 1 would wrap to 0; both would then seem to fit.
  const uint64_t lengths[] = {10, 0xFFFFFFFFull, 0x100000000ull + 1, ~0ull};
  for (uint64_t n : lengths) {
    SCOPED_TRACE(n);
    CBoundedReader r(kBytes, sizeof(kBytes));
    ASSERT_TRUE(r.Skip(1));
    EXPECT_FALSE(r.Skip(n));
    EXPECT_EQ(r.Take(n), nullptr);
    EXPECT_FALSE(r.Sub(n).Ok());
    EXPECT_FALSE(r.TakeSub(n).Ok());
    EXPECT_FALSE(r.Seek(n));
    EXPECT_EQ(r.Position(), 1u);
    EXPECT_FALSE(r.Ok());
  }
}

TEST(BoundedReader, SubReadersSeeOnlyTheirBytes) {
  CBoundedReader r(kBytes, sizeof(kBytes));
  ASSERT_TRUE(r.Skip(2));
  // Sub looks ahead without moving the parent, while TakeSub also moves the parent past the bytes,
  // from 2 to 5.
  CBoundedReader peeked = r.Sub(3);
  EXPECT_EQ(r.Position(), 2u);
  CBoundedReader sub = r.TakeSub(3);
  EXPECT_EQ(r.Position(), 5u);
  for (CBoundedReader* s : {&peeked, &sub}) {
    EXPECT_EQ(s->Size(), 3u);
    // The refused read leaves the sub-reader at its start, so the three-byte read after it still
    // returns 0x030405.
    EXPECT_EQ(s->BE32(), 0u) << "the parent's fourth byte is not the sub-reader's";
    EXPECT_EQ(s->BE24(), 0x030405u);
    EXPECT_EQ(s->U8(), 0u);
    EXPECT_FALSE(s->Ok());
  }
  EXPECT_TRUE(r.Ok()) << "a sub-reader's failure is its own";
  EXPECT_EQ(r.U8(), 0x06);
  CBoundedReader empty = r.TakeSub(0);
  EXPECT_TRUE(empty.Ok());
  EXPECT_EQ(empty.Remaining(), 0u);
  // Position 6 leaves three bytes, so four are refused. This time the parent itself fails, as the
  // request was made to it.
  EXPECT_FALSE(r.TakeSub(4).Ok());
  EXPECT_EQ(r.Position(), 6u);
  EXPECT_FALSE(r.Ok());
}

TEST(BoundedReader, SeeksAndTakesInPlace) {
  CBoundedReader r(kBytes, sizeof(kBytes));
  // The end is a valid position to seek to; it is one past the last byte.
  EXPECT_TRUE(r.Seek(9));
  EXPECT_EQ(r.Remaining(), 0u);
  // Take returns null for a refusal, so an empty take has to return something else, even at the
  // end.
  EXPECT_NE(r.Take(0), nullptr) << "nothing is always there";
  EXPECT_TRUE(r.Seek(4));
  EXPECT_EQ(r.Take(2), kBytes + 4);
  // The clamped seek stops at the end and does not fail the reader, unlike Seek with such a
  // position. It can also move backwards, as the next call shows.
  r.SeekClamped(1000);
  EXPECT_EQ(r.Position(), 9u);
  r.SeekClamped(3);
  EXPECT_EQ(r.Current(), kBytes + 3);
  r.SkipToEnd();
  EXPECT_EQ(r.Remaining(), 0u);
  EXPECT_TRUE(r.Ok());

  // A null pointer makes the size 0 whatever length is given, so later reads are refused and the
  // pointer is not read.
  CBoundedReader none(nullptr, 100);
  EXPECT_EQ(none.Size(), 0u);
  EXPECT_TRUE(none.Skip(0));
  EXPECT_EQ(none.U8(), 0u);
  EXPECT_FALSE(none.Ok());
  EXPECT_FALSE(CBoundedReader::Broken().Ok());
}

// Adding 37 per step gives 11, 48, 85 and so on. As 37 is odd, the values repeat only after 256
// bytes, so within one pattern a read from a wrong position is noticed.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  return bytes;
}

// Every width at every position of an input whose bytes lie in pieces reads
// what a contiguous reader of the same bytes reads, and 0 for bytes past the
// end.
void ExpectSeamReadsMatch(CLogicData& input, const std::vector<uint8_t>& stream) {
  ASSERT_EQ(input.GetSize(), stream.size());
  std::vector<uint8_t> padded = stream;
  // The furthest read starts one past the end and is 8 bytes wide, so it needs 9 zeros behind the
  // stream; 10 cover it.
  padded.resize(stream.size() + 10, 0);
  CSeamReader seam(&input);
  for (const WidthCase& c : kWidths) {
    SCOPED_TRACE(c.name);
    for (uint32_t pos = 0; pos < stream.size() + 2; ++pos) {
      CBoundedReader flat(padded.data() + pos, c.width);
      ASSERT_EQ(c.seam(seam, pos), c.read(flat)) << pos;
    }
    // Goes back over the same positions with the same seam reader, so its results must not depend
    // on reading forward. The test pos-- > 0 lets the unsigned counter reach 0 and stop there.
    for (uint32_t pos = static_cast<uint32_t>(stream.size()); pos-- > 0;) {
      CBoundedReader flat(padded.data() + pos, c.width);
      ASSERT_EQ(c.seam(seam, pos), c.read(flat)) << "backwards " << pos;
    }
  }
  for (uint32_t pos = 0; pos <= stream.size(); ++pos) {
    for (uint32_t len : {0u, 1u, 5u, 17u}) {
      // Room for the longest length tried, 17.
      uint8_t scratch[17] = {};
      CBoundedReader window = seam.Window(pos, len, scratch);
      // A window is all or nothing: a range that reaches past the end is refused and not filled
      // with zeros as the integer reads are.
      if (pos + len > stream.size()) {
        EXPECT_FALSE(window.Ok()) << pos << "+" << len;
        continue;
      }
      ASSERT_TRUE(window.Ok());
      ASSERT_EQ(window.Size(), len);
      EXPECT_EQ(std::vector<uint8_t>(window.Data(), window.Data() + len),
                std::vector<uint8_t>(stream.begin() + pos, stream.begin() + pos + len))
          << pos << "+" << len;
      uint8_t copy[17] = {};
      EXPECT_EQ(seam.Copy(pos, len, copy), len);
    }
  }
}

TEST(SeamReader, ReadsAcrossTheKeptTailAndTheBlock) {
  const std::vector<uint8_t> first = Pattern(40);
  const std::vector<uint8_t> second = Pattern(30);
  // The number of bytes of the first block still unread when the second arrives: none, fewer than
  // most reads need, or the whole block.
  for (int32_t kept : {0, 1, 3, 7, 40}) {
    SCOPED_TRACE(kept);
    CLogicData input;
    ASSERT_EQ(input.InputData(first.data(), 40), 0);
    ASSERT_EQ(input.Consume(40 - kept), 0);
    ASSERT_EQ(input.InputData(second.data(), 30), 0);
    uint32_t run = 0;
    ASSERT_NE(input.GetSpan(0, &run), nullptr);
    if (kept != 0) {
      // Makes sure that the input really lies in two pieces. If it were joined into one, the
      // comparison below would pass without testing a seam.
      ASSERT_EQ(run, static_cast<uint32_t>(kept)) << "the kept bytes end at a seam";
    }
    std::vector<uint8_t> stream(first.end() - kept, first.end());
    stream.insert(stream.end(), second.begin(), second.end());
    ExpectSeamReadsMatch(input, stream);
  }
}

TEST(SeamReader, ReadsAcrossManyPackets) {
  const std::vector<uint8_t> stream = Pattern(60);
  CLogicData input;
  size_t fed = 0;
  // The packet sizes go 1, 2, 3, 4, 5 and start again. An 8-byte read is longer than any packet,
  // so it spans at least two.
  for (uint32_t n = 1; fed < stream.size(); n = n % 5 + 1) {
    const size_t take = std::min<size_t>(n, stream.size() - fed);
    // The packet ends its life with each round, while the input is read after the loop, so the
    // input must not depend on this object.
    CPacket packet(static_cast<uint32_t>(take));
    packet.putBuffer(stream.data() + fed, static_cast<uint32_t>(take));
    ASSERT_EQ(input.InputPacket(packet), 0);
    fed += take;
  }
  ExpectSeamReadsMatch(input, stream);
}

TEST(SeamReader, HoldsNothingWithoutInput) {
  CSeamReader none;
  uint8_t scratch[4];
  EXPECT_EQ(none.Size(), 0u);
  EXPECT_EQ(none.BE32(0), 0u);
  EXPECT_EQ(none.Copy(0, 4, scratch), 0u);
  EXPECT_FALSE(none.Window(0, 4, scratch).Ok());
  // An empty window is valid even without input, just as an empty Take is.
  EXPECT_TRUE(none.Window(0, 0, scratch).Ok());
}

}  // namespace
}  // namespace Quenor::Zolmar
