/*
 * Checks the static helpers of CPESParser against packets built byte by byte: stream id classes,
 * packet length, time stamps, start code search, payload extraction and header summary. Pes writes
 * any length field it is told to, while ExactPes works out the true one, so a test chooses between
 * a lying packet and an honest one. The tables mostly pair such a packet with the expected return
 * value, outputs and, where it matters, whether something was logged. Several cases pass a length
 * smaller than the packet, to show what happens when the rest has not arrived.
 */
#include "StreamAnalzyer/MPEG-2/PESParser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ESParse/H26xTestUtil.h"

namespace Quenor::Zolmar {
namespace {

using Bytes = std::vector<uint8_t>;

// A PES packet: stream id, PES_packet_length as given, the flags bytes, the
// header data bytes and the payload.
Bytes Pes(uint8_t id, uint32_t packetLength, uint8_t flags7, const Bytes& headerData, const Bytes& payload,
          uint8_t flags6 = 0x80) {
  // Sized up front: growing the nine-byte vector trips a false array-bounds
  // warning of g++ 12 in optimised builds.
  Bytes p;
  p.reserve(9 + headerData.size() + payload.size());
  // The length field is written high byte first and is not checked against the real size, which
  // lets a case claim too much, too little or 0. The last byte counts the header data in 8 bits,
  // so headerData must stay within 255 bytes.
  p = {0, 0, 1, id, static_cast<uint8_t>(packetLength >> 8), static_cast<uint8_t>(packetLength), flags6,
       flags7, static_cast<uint8_t>(headerData.size())};
  p.insert(p.end(), headerData.begin(), headerData.end());
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// The five PTS bytes of a 33-bit time stamp, with every marker bit set.
Bytes PtsBytes(uint64_t pts, uint8_t prefix = 0x20) {
  // The 33 bits are split 3, 15 and 15, each group closed by a marker bit. For 90000 (0x15F90) and
  // prefix 0x20 the bytes are 21 00 05 BF 21.
  return {static_cast<uint8_t>(prefix | ((pts >> 29) & 0x0E) | 1), static_cast<uint8_t>(pts >> 22),
          static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1), static_cast<uint8_t>(pts >> 7),
          static_cast<uint8_t>((pts << 1) | 1)};
}

// A PES that states its own length exactly.
Bytes ExactPes(uint8_t flags7, const Bytes& headerData, const Bytes& payload) {
  // The length field counts what follows its own two bytes: two flags bytes, the header length
  // byte, the header data and the payload. Five stamp bytes and 20 of payload give 28, and the
  // packet is 34 bytes long.
  return Pes(0xE0, static_cast<uint32_t>(3 + headerData.size() + payload.size()), flags7, headerData, payload);
}

TEST(PESParser, StreamIdClasses) {
  struct Case {
    int32_t code;
    bool audio, video, ps, private1;
  };
  // The audio and video ranges are tried at their first and last id, and 0x1BB and 0x200 lie just
  // outside the accepted codes.
  const Case cases[] = {
      {0x1BB, false, false, false, false}, {0x1BC, false, false, true, false}, {0x1BD, false, false, true, true},
      {0x1C0, true, false, true, false},   {0x1DF, true, false, true, false},  {0x1E0, false, true, true, false},
      {0x1EF, false, true, true, false},   {0x1F0, false, false, true, false}, {0x1FF, false, false, true, false},
      {0x200, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(CPESParser::IsAudioStreamId(c.code), c.audio);
    EXPECT_EQ(CPESParser::IsVideoStreamId(c.code), c.video);
    EXPECT_EQ(CPESParser::IsPSStartCode(c.code), c.ps);
    EXPECT_EQ(CPESParser::IsPrivateStream1(c.code), c.private1);
  }
}

TEST(PESParser, PesLengthNeedsTheWholePacket) {
  const Bytes pes = ExactPes(0, {}, Bytes(10, 0xAA));  // 6 + 3 + 10 bytes
  EXPECT_EQ(CPESParser::GetPESLength(pes.data(), static_cast<int32_t>(pes.size())), 19);
  // One byte short of the stated 19 gives 4, the same answer as for a null pointer or for 5 bytes,
  // which end inside the length field.
  EXPECT_EQ(CPESParser::GetPESLength(pes.data(), 18), 4);
  EXPECT_EQ(CPESParser::GetPESLength(pes.data(), 5), 4);
  EXPECT_EQ(CPESParser::GetPESLength(nullptr, 100), 4);
}

TEST(PESParser, PtsIsReadOnlyFromACompleteStamp) {
  // All three groups of the stamp are non-zero (5, 2 and 0x2345), and bit 32 shows that GetPTS
  // keeps more than 32 bits.
  const uint64_t big = (1ull << 32) | (1ull << 30) | 0x12345;
  struct Case {
    const char* name;
    Bytes pes;
    uint32_t len;  // 0: all of it
    bool ok;
    uint64_t pts;
    bool logs;
  };
  // Only flags 2 and 3 in the top two bits of the flags byte announce a PTS. Without one the call
  // fails silently; a stamp that is announced but incomplete fails with a log line. With 12 bytes,
  // only three of the five stamp bytes are there.
  const Case cases[] = {
      {"flags 2", ExactPes(0x80, PtsBytes(big), {1}), 0, true, big, false},
      {"flags 3", ExactPes(0xC0, [&] { Bytes h = PtsBytes(90000, 0x30); Bytes d = PtsBytes(1, 0x10); h.insert(h.end(), d.begin(), d.end()); return h; }(), {1}), 0, true, 90000, false},
      {"flags 1", ExactPes(0x40, PtsBytes(5), {1}), 0, false, 0, false},
      {"no flags", ExactPes(0x00, PtsBytes(5), {1}), 0, false, 0, false},
      {"header shorter than a stamp", ExactPes(0x80, {1, 2, 3}, {1}), 0, false, 0, true},
      {"stamp cut off", ExactPes(0x80, PtsBytes(5), {}), 12, false, 0, true},
      {"fewer than 9 bytes", ExactPes(0x80, PtsBytes(5), {}), 8, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t pts = 0;
    bool ok = false;
    const uint32_t len = c.len != 0 ? c.len : static_cast<uint32_t>(c.pes.size());
    const std::string log = ZolmarTest::H26x::CaptureLog([&] { ok = CPESParser::GetPTS(c.pes.data(), len, &pts); });
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(pts, c.pts);
    }
    EXPECT_EQ(!log.empty(), c.logs) << log;
  }
}

TEST(PESParser, NextStartCodeIsAPsCode) {
  // Prefixes stand at 1, 5 and 9. The last has no code byte behind it, so a search from 6 finds
  // nothing and returns the length, 12.
  const Bytes buf = {0xFF, 0, 0, 1, 0xB9, 0, 0, 1, 0xC0, 0, 0, 1};
  EXPECT_EQ(CPESParser::FindNextStartCode(buf.data(), 12, 0), 5u);  // 00 00 01 B9 is not one
  EXPECT_EQ(CPESParser::FindNextStartCode(buf.data(), 12, 5), 5u);
  EXPECT_EQ(CPESParser::FindNextStartCode(buf.data(), 12, 6), 12u);
  EXPECT_EQ(CPESParser::FindNextStartCode(buf.data(), 8, 5), 8u);  // its code byte lies beyond len
  EXPECT_EQ(CPESParser::FindNextStartCode(buf.data(), 12, 12), 12u);
  // A start beyond the end also returns the length, not the start position.
  EXPECT_EQ(CPESParser::FindNextStartCode(buf.data(), 12, 40), 12u);
}

TEST(PESParser, PayloadCases) {
  const Bytes body(20, 0x55);
  // The real packet is 29 bytes, so the search must stop at the next PES there. In farNext the
  // next PES stands at 309, which the limited search does not reach: it takes all 320 bytes, the
  // full search only 309.
  Bytes overlong = Pes(0xE0, 500, 0, {}, body);  // claims 506 bytes, a PES follows
  const Bytes next = ExactPes(0, {}, {1, 2});
  overlong.insert(overlong.end(), next.begin(), next.end());
  Bytes farNext = Pes(0xE0, 500, 0, {}, Bytes(300, 0x55));
  farNext.insert(farNext.end(), next.begin(), next.end());
  struct Case {
    const char* name;
    Bytes pes;
    bool limited;
    int32_t result;
    uint32_t header;
    uint32_t length;
    uint8_t marker, priority, truncated;
    const char* log;  // part of the line logged, or ""
  };
  // The result is the offset where the packet ends: 9 + 5 + 20 = 34 for the first case. The marker
  // is the header byte after the stamps, with bits 0x7C dropped, so 0xFE comes out as 0x82; stamps
  // alone or flags 1 give 0.
  const Case cases[] = {
      {"exact", ExactPes(0x80, PtsBytes(7), body), false, 34, 14, 20, 0, 0, 0, ""},
      {"priority", Pes(0xE0, 23, 0, {}, body, 0x88), false, 29, 9, 20, 0, 1, 0, ""},
      {"unbounded", Pes(0xE0, 0, 0x80, PtsBytes(7), body), false, 34, 14, 20, 0, 0, 1, "Get PayLoad from PES fail"},
      {"claims more, next PES inside", overlong, false, 29, 9, 20, 0, 0, 1, "is above than THE input buffer len"},
      {"claims more, limited search finds nothing", farNext, true, static_cast<int32_t>(farNext.size()), 9,
       static_cast<uint32_t>(farNext.size() - 9), 0, 0, 1, "is above than THE input buffer len"},
      {"claims more, full search", farNext, false, 309, 9, 300, 0, 0, 1, "is above than THE input buffer len"},
      {"marker after stuffing", ExactPes(0x00, {0x83}, body), false, 30, 10, 20, 0x83, 0, 0, ""},
      {"marker after PTS", ExactPes(0x80, [] { Bytes h = PtsBytes(1); h.push_back(0xFE); return h; }(), body), false,
       35, 15, 20, 0x82, 0, 0, ""},
      {"PTS only: no marker", ExactPes(0x80, PtsBytes(1), body), false, 34, 14, 20, 0, 0, 0, ""},
      {"PTS and DTS only: no marker", ExactPes(0xC0, Bytes(10, 0x31), body), false, 39, 19, 20, 0, 0, 0, ""},
      {"flags 1: no marker", ExactPes(0x40, {0x83}, body), false, 30, 10, 20, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PESPayload out{};
    uint32_t header = 0;
    int32_t result = 0;
    const std::string log = ZolmarTest::H26x::CaptureLog([&] {
      result = CPESParser::GetPayloadWithParse(c.pes.data(), static_cast<uint32_t>(c.pes.size()), &out, &header,
                                               c.limited);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(header, c.header);
    // The payload is a pointer into the input, not a copy, so it is valid only as long as the
    // packet's bytes are.
    EXPECT_EQ(out.data, c.pes.data() + c.header);
    EXPECT_EQ(out.length, c.length);
    EXPECT_EQ(out.privateMarker, c.marker);
    EXPECT_EQ(out.priority, c.priority);
    EXPECT_EQ(out.truncated, c.truncated);
    if (*c.log != 0) {
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    } else {
      EXPECT_TRUE(log.empty()) << log;
    }
  }
}

TEST(PESParser, PayloadRefusesAHeaderThatIsNotAllThere) {
  const Bytes pes = ExactPes(0x80, PtsBytes(1), {});  // header of 14 bytes and nothing after it
  struct Case {
    const uint8_t* data;
    uint32_t len;
    uint8_t truncated;
  };
  // A complete 14-byte header with no payload is refused like a cut one, both marked truncated.
  // Below the nine fixed bytes, or on null, the mark stays 0.
  const Case cases[] = {{pes.data(), 14, 1}, {pes.data(), 12, 1}, {pes.data(), 8, 0}, {nullptr, 100, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    PESPayload out{};
    uint32_t header = 77;
    EXPECT_EQ(CPESParser::GetPayloadWithParse(c.data, c.len, &out, &header, false), 4);
    EXPECT_EQ(out.truncated, c.truncated);
    EXPECT_EQ(out.data, nullptr);
    // The 77 set beforehand must survive: a refusal leaves the header length unwritten.
    EXPECT_EQ(header, 77u);
  }
}

TEST(PESParser, HeaderSummary) {
  const uint64_t bit30 = 1ull << 30;
  struct Case {
    const char* name;
    Bytes pes;
    uint32_t len;  // 0: all of it
    uint32_t result, total, payload, header, pts;
  };
  // A length of 4 gives a total of 10 against a header of 17, and the payload is 0 rather than a
  // wrapped-around difference. A missing stamp is no error here: the result is 0 with a PTS of 0.
  // A complete packet of 11 bytes is refused, while 12 bytes are enough.
  const Case cases[] = {
      {"bounded with PTS", ExactPes(0x80, PtsBytes(bit30 | 90000), Bytes(20, 1)), 0, 0, 34, 20, 14,
       static_cast<uint32_t>(bit30 | 90000)},
      {"PTS bit 32 dropped", ExactPes(0x80, PtsBytes((1ull << 32) | 5), Bytes(2, 1)), 0, 0, 16, 2, 14, 5},
      {"unbounded", Pes(0xE0, 0, 0x80, PtsBytes(90), Bytes(20, 1)), 0, 0, 0, 0, 14, 90},
      {"length shorter than its header", Pes(0xE0, 4, 0x00, Bytes(8, 0xFF), Bytes(4, 1)), 0, 0, 10, 0, 17, 0},
      {"stamp not all there", ExactPes(0x80, PtsBytes(90), {}), 12, 0, 17 - 3, 0, 14, 0},
      {"flags 2 without room for a stamp", ExactPes(0x80, {}, Bytes(10, 0xFF)), 0, 0, 19, 10, 9, 0},
      {"short", ExactPes(0, {}, Bytes(2, 1)), 11, 6, 0, 0, 0, 0},
      {"no start code", [] { Bytes p = ExactPes(0, {}, Bytes(5, 1)); p[2] = 2; return p; }(), 0, 6, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PESHeaderInfo out{};
    const uint32_t len = c.len != 0 ? c.len : static_cast<uint32_t>(c.pes.size());
    EXPECT_EQ(CPESParser::ParsePESHeader(c.pes.data(), len, &out), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(out.startCode & 0xFFu, 0u);
    // The id is the fourth byte in memory, as in the packet's 00 00 01 E0, so the field is not the
    // number 0x1E0.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&out.startCode)[3], c.pes[3]);
    EXPECT_EQ(out.totalLength, c.total);
    EXPECT_EQ(out.payloadLength, c.payload);
    EXPECT_EQ(out.headerLength, c.header);
    EXPECT_EQ(out.pts, c.pts);
  }
  PESHeaderInfo out{};
  // Null has its own result, 16, apart from the 6 for short data or a missing start code.
  EXPECT_EQ(CPESParser::ParsePESHeader(nullptr, 100, &out), 16u);
}

TEST(PESParser, HeaderPtsGroupsCountOnlyWithTheirMarkerBit) {
  Bytes pes = ExactPes(0x80, PtsBytes((1ull << 30) | (1ull << 15) | 1), Bytes(4, 0));
  struct Case {
    size_t clearMarkerOf;
    uint32_t pts;
  };
  // Each group holds a single set bit. Clearing the marker in byte 9, 11 or 13 takes away bit 30,
  // 15 or 0 and leaves the other two standing.
  const Case cases[] = {{9, (1u << 15) | 1}, {11, (1u << 30) | 1}, {13, (1u << 30) | (1u << 15)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clearMarkerOf);
    Bytes p = pes;
    // Only the marker is cleared, on a fresh copy, so the stamp's own bits stay as they were and
    // any loss comes from the marker check.
    p[c.clearMarkerOf] &= 0xFE;
    PESHeaderInfo out{};
    ASSERT_EQ(CPESParser::ParsePESHeader(p.data(), static_cast<uint32_t>(p.size()), &out), 0u);
    EXPECT_EQ(out.pts, c.pts);
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
