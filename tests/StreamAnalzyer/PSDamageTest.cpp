// Damaged program streams: lying lengths, broken maps, short packets and
// garbage are passed over without reading past the data, and input that
// never completes a frame is not held without bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "FrameInfo.h"
#include "LogicData.h"
#include "Osmelt/Packet.h"
#include "StreamAnalzyer/MPEG-2/PSStream.h"
#include "fixtures/PSBuilder.h"
#include "fixtures/StreamFeeder.h"

namespace {

using namespace Quenor::Zolmar;
using ZolmarTest::PSBytes;
using ZolmarTest::PesSpec;

PSBytes Pes(uint8_t id, const PSBytes& payload, int32_t marker = -1, int32_t lengthField = -1) {
  PesSpec spec;
  spec.streamId = id;
  spec.payload = payload;
  spec.pts = 3600;
  spec.marker = marker;
  spec.lengthField = lengthField;
  return ZolmarTest::Pes(spec);
}

PSBytes Pack(const PSBytes& content) {
  PSBytes pack = ZolmarTest::PackHeader();
  ZolmarTest::Append(pack, content);
  return pack;
}

const PSBytes kHikMap = ZolmarTest::StreamMap({{0xB0, 0xE0, {}}});

// count audio packs of 40 bytes each.
PSBytes AudioPacks(size_t count) {
  PSBytes out;
  for (size_t i = 0; i < count; ++i) ZolmarTest::Append(out, Pack(Pes(0xC0, PSBytes(40, static_cast<uint8_t>(i)))));
  return out;
}

struct DamageCase {
  const char* name;
  PSBytes stream;
  size_t video;
  size_t audio;
  std::vector<uint8_t> lostMarks;  // taga1flag of the pictures in order
};

PSBytes Join(std::initializer_list<PSBytes> parts) {
  PSBytes out;
  for (const auto& p : parts) ZolmarTest::Append(out, p);
  return out;
}

PSBytes MapWith(size_t at, uint8_t value) {
  PSBytes map = kHikMap;
  map[at] = value;
  return map;
}

std::vector<DamageCase> DamageCases() {
  const PSBytes picture(40, 0x5A);
  return {
      {"PesClaimsMoreThanThePack",
       Join({Pack(kHikMap), Pack(Pes(0xE0, picture, 0x80, 3000)), Pack(Pes(0xE0, picture, 0x80)), AudioPacks(80),
             ZolmarTest::PackHeader()}),
       2, 80, {1, 0}},
      {"MapShorterThanItsLength", Join({Pack(MapWith(5, 0xF0)), Pack(Pes(0xE0, picture, 0x80)), AudioPacks(3),
                                         ZolmarTest::PackHeader()}),
       1, 3, {0}},
      {"MapInfoLengthTooLarge", Join({Pack(MapWith(9, 0x40)), Pack(Pes(0xE0, picture, 0x80)), AudioPacks(3),
                                       ZolmarTest::PackHeader()}),
       0, 3, {}},
      {"MapEntryPastItsArea", Join({Pack(MapWith(15, 0x30)), Pack(Pes(0xE0, picture, 0x80)), AudioPacks(3),
                                     ZolmarTest::PackHeader()}),
       1, 3, {0}},
      // Any packet that holds its own header is read, however short; one
      // whose header runs past its end is not.
      {"TinyPesPackets", Join({Pack(kHikMap), Pack({0, 0, 1, 0xE0, 0, 6, 0x80, 0, 1, 0x80, 1, 2}),
                               Pack({0, 0, 1, 0xC0, 0, 4, 0x80, 0, 0, 7}), Pack({0, 0, 1, 0xC0, 0, 3, 0x80, 0, 5}),
                               AudioPacks(2), ZolmarTest::PackHeader()}),
       1, 3, {0}},
      {"GarbageBetweenPacks", Join({Pack(kHikMap), PSBytes(333, 0x01), Pack(Pes(0xE0, picture, 0x80)),
                                    PSBytes{0, 0, 1, 0xB9, 0, 0, 1}, AudioPacks(2), ZolmarTest::PackHeader()}),
       1, 2, {0}},
      {"UnboundedVideoPes", Join({Pack(kHikMap), Pack(Pes(0xE0, picture, 0x80, 0)), AudioPacks(2),
                                  ZolmarTest::PackHeader()}),
       1, 2, {1}},
      {"PackHeaderCutShort", Join({Pack(kHikMap), AudioPacks(2), PSBytes{0, 0, 1, 0xBA, 0x44, 0}}), 0, 2, {}},
  };
}

class PSDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(PSDamage, PassedOverTheSameWayHoweverTheStreamIsCut) {
  const DamageCase c = GetParam();
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(
      [] { return std::unique_ptr<IStreamAnalzyer>(new CPSStream()); }, c.stream, true);
  ASSERT_EQ(fed.fault, "");
  std::vector<uint8_t> marks;
  size_t audio = 0;
  for (const auto& f : fed.frames) {
    if (f.info.frametype == FRAME_TYPE_VIDEO) marks.push_back(f.info.taga1flag);
    if (f.info.frametype == FRAME_TYPE_AUDIO) ++audio;
  }
  EXPECT_EQ(marks.size(), c.video);
  EXPECT_EQ(marks, c.lostMarks);
  EXPECT_EQ(audio, c.audio);
}

INSTANTIATE_TEST_SUITE_P(Damage, PSDamage, ::testing::ValuesIn(DamageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class CCountingSink : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {
    ++frames;
    return 0;
  }
  size_t frames = 0;
};

// Feeds the stream in chunks and returns the most input the parser kept
// between calls.
uint32_t MostKept(const PSBytes& stream, size_t chunk, size_t* frames) {
  CPSStream parser;
  CLogicData input;
  CCountingSink sink;
  uint32_t most = 0;
  for (size_t at = 0; at < stream.size(); at += chunk) {
    const size_t n = std::min(chunk, stream.size() - at);
    input.InputData(stream.data() + at, static_cast<uint32_t>(n));
    EXPECT_EQ(parser.ParseData(&input, &sink), 0);
    const uint8_t* rest = nullptr;
    uint32_t kept = 0;
    input.GetRemainData(&rest, &kept);
    most = std::max(most, kept);
  }
  *frames = sink.frames;
  return most;
}

struct GrowthCase {
  const char* name;
  PSBytes stream;
  size_t chunk;
  uint32_t bound;
};

std::vector<GrowthCase> GrowthCases() {
  std::mt19937 random(7);
  PSBytes garbage(200000);
  for (auto& b : garbage) b = static_cast<uint8_t>(random() % 0xB0);
  PSBytes endless = Pack(kHikMap);
  endless.resize(endless.size() + CPSStream::kMaxPackBytes + 300000, 0x00);
  PSBytes frameless;
  const PSBytes pack = Pack(Pes(0xE0, PSBytes(2000, 0x33)));  // no map: the codec stays unknown
  while (frameless.size() < CPSStream::kMaxKeptBytes + 1000000) ZolmarTest::Append(frameless, pack);
  // A pack that never ends after one that did: the one kept for the next
  // picture must not keep everything after it.
  PSBytes endlessAfterOne = Pack(kHikMap);
  ZolmarTest::Append(endlessAfterOne, ZolmarTest::PackHeader());
  endlessAfterOne.resize(endlessAfterOne.size() + 3 * CPSStream::kMaxPackBytes, 0x00);
  return {
      {"GarbageIn1ByteChunks", garbage, 1, 4},
      {"PackThatNeverEndsAfterACompleteOne", endlessAfterOne, 65536, CPSStream::kMaxPackBytes + 2 * 65536},
      {"GarbageIn4096ByteChunks", garbage, 4096, 4},
      {"PackThatNeverEnds", endless, 65536, CPSStream::kMaxPackBytes + 65536},
      {"PacksThatNeverMakeAFrame", frameless, 65536, CPSStream::kMaxKeptBytes + 2 * 65536},
  };
}

class PSGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(PSGrowth, KeptInputStaysBounded) {
  const GrowthCase c = GetParam();
  size_t frames = 0;
  EXPECT_LE(MostKept(c.stream, c.chunk, &frames), c.bound);
  EXPECT_EQ(frames, 0u);
}

INSTANTIATE_TEST_SUITE_P(Growth, PSGrowth, ::testing::ValuesIn(GrowthCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Frames (type and size) of the stream fed as packets of chunk bytes (0: one).
std::vector<std::pair<uint32_t, uint32_t>> PacketFrames(const PSBytes& stream, size_t chunk) {
  struct CSink : IFrameCallBack {
    int OnFrame(FrameInfo* f, FrameExtInfo*) override {
      frames.emplace_back(f->frametype, f->framebodylen);
      delete[] f->packetlist;
      return 0;
    }
    std::vector<std::pair<uint32_t, uint32_t>> frames;
  } sink;
  CPSStream parser;
  CLogicData input;
  for (size_t at = 0; at < stream.size();) {
    const size_t n = chunk == 0 ? stream.size() : std::min(chunk, stream.size() - at);
    Quenor::Memory::CPacket packet(static_cast<uint32_t>(n));
    packet.putBuffer(stream.data() + at, static_cast<uint32_t>(n));
    input.InputPacket(packet);
    parser.ParseData(&input, &sink);
    at += n;
  }
  parser.FlushBuffer(&input, &sink);
  return sink.frames;
}

// Samples with bytes overwritten at random: whatever comes out, it comes out
// the same however the stream is cut, and nothing is read past the data
// (the sanitizer run checks that).
TEST(PSMutated, SamplesWithDamagedBytes) {
  const PSBytes map = ZolmarTest::StreamMap({{0x1B, 0xE2, {}}, {0x04, 0xC0, {}}});
  const PSBytes sample =
      ZolmarTest::InsertAfterFirstPackHeader(ZolmarTest::ReadDataFile("ps/h264_mp2.mpg"), map);
  std::mt19937 random(11);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    PSBytes stream = sample;
    const int damage = 1 + round * 8;
    for (int i = 0; i < damage; ++i) {
      const size_t at = random() % stream.size();
      // Start codes and length fields are what a parser trusts most.
      stream[at] = static_cast<uint8_t>(round % 3 == 0 ? random() : (random() % 2 == 0 ? 0x00 : 0x01));
    }
    const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(
        [] { return std::unique_ptr<IStreamAnalzyer>(new CPSStream()); }, stream, true);
    EXPECT_EQ(fed.fault, "");
    EXPECT_EQ(PacketFrames(stream, 7), PacketFrames(stream, 0));
  }
}

}  // namespace
