// The two program-stream frame combiners: pictures cut from video PES
// payloads by the elementary-stream parser or by the private marker, in
// place (byte input) and as packet views (packet input).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FrameInfo.h"
#include "LogicData.h"
#include "Osmelt/Packet.h"
#include "ParserInterface.h"
#include "StreamAnalzyer/MPEG-2/ESFrameCombiner.h"
#include "StreamAnalzyer/MPEG-2/PESParser.h"
#include "StreamAnalzyer/MPEG-2/PacketFrameCombiner.h"
#include "fixtures/BitWriter.h"

namespace {

using namespace Quenor::Zolmar;
using Bytes = std::vector<uint8_t>;

// The info member is a plain copy of the callback's frame, so its pointers must not be followed
// once the callback has returned. The tests compare picture contents through bytes, which owns its
// own copy.
struct Picture {
  FrameInfo info;
  Bytes bytes;
};

// Serves both combiners. A frame with a packetlist is packet input and its bytes are joined from
// the views in order; otherwise the bytes come from framebody. A frame with neither is still
// recorded, with empty bytes, so the picture count stays true.
class CPictureSink : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) override {
    Picture p{*frame, {}};
    if (frame->packetlist != nullptr) {
      for (uint32_t i = 0; i < frame->packetcount; ++i) {
        const auto& packet = frame->packetlist[i];
        p.bytes.insert(p.bytes.end(), packet.getBuffer(), packet.getBuffer() + packet.size());
      }
      // The receiver of a packet frame owns the packetlist array and must free it with delete[].
      // This has to come after the copy loop, and it leaves the pointer in p.info dangling.
      delete[] frame->packetlist;
    } else if (frame->framebody != nullptr) {
      p.bytes.assign(frame->framebody, frame->framebody + frame->framebodylen);
    }
    pictures.push_back(p);
    return 0;
  }
  std::vector<Picture> pictures;
};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// H.264 units of a 16x16 stream: SPS, PPS, an IDR slice and P slices, each
// with first_mb_in_slice 0 (a leading 1 bit after the header).
const Bytes kSps = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x0A, 0xDA, 0x0F, 0x88, 0x8C, 0x04, 0x40};
const Bytes kPps = {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
const Bytes kIdr = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33, 0xFF, 0xFF, 0xFF};
Bytes PSlice(uint8_t frameNum) {
  // slice_type 5 (P), pps 0, frame_num in 4 bits.
  return {0, 0, 0, 1, 0x41, 0x9A, static_cast<uint8_t>(0x00 | (frameNum << 4)), 0x10, 0x22, 0x33, 0x44};
}
// Bytes that continue a slice without any start code.
const Bytes kTail = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// The payload only points at the caller's bytes, so they must live until InputData returns. A
// temporary such as PSlice(1) passed to Give does, because it lasts to the end of the full
// expression. Marker 0 stands for an unmarked payload.
PESPayload Payload(const Bytes& bytes, uint8_t marker = 0) {
  PESPayload p{};
  p.data = bytes.data();
  p.length = static_cast<uint32_t>(bytes.size());
  p.privateMarker = marker;
  return p;
}

int32_t Give(CESFrameCombiner& c, const Bytes& bytes, uint8_t marker = 0) {
  const PESPayload p = Payload(bytes, marker);
  return c.InputData(&p);
}

// SetEncodeType answers with the type in force, not the one asked for. Zero means none is set yet,
// and only then does the new type have to be stored as well.
void Start(CESFrameCombiner& c, uint32_t type) {
  if (c.SetEncodeType(type) == 0) c.StoreEncodeType(type);
}

// A picture has no end mark of its own here: it is complete only when a slice of the next access
// unit arrives. The continuation without a start code therefore belongs to the first picture, and
// the four payloads make three pictures.
TEST(ESFrameCombiner, H264PicturesEndWhereTheNextAccessUnitBegins) {
  CESFrameCombiner c;
  CPictureSink sink;
  c.SetCallback(&sink);
  Start(c, ENCODE_TYPE_H264);
  const Bytes first = Cat({kSps, kPps, kIdr});
  const Bytes second = PSlice(1);
  const Bytes third = PSlice(2);
  ASSERT_EQ(Give(c, first), 0);
  EXPECT_TRUE(sink.pictures.empty()) << "the first payload is only buffered";
  ASSERT_EQ(Give(c, kTail), 0);
  EXPECT_TRUE(sink.pictures.empty()) << "a continuation is appended";
  ASSERT_EQ(Give(c, second), 0);
  ASSERT_EQ(Give(c, third), 0);
  // Nothing follows the third picture to end it, so only the flush can bring it out.
  ASSERT_EQ(c.Flush(), 0);
  ASSERT_EQ(sink.pictures.size(), 3u);
  EXPECT_EQ(sink.pictures[0].bytes, Cat({first, kTail}));
  EXPECT_EQ(sink.pictures[1].bytes, second);
  EXPECT_EQ(sink.pictures[2].bytes, third);
  for (const auto& p : sink.pictures) {
    EXPECT_EQ(+p.info.streamtype, STREAM_TYPE_RAW);
    EXPECT_EQ(+p.info.frametype, FRAME_TYPE_VIDEO);
    EXPECT_EQ(+p.info.encodetype, ENCODE_TYPE_H264);
    EXPECT_EQ(+p.info.deinterlace, 2u);
  }
  // The subtype follows the slices: 0 for the picture with the IDR slice, 1 for one with a P
  // slice.
  EXPECT_EQ(+sink.pictures[0].info.framesubtype, 0u);
  EXPECT_EQ(+sink.pictures[1].info.framesubtype, 1u);
  ASSERT_EQ(c.Flush(), 0);
  EXPECT_EQ(sink.pictures.size(), 3u) << "an empty combiner reports nothing";
}

// Payloads in which no picture begins, then pictures: the test for a
// picture start looks only at what is new each time (the bench shows what
// that saves), yet finds the first slice, even one whose start code was
// cut between two payloads.
TEST(ESFrameCombiner, PicturesAfterPayloadsThatNeverStartOneAreFound) {
  Bytes junk = {0, 0, 0, 1, 0x06};  // an SEI unit, then no start code
  // The length counts the five header bytes, leaving 195 fill bytes. The fill has no zero in it,
  // so it can neither hold a start code nor begin one at its end.
  junk.resize(200, 0x5A);
  // The slice's start code is split as 00 00 00 | 01, the last byte opening idrRest. A search that
  // began exactly at the new bytes would miss it, so it has to look back over the end of what is
  // already buffered.
  Bytes cutStart = junk;
  cutStart.insert(cutStart.end(), {0, 0, 0});
  const Bytes idrRest = {1, 0x65, 0x88, 0x84, 0x00, 0x33, 0xFF, 0xFF, 0xFF};
  struct Case {
    const char* name;
    std::vector<Bytes> before;  // the payloads that come before the first picture's own
    Bytes first;
  };
  const Case cases[] = {
      {"WholeStartCode", {}, Cat({kSps, kPps, kIdr})},
      {"StartCodeCutBetweenPayloads", {cutStart}, idrRest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CESFrameCombiner combiner;
    CPictureSink sink;
    combiner.SetCallback(&sink);
    Start(combiner, ENCODE_TYPE_H264);
    Bytes gathered;
    // 3000 payloads of 200 bytes put 600,000 bytes in front of the first slice. They must all be
    // kept, since gathered later expects them at the head of the first picture.
    for (int i = 0; i < 3000; ++i) {
      ASSERT_EQ(Give(combiner, junk), 0);
      gathered.insert(gathered.end(), junk.begin(), junk.end());
    }
    for (const Bytes& b : c.before) {
      ASSERT_EQ(Give(combiner, b), 0);
      gathered.insert(gathered.end(), b.begin(), b.end());
    }
    for (const Bytes& b : {c.first, kTail}) {
      ASSERT_EQ(Give(combiner, b), 0);
      gathered.insert(gathered.end(), b.begin(), b.end());
    }
    // The first slice starts the picture but does not end it; junk, slice and tail are all still
    // waiting for the next access unit.
    EXPECT_TRUE(sink.pictures.empty());
    ASSERT_EQ(Give(combiner, PSlice(1)), 0);
    ASSERT_EQ(Give(combiner, PSlice(2)), 0);
    ASSERT_EQ(combiner.Flush(), 0);
    ASSERT_EQ(sink.pictures.size(), 3u);
    EXPECT_EQ(sink.pictures[0].bytes, gathered);
    EXPECT_EQ(sink.pictures[1].bytes, PSlice(1));
    EXPECT_EQ(sink.pictures[2].bytes, PSlice(2));
  }
}

// The second kTail arrives under the new type and must not join the old picture, which holds just
// one. The count is checked only after that payload, so the test leaves open whether the type
// change or the payload reports the picture.
TEST(ESFrameCombiner, EncodeTypeChangeReportsThePictureWithTheOldType) {
  CESFrameCombiner c;
  CPictureSink sink;
  c.SetCallback(&sink);
  Start(c, ENCODE_TYPE_H264);
  const Bytes first = Cat({kSps, kPps, kIdr});
  Give(c, first);
  Give(c, kTail);
  EXPECT_EQ(c.SetEncodeType(ENCODE_TYPE_H265), ENCODE_TYPE_H264);
  Give(c, kTail);
  ASSERT_EQ(sink.pictures.size(), 1u);
  EXPECT_EQ(+sink.pictures[0].info.encodetype, ENCODE_TYPE_H264);
  EXPECT_EQ(sink.pictures[0].bytes, Cat({first, kTail}));
  EXPECT_EQ(c.SetEncodeType(ENCODE_TYPE_H265), ENCODE_TYPE_H265) << "the parser was replaced";
}

TEST(ESFrameCombiner, PayloadsWithoutAParserAreRefused) {
  CESFrameCombiner c;
  CPictureSink sink;
  c.SetCallback(&sink);
  EXPECT_EQ(Give(c, kIdr), 0) << "encode type 0: ignored";
  Start(c, ENCODE_TYPE_MJPEG);
  EXPECT_EQ(Give(c, kIdr), 13);
  // A flush would report whatever had been buffered, so the empty sink after it shows that neither
  // payload was kept.
  EXPECT_EQ(c.Flush(), 0);
  EXPECT_TRUE(sink.pictures.empty());
}

// The cases fix how markers group payloads: 0x80 is a picture by itself, 0x81 begins one, 0x83
// continues it and 0x82 ends it.
struct MarkerCase {
  const char* name;
  std::vector<int> markers;  // -1: no marker
  std::vector<std::vector<size_t>> pictures;  // payload indices per picture
};

class MarkedPictures : public ::testing::TestWithParam<MarkerCase> {};

// Length and fill both depend on the index, for example twelve bytes of 0xA2 for payload 2, so a
// lost, repeated or swapped payload shows up in the comparison.
Bytes MarkedPayload(size_t i) { return Bytes(10 + i, static_cast<uint8_t>(0xA0 + i)); }

TEST_P(MarkedPictures, ByteInput) {
  const MarkerCase mc = GetParam();
  CESFrameCombiner c;
  CPictureSink sink;
  c.SetCallback(&sink);
  Start(c, ENCODE_TYPE_H264_HIK);
  std::vector<Bytes> payloads;
  // The payloads are all built before the first goes in, and stay unchanged until the pictures
  // have been compared with them.
  for (size_t i = 0; i < mc.markers.size(); ++i) payloads.push_back(MarkedPayload(i));
  for (size_t i = 0; i < mc.markers.size(); ++i) {
    const int m = mc.markers[i];
    ASSERT_EQ(Give(c, payloads[i], m < 0 ? 0 : static_cast<uint8_t>(m)), 0);
  }
  // There is no flush before this check: a marked picture must be reported by its closing marker,
  // without waiting for the next payload.
  ASSERT_EQ(sink.pictures.size(), mc.pictures.size());
  for (size_t k = 0; k < mc.pictures.size(); ++k) {
    Bytes expected;
    for (size_t i : mc.pictures[k]) expected.insert(expected.end(), payloads[i].begin(), payloads[i].end());
    EXPECT_EQ(sink.pictures[k].bytes, expected) << k;
    EXPECT_EQ(+sink.pictures[k].info.encodetype, ENCODE_TYPE_H264_HIK);
    EXPECT_EQ(+sink.pictures[k].info.streamtype, STREAM_TYPE_RAW);
  }
}

// In the last case the second 0x81 discards payload 0, so the picture is made of payloads 1 and 2.
// In UnmarkedIgnored, payloads 0 and 2 fall out without breaking the picture around them.
INSTANTIATE_TEST_SUITE_P(
    Markers, MarkedPictures,
    ::testing::Values(MarkerCase{"OnePacketEach", {0x80, 0x80}, {{0}, {1}}},
                      MarkerCase{"ThreePacketsOnePicture", {0x81, 0x83, 0x82}, {{0, 1, 2}}},
                      MarkerCase{"UnmarkedIgnored", {-1, 0x81, -1, 0x82}, {{1, 3}}},
                      MarkerCase{"StartDropsAnUnfinishedPicture", {0x81, 0x81, 0x82}, {{1, 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Packet input: a CLogicData holding the payloads back to back.
class PacketFeed {
 public:
  explicit PacketFeed(const std::vector<Bytes>& payloads) {
    for (const auto& p : payloads) {
      Quenor::Memory::CPacket packet(static_cast<uint32_t>(p.size()));
      packet.putBuffer(p.data(), static_cast<uint32_t>(p.size()));
      m_Input.InputPacket(packet);
      // The position is taken before m_nEnd moves on, so it is the payload's start. Payloads of
      // 34, 8, 11 and 11 bytes start at 0, 34, 42 and 53.
      m_Positions.push_back(m_nEnd);
      m_nEnd += static_cast<uint32_t>(p.size());
      m_Lengths.push_back(static_cast<uint32_t>(p.size()));
    }
  }
  void Give(CPacketFrameCombiner& c, size_t i, uint8_t marker = 0) {
    // InputData takes no arguments and works on the range named here, so SetSource must come
    // before each call. The tests declare the feed ahead of the combiner, so the source outlives
    // it.
    c.SetSource(&m_Input, m_Positions[i], m_Lengths[i], marker, false);
    EXPECT_EQ(c.InputData(), 0);
  }
  CLogicData& Input() { return m_Input; }

 private:
  CLogicData m_Input;
  std::vector<uint32_t> m_Positions;
  std::vector<uint32_t> m_Lengths;
  uint32_t m_nEnd = 0;
};

TEST(PacketFrameCombiner, H264PicturesAsPacketLists) {
  const Bytes first = Cat({kSps, kPps, kIdr});
  const Bytes second = PSlice(1);
  PacketFeed feed({first, kTail, second, PSlice(2)});
  CPacketFrameCombiner c;
  CPictureSink sink;
  c.SetCallback(&sink);
  if (c.SetEncodeType(ENCODE_TYPE_H264) == 0) c.StoreEncodeType(ENCODE_TYPE_H264);
  for (size_t i = 0; i < 4; ++i) feed.Give(c, i);
  c.Flush();
  ASSERT_EQ(sink.pictures.size(), 3u);
  EXPECT_EQ(sink.pictures[0].bytes, Cat({first, kTail}));
  // One view per payload: 34 bytes of SPS, PPS and IDR slice plus 8 of tail give two packets and a
  // body length of 42.
  EXPECT_EQ(+sink.pictures[0].info.packetcount, 2u);
  EXPECT_EQ(+sink.pictures[0].info.framebodylen, first.size() + kTail.size());
  EXPECT_EQ(+sink.pictures[0].info.framesubtype, 0u);
  EXPECT_EQ(sink.pictures[1].bytes, second);
  EXPECT_EQ(+sink.pictures[1].info.framesubtype, 1u);
  EXPECT_EQ(+sink.pictures[2].info.streamtype, STREAM_TYPE_RAW);
}

TEST(PacketFrameCombiner, MarkedPicturesAsPacketLists) {
  const std::vector<Bytes> payloads = {MarkedPayload(0), MarkedPayload(1), MarkedPayload(2), MarkedPayload(3)};
  PacketFeed feed(payloads);
  CPacketFrameCombiner c;
  CPictureSink sink;
  c.SetCallback(&sink);
  c.StoreEncodeType(ENCODE_TYPE_H264_HIK);
  const uint8_t markers[] = {0x81, 0x83, 0x82, 0x80};
  for (size_t i = 0; i < 4; ++i) feed.Give(c, i, markers[i]);
  ASSERT_EQ(sink.pictures.size(), 2u);
  EXPECT_EQ(sink.pictures[0].bytes, Cat({payloads[0], payloads[1], payloads[2]}));
  EXPECT_EQ(sink.pictures[1].bytes, payloads[3]);
}

TEST(PacketFrameCombiner, ProbesAtMostTheFirstThousandBytes) {
  // A new access unit whose SPS lies beyond the probe is not seen.
  Bytes late(1000 + kSps.size(), 0x55);
  // The SPS takes offsets 1000 to 1013, so its first byte is the first one beyond the probe.
  std::copy(kSps.begin(), kSps.end(), late.begin() + 1000);
  const Bytes first = Cat({kSps, kPps, kIdr});
  PacketFeed feed({first, late, PSlice(1)});
  CPacketFrameCombiner c;
  CPictureSink sink;
  c.SetCallback(&sink);
  c.StoreEncodeType(ENCODE_TYPE_H264);
  for (size_t i = 0; i < 3; ++i) feed.Give(c, i);
  // Had the SPS been seen, the first picture would have ended before late. Instead the P slice
  // ends it, and with no flush that slice's own picture stays unreported, which leaves one.
  ASSERT_EQ(sink.pictures.size(), 1u);
  EXPECT_EQ(sink.pictures[0].bytes, Cat({first, late}));
}

TEST(PacketFrameCombiner, GatherFrameSharesThePackets) {
  PacketQueue queue;
  Quenor::Memory::CPacket a(3);
  a.putBuffer("abc", 3);
  queue.push_back(a);
  // A view of two bytes from offset 1 of the same packet, "bc". With the whole packet's three
  // bytes the body length is 5.
  queue.emplace_back(a, 1, 2);
  FrameInfo f{};
  ASSERT_EQ(CPacketFrameCombiner::GatherFrame(&f, queue), 0);
  EXPECT_EQ(+f.packetcount, 2u);
  EXPECT_EQ(+f.framebodylen, 5u);
  // Comparing addresses rather than contents is what shows that the bytes were shared and not
  // copied.
  EXPECT_EQ(f.packetlist[1].getBuffer(), a.getBuffer() + 1);
  delete[] f.packetlist;
}

// The unit type sits above the two lowest bits of the byte after the start code, hence the shifts.
// Types 1 and 5 begin a picture, 6 and 8 do not, and 0, 1, 1 is no start code. With the last
// argument true, a set top bit rules the unit out: 0x84 is type 1 but counts only when it is
// false.
TEST(SvacPictureStart, NalTypesThatBeginAPicture) {
  struct Case {
    Bytes data;
    bool plain;
    bool withForbidden;
  };
  const Case cases[] = {
      {{0, 0, 1, 1 << 2, 0}, true, true},         {{0, 0, 0, 1, 5 << 2}, true, true},
      {{0, 0, 1, 6 << 2, 0}, false, false},       {{0, 0, 1, 0x80 | (1 << 2), 0}, true, false},
      {{0, 0, 1, 8 << 2}, false, false},          {{0, 1, 1, 1 << 2, 0}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSvacPictureStart(c.data.data(), static_cast<uint32_t>(c.data.size()), false), c.plain);
    EXPECT_EQ(IsSvacPictureStart(c.data.data(), static_cast<uint32_t>(c.data.size()), true), c.withForbidden);
  }
}

// Field-coded H.264: an SPS without frame_mbs_only and slices of 1200 bytes,
// so that the copy of a picture's first bytes shows its first field only.
Bytes FieldSps() {
  ZolmarTest::CBitWriter w;
  // The second UE(0) makes frame_num four bits wide, which FieldSlice must match. UE(2) selects
  // picture order count type 2, so slices carry no order count fields.
  w.Bits(77, 8).Bits(0, 8).Bits(30, 8).UE(0).UE(0).UE(2).UE(1).Flag(false).UE(0).UE(0);
  w.Flag(false).Flag(false).Flag(true).Flag(false).Flag(false).Trailing();  // frame_mbs_only 0
  return ZolmarTest::MakeNalUnit({0x67}, w.Data(), true);
}

Bytes FieldSlice(bool idr, uint32_t frameNum, bool bottom) {
  ZolmarTest::CBitWriter w;
  w.UE(0).UE(idr ? 7 : 5).UE(0).Bits(frameNum, 4).Flag(true).Flag(bottom).UE(0).Trailing();
  w.Bytes(Bytes(1200, 0x55));
  return ZolmarTest::MakeNalUnit({static_cast<uint8_t>(idr ? 0x65 : 0x41)}, w.Data(), true);
}

// Two fields of opposite parity with the same frame_num make one picture, so six payloads give
// four: 0 with 1, 2 with 3, then 4 and 5 each alone. The last is brought out by the flush.
TEST(PacketFrameCombiner, FieldPairsAreOnePicture) {
  const Bytes key = Cat({FieldSps(), kPps, FieldSlice(true, 0, false)});
  const std::vector<Bytes> payloads = {
      key,                          FieldSlice(true, 0, true),  FieldSlice(false, 1, false),
      FieldSlice(false, 1, true),   FieldSlice(false, 2, false),  // a first field left alone
      Cat({FieldSps(), kPps, FieldSlice(true, 0, false)}),
  };
  PacketFeed feed(payloads);
  CPacketFrameCombiner c;
  CPictureSink sink;
  c.SetCallback(&sink);
  c.StoreEncodeType(ENCODE_TYPE_H264);
  for (size_t i = 0; i < payloads.size(); ++i) feed.Give(c, i);
  c.Flush();
  ASSERT_EQ(sink.pictures.size(), 4u);
  EXPECT_EQ(sink.pictures[0].bytes, Cat({payloads[0], payloads[1]}));
  EXPECT_EQ(sink.pictures[1].bytes, Cat({payloads[2], payloads[3]}));
  EXPECT_EQ(sink.pictures[2].bytes, payloads[4]) << "cut short by the key picture";
  // Only a first field whose partner never came is marked this way; the complete pair checked
  // below keeps both values at 0.
  EXPECT_EQ(+sink.pictures[2].info.valid, PARSE_STATUS_CUT_SHORT);
  EXPECT_EQ(+sink.pictures[2].info.taga1flag, 1u);
  EXPECT_EQ(+sink.pictures[1].info.valid, 0u);
  EXPECT_EQ(+sink.pictures[1].info.taga1flag, 0u);
  EXPECT_EQ(sink.pictures[3].bytes, payloads[5]);
}

}  // namespace
