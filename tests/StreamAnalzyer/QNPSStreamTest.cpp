// The maker's simplified program stream: packs of one frame each, built by
// the fixture writer around real H.264 pictures and G.711 audio, with the
// maker's "QNES" descriptors in the map; what each frame reports, in every
// chunking, and packs whose lengths do not fit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FrameInfo.h"
#include "StreamAnalzyer/Maker/QNPSStream.h"
#include "fixtures/QNOldBuilder.h"
#include "fixtures/StreamFeeder.h"

namespace ZolmarTest::Old {
namespace {

using namespace Quenor::Zolmar;

ParserMaker QnpsMaker() {
  return [] { return std::unique_ptr<IStreamAnalzyer>(new CQNPSStream()); };
}

struct Made {
  Bytes stream;
  std::vector<Bytes> packs;
  std::vector<Bytes> bodies;
  std::vector<uint32_t> types;
};

void AddPack(Made& m, const std::vector<Bytes>& parts, const Bytes& body, uint32_t type) {
  const Bytes pack = QnpsPack(parts);
  Put(m.stream, pack);
  m.packs.push_back(pack);
  m.bodies.push_back(body);
  m.types.push_back(type);
}

// A map and the I picture split over two PES packets in the first pack,
// then one pack per picture (PTS steps of 40 ms) and an audio pack after
// each.
Made Recording(uint32_t packedDate) {
  const std::vector<Picture> pictures =
      SamplePictures("h264/still_176x144.h264", "h264/still_176x144.frames.csv");
  Made m;
  const Bytes map = QnpsMap(QnesVideo(8, 176, 144, 25, 1, packedDate), QnesAudio(14, 8000, 16, 1, packedDate));
  for (size_t i = 0; i < pictures.size(); ++i) {
    const Bytes& p = pictures[i].bytes;
    const int64_t pts = static_cast<int64_t>(i) * 3600;
    if (i == 0) {
      const size_t half = p.size() / 2;
      AddPack(m,
              {map, QnpsPes(0xE0, Bytes(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(half)), pts),
               QnpsPes(0xE0, Bytes(p.begin() + static_cast<std::ptrdiff_t>(half), p.end()), -1)},
              p, FRAME_TYPE_VIDEO);
    } else {
      AddPack(m, {QnpsPes(0xE0, p, pts)}, p, FRAME_TYPE_VIDEO);
    }
    const Bytes samples = G711Samples(i * 320, 320);
    AddPack(m, {QnpsPes(0xC0, samples, pts)}, samples, FRAME_TYPE_AUDIO);
  }
  return m;
}

TEST(QNPSStream, EachPackIsOneFrameWithTheDescriptorValues) {
  const Made m = Recording(PackDate(2021, 6, 7, 8, 9, 10));
  const FeedResult fed = FeedEveryWay(QnpsMaker(), m.stream, true);
  ASSERT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), m.packs.size());
  uint32_t video = 0;
  for (size_t i = 0; i < m.packs.size(); ++i) {
    SCOPED_TRACE(i);
    const FedFrame& f = fed.frames[i];
    EXPECT_EQ(+f.info.streamtype, STREAM_TYPE_QNPS);
    EXPECT_EQ(+f.info.valid, 0u);
    EXPECT_EQ(+f.info.frametype, m.types[i]);
    // The pack as it lies in the input, the payloads joined as the body.
    EXPECT_EQ(f.data, m.packs[i]);
    EXPECT_EQ(f.body, m.bodies[i]);
    EXPECT_EQ(f.position, f.bodyPosition);
    if (m.types[i] == FRAME_TYPE_VIDEO) {
      EXPECT_EQ(+f.info.framesubtype, video == 0 ? 0u : 1u);
      EXPECT_EQ(+f.info.encodetype, ENCODE_TYPE_H264);
      EXPECT_EQ(+f.info.width, 176u);
      EXPECT_EQ(+f.info.height, 144u);
      EXPECT_EQ(+f.info.rate, 25u);
      EXPECT_EQ(+f.info.timestamp, video * 40);
      EXPECT_EQ(+f.info.frameseq, video + 1);
      EXPECT_EQ(+f.info.second, 10u);
      EXPECT_EQ(+f.info.millisecond, video * 40);
      ++video;
    } else {
      EXPECT_EQ(+f.info.encodetype, 14u);
      EXPECT_EQ(+f.info.samplespersec, 8000u);
      EXPECT_EQ(+f.info.bitspersample, 16u);
      EXPECT_EQ(+f.info.channels, 1u);
    }
  }
}

// A map, then an audio pack, then a video pack: the audio packet used up
// the "next is an I frame" of the map.
TEST(QNPSStream, AudioBetweenMapAndPictureMakesItAPFrame) {
  Made m;
  const Bytes map = QnpsMap(QnesVideo(8, 176, 144, 25, 1, 0), QnesAudio(14, 8000, 16, 1, 0));
  AddPack(m, {map, QnpsPes(0xC0, G711Samples(0, 100), 0)}, {}, FRAME_TYPE_AUDIO);
  AddPack(m, {QnpsPes(0xE0, Bytes(40, 1), 0)}, {}, FRAME_TYPE_VIDEO);
  const FeedResult fed = FeedEveryWay(QnpsMaker(), m.stream, true);
  ASSERT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), 2u);
  EXPECT_EQ(+fed.frames[1].info.framesubtype, 1u);
}

// 23:59:59 on the last day of the year, pictures 40 ms apart: a second
// later the date is the next day, next year. Rates whose frame interval is
// no whole millisecond do not drift: 30000/1001 per second, 30 frames
// after the I picture are 1001 ms on.
TEST(QNPSStream, TheDateCarriesThroughTheCalendarWithoutDrift) {
  struct Case {
    int64_t step;  // 90 kHz
    uint32_t frames;
    uint32_t year, month, day, hour, minute, second, millisecond;
  };
  // 25 frames of 40 ms; 30 frames of 1001/30 ms.
  for (const Case& c : {Case{3600, 26, 2022, 1, 1, 0, 0, 0, 0}, Case{3003, 31, 2022, 1, 1, 0, 0, 0, 1}}) {
    SCOPED_TRACE(c.step);
    Made m;
    const Bytes map = QnpsMap(QnesVideo(8, 176, 144, 25, 1, PackDate(2021, 12, 31, 23, 59, 59)),
                              QnesAudio(14, 8000, 16, 1, 0));
    for (uint32_t i = 0; i < c.frames; ++i) {
      std::vector<Bytes> parts;
      if (i == 0) parts.push_back(map);
      parts.push_back(QnpsPes(0xE0, Bytes(30, 5), static_cast<int64_t>(i) * c.step));
      AddPack(m, parts, {}, FRAME_TYPE_VIDEO);
    }
    const FeedResult fed = FeedStream(QnpsMaker(), m.stream, 0, true);
    ASSERT_EQ(fed.frames.size(), c.frames);
    const FrameInfo& last = fed.frames.back().info;
    EXPECT_EQ(+last.year, c.year);
    EXPECT_EQ(+last.month, c.month);
    EXPECT_EQ(+last.day, c.day);
    EXPECT_EQ(+last.hour, c.hour);
    EXPECT_EQ(+last.minute, c.minute);
    EXPECT_EQ(+last.second, c.second);
    EXPECT_EQ(+last.millisecond, c.millisecond);
  }
}

// A pack with neither audio nor video: frame type 0, no body (a null
// pointer, length 0), the pack as the frame.
TEST(QNPSStream, APackWithoutMediaHasNoBody) {
  Made m;
  AddPack(m, {QnpsPes(0xBE, Bytes(20, 0xFF), -1)}, {}, FRAME_TYPE_NONE);
  const FeedResult fed = FeedStream(QnpsMaker(), m.stream, 0, true);
  ASSERT_EQ(fed.frames.size(), 1u);
  EXPECT_EQ(+fed.frames[0].info.frametype, 0u);
  EXPECT_EQ(fed.frames[0].info.framebody, nullptr);
  EXPECT_EQ(+fed.frames[0].info.framebodylen, 0u);
  EXPECT_EQ(fed.frames[0].data, m.packs[0]);
}

// A pack whose end does not come within the longest pack is damage: it is
// let go rather than held for ever, and the packs after it come back.
TEST(QNPSStream, APackThatNeverEndsIsLetGo) {
  Made m;
  AddPack(m, {QnpsPes(0xE0, Bytes(20, 1), 0), Bytes((8u << 20) + 100, 0x33)}, {}, FRAME_TYPE_VIDEO);
  AddPack(m, {QnpsPes(0xE0, Bytes(50, 2), 3600)}, Bytes(50, 2), FRAME_TYPE_VIDEO);
  AddPack(m, {QnpsPes(0xE0, Bytes(60, 3), 7200)}, Bytes(60, 3), FRAME_TYPE_VIDEO);
  for (size_t chunking : {size_t{0}, size_t{65536}}) {
    const FeedResult fed = FeedStream(QnpsMaker(), m.stream, chunking, true);
    ASSERT_EQ(fed.frames.size(), 2u) << chunking;
    EXPECT_EQ(fed.frames[0].body, m.bodies[1]);
    EXPECT_EQ(fed.frames[1].body, m.bodies[2]);
  }
}

struct DamageCase {
  const char* name;
  std::vector<Bytes> parts;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class QNPSDamage : public testing::TestWithParam<DamageCase> {};

// Lengths in the pack that do not fit it are bounded by it: nothing is
// read past the pack (the sanitizer watches), the body stays inside it.
TEST_P(QNPSDamage, LengthsAreBoundedByThePack) {
  Made m;
  AddPack(m, GetParam().parts, {}, 0);
  AddPack(m, {QnpsPes(0xE0, Bytes(50, 3), 0)}, {}, 0);
  const FeedResult fed = FeedEveryWay(QnpsMaker(), m.stream, true);
  ASSERT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), 2u);
  EXPECT_EQ(fed.frames[0].data, m.packs[0]);
  EXPECT_LE(fed.frames[0].body.size(), m.packs[0].size());
  EXPECT_EQ(fed.frames[1].body, Bytes(50, 3));
}

Bytes Patched(Bytes b, size_t at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t v : bytes) b[at++] = v;
  return b;
}

const Bytes kMap = QnpsMap(QnesVideo(8, 176, 144, 25, 1, 0), QnesAudio(14, 8000, 16, 1, 0));

INSTANTIATE_TEST_SUITE_P(
    Table, QNPSDamage,
    testing::Values(
        DamageCase{"VideoPesLengthPastThePack", {QnpsPes(0xE0, Bytes(60, 1), 0, 0xFFF0)}},
        DamageCase{"AudioPesLengthZero", {QnpsPes(0xC0, Bytes(60, 1), 0, 0)}},
        DamageCase{"PesHeaderLengthPastThePack", {Patched(QnpsPes(0xE0, Bytes(8, 1), -1), 8, {0xF0})}},
        DamageCase{"PesCutInItsHeader", {Bytes{0x00, 0x00, 0x01, 0xE0, 0x00, 0x40, 0x80}}},
        DamageCase{"MapLengthPastThePack", {QnpsMap(QnesVideo(8, 176, 144, 25, 1, 0), {}, 0xFF00)}},
        DamageCase{"MapInfoLengthPastTheMap", {Patched(kMap, 8, {0xFF, 0xF0})}},
        DamageCase{"MapEntryLengthPastTheMap", {Patched(kMap, 14, {0xFF, 0xFF})}},
        DamageCase{"SystemHeaderLengthPastThePack", {Bytes{0x00, 0x00, 0x01, 0xBB, 0xFF, 0xFF, 1, 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ZolmarTest::Old
