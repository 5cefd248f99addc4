// Whole recorded frames of Hik's program stream through CHikPsStream's frame
// input and its demultiplexer: every frame against what was put in, the
// index path, and damaged frames (run under the sanitizers in CI).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ErrorCode.h"
#include "FileAnalzyer/IndexList.h"
#include "FrameInfo.h"
#include "LogicData.h"
#include "StreamAnalzyer/Company/HikPsStream.h"
#include "fixtures/HikBuilder.h"
#include "fixtures/PSBuilder.h"

namespace Quenor::Zolmar {
namespace {

using ZolmarTest::Hik::Bytes;
using ZolmarTest::Hik::PsFrame;
using ZolmarTest::Hik::PsLayout;

struct Out {
  FrameInfo info{};
  Bytes data;
  Bytes body;
  IndexInfo index{};
};

Bytes BytesOf(const uint8_t* p, uint32_t n) { return p == nullptr ? Bytes{} : Bytes(p, p + n); }

Out Capture(const FrameInfo* f) {
  Out o;
  o.info = *f;
  o.data = BytesOf(f->framedata, f->framedatalen);
  o.body = BytesOf(f->framebody, f->framebodylen);
  return o;
}

class CFrames : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) override {
    frames.push_back(Capture(frame));
    return 0;
  }
  std::vector<Out> frames;
};

class CIndexed : public IIndexCallBack {
 public:
  int OnFrameIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* /*ext*/) override {
    frames.push_back(Capture(frame));
    frames.back().index = *index;
    return 0;
  }
  int OnFileInfo(FileInfo* /*info*/) override { return 0; }
  std::vector<Out> frames;
};

std::vector<PsFrame> SampleFrames(const PsLayout& layout = {}) {
  return ZolmarTest::Hik::HikPsFrames(ZolmarTest::Vendor::SamplePictures("h264/base_1920x1080_bframes.h264"),
                                      layout);
}

uint32_t Input(CHikPsStream* parser, const Bytes& bytes, IFrameCallBack* sink) {
  FrameInfo in{};
  in.framedata = const_cast<uint8_t*>(bytes.data());
  in.framedatalen = static_cast<uint32_t>(bytes.size());
  return parser->InputFrame(&in, sink);
}

std::vector<Out> InputAll(CHikPsStream* parser, const std::vector<PsFrame>& frames) {
  CFrames sink;
  for (const PsFrame& f : frames) EXPECT_EQ(Input(parser, f.bytes, &sink), 0u);
  return sink.frames;
}

// Gives the parser its "IMKH" header the way a stream does.
void GiveMediaHeader(CHikPsStream* parser, const Bytes& imkh) {
  CLogicData data;
  ASSERT_EQ(data.InputData(imkh.data(), static_cast<uint32_t>(imkh.size())), 0);
  CFrames none;
  ASSERT_EQ(parser->ParseData(&data, &none), 0);
  EXPECT_TRUE(none.frames.empty());
}

// The date-time of each frame: the stream descriptor's, moved on by the
// time stamps of P frames only.
std::string CheckDate(const FrameInfo& f, uint32_t millisAfter) {
  const uint32_t ms = 3000 + millisAfter;
  if (f.year != 2026 || f.month != 12 || f.day != 27 || f.hour != 1 || f.minute != 2 || f.second != ms / 1000 ||
      f.millisecond != ms % 1000) {
    return "date " + std::to_string(f.second) + "." + std::to_string(f.millisecond);
  }
  return "";
}

TEST(HikPsFrameInput, EveryFrameComesOutWithItsRecord) {
  const std::vector<PsFrame> frames = SampleFrames();
  // I P A B B A P B A: a P frame moves the date by the time stamps since the
  // last I or P frame; the others keep it.
  const uint32_t kMillis[] = {0, 40, 40, 40, 40, 40, 160, 160, 160};
  ASSERT_EQ(frames.size(), std::size(kMillis));
  struct HeaderCase {
    const char* name;
    Bytes imkh;
    uint32_t rate;
    uint32_t bits;
    uint32_t channels;
  };
  const HeaderCase cases[] = {
      {"descriptors only", {}, 8000, 8, 1},
      {"media header", ZolmarTest::Hik::ImkhHeader(2, 1, 28945, 2, 16, 16000, 16000), 16000, 16, 2},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    CHikPsStream parser;
    if (!c.imkh.empty()) GiveMediaHeader(&parser, c.imkh);
    const std::vector<Out> out = InputAll(&parser, frames);
    ASSERT_EQ(out.size(), frames.size());
    uint32_t video = 0;
    uint32_t audio = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(i);
      const FrameInfo& f = out[i].info;
      EXPECT_EQ(out[i].data, frames[i].payload);
      EXPECT_EQ(out[i].body, frames[i].payload);
      EXPECT_EQ(+f.streamtype, STREAM_TYPE_HIKPS);
      EXPECT_EQ(+f.timestamp, frames[i].halfPts / 45);
      EXPECT_EQ(CheckDate(f, kMillis[i]), "");
      if (frames[i].audio) {
        EXPECT_EQ(+f.frametype, FRAME_TYPE_AUDIO);
        EXPECT_EQ(+f.frameseq, ++audio);
        EXPECT_EQ(+f.encodetype, ENCODE_TYPE_G711A);
        EXPECT_EQ(+f.samplespersec, c.rate);
        EXPECT_EQ(+f.bitspersample, c.bits);
        EXPECT_EQ(+f.channels, c.channels);
        EXPECT_EQ(+f.bitspersec, 64000u);
        continue;
      }
      EXPECT_EQ(+f.frametype, FRAME_TYPE_VIDEO);
      EXPECT_EQ(+f.framesubtype, frames[i].subtype);
      EXPECT_EQ(+f.frameseq, ++video);
      EXPECT_EQ(+f.encodetype, ENCODE_TYPE_H264);
      EXPECT_EQ(+f.width, 1920u);
      EXPECT_EQ(+f.height, 1080u);
      EXPECT_EQ(+f.rate, 25u);
      EXPECT_EQ(+f.videoattr, 2u);
      EXPECT_EQ(+f.deinterlace, 2u);
    }
  }
}

// The attribute says how many B frames follow a P frame; one more is not
// reported. Without a frame interval the rate comes from the pictures.
TEST(HikPsFrameInput, BFramesBeyondTheAttributeAreNotReported) {
  PsLayout layout;
  layout.attribute = 1;
  layout.interval = 0;
  std::vector<PsFrame> frames;
  for (const PsFrame& f : SampleFrames(layout)) {
    if (!f.audio) frames.push_back(f);
  }
  CHikPsStream parser;
  const std::vector<Out> out = InputAll(&parser, frames);
  // I P B (B) P B
  const uint32_t kSubtypes[] = {0, 1, 2, 1, 2};
  ASSERT_EQ(out.size(), std::size(kSubtypes));
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(+out[i].info.framesubtype, kSubtypes[i]) << i;
    EXPECT_EQ(+out[i].info.frameseq, i + 1) << i;
    EXPECT_NE(+out[i].info.rate, 0u) << i;
  }
  EXPECT_EQ(out[2].body, frames[2].payload);
  EXPECT_EQ(out[4].body, frames[5].payload);
}

TEST(HikPsFrameInput, AFrameReadByIndexKeepsItsDataAndIndex) {
  const std::vector<PsFrame> frames = SampleFrames();
  CHikPsStream parser;
  CIndexed sink;
  for (size_t i = 0; i < frames.size(); ++i) {
    IndexInfo index{};
    index.fileindex = static_cast<int64_t>(i);
    index.fileoffset = static_cast<int64_t>(1000 * i);
    FrameInfo in{};
    in.framedata = const_cast<uint8_t*>(frames[i].bytes.data());
    in.framedatalen = static_cast<uint32_t>(frames[i].bytes.size());
    ASSERT_EQ(parser.InputFrameWithIndex(&index, &in, &sink), 0u);
  }
  ASSERT_EQ(sink.frames.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(sink.frames[i].data, frames[i].bytes) << i;
    EXPECT_EQ(sink.frames[i].body, frames[i].payload) << i;
    EXPECT_EQ(sink.frames[i].index.fileindex, static_cast<int64_t>(i)) << i;
    EXPECT_EQ(sink.frames[i].index.fileoffset, static_cast<int64_t>(1000 * i)) << i;
  }
}

TEST(HikPsFrameInput, NullArgumentsAreRefused) {
  CHikPsStream parser;
  CFrames frames;
  CIndexed indexed;
  IndexInfo index{};
  FrameInfo empty{};
  const Bytes bytes = SampleFrames().front().bytes;
  FrameInfo in{};
  in.framedata = const_cast<uint8_t*>(bytes.data());
  in.framedatalen = static_cast<uint32_t>(bytes.size());
  EXPECT_EQ(parser.InputFrame(nullptr, &frames), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(parser.InputFrame(&empty, &frames), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(parser.InputFrameWithIndex(nullptr, &in, &indexed), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(parser.InputFrameWithIndex(&index, &in, nullptr), ZM_ERR_NULL_PARAMETER);
  EXPECT_EQ(parser.InputFrameWithIndex(&index, &empty, &indexed), ZM_ERR_NULL_PARAMETER);
  EXPECT_TRUE(frames.frames.empty());
  EXPECT_TRUE(indexed.frames.empty());
}

// A frame cut inside a PES packet gives what it holds; the rest, handed in
// next, ends the packet.
TEST(HikPsFrameInput, APacketCutAtTheEndIsEndedByTheNextInput) {
  const PsFrame whole = SampleFrames().front();
  const std::vector<ZolmarTest::SplitPes> pes = ZolmarTest::SplitProgramStream(whole.bytes);
  ASSERT_GT(pes.size(), 1u);
  const size_t cut = whole.bytes.size() - 100;
  CHikPsStream parser;
  CFrames sink;
  Input(&parser, Bytes(whole.bytes.begin(), whole.bytes.begin() + static_cast<std::ptrdiff_t>(cut)), &sink);
  Input(&parser, Bytes(whole.bytes.begin() + static_cast<std::ptrdiff_t>(cut), whole.bytes.end()), &sink);
  ASSERT_EQ(sink.frames.size(), 2u);
  Bytes before;
  for (size_t i = 0; i + 1 < pes.size(); ++i) before.insert(before.end(), pes[i].payload.begin(), pes[i].payload.end());
  EXPECT_EQ(sink.frames[0].body, before);
  EXPECT_EQ(sink.frames[1].body, pes.back().payload);
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes VideoPes(const Bytes& payload) {
  ZolmarTest::PesSpec spec;
  spec.payload = payload;
  spec.pts = 3600;
  spec.marker = 0;
  return ZolmarTest::Pes(spec);
}

// P frames move the date by the 45 kHz clock since the last I or P frame,
// across the clock's wrap, without losing the parts of a millisecond; a P
// frame whose clock steps back leaves the date where it was.
TEST(HikPsFrameInput, PFramesMoveTheDateByTheirClock) {
  const uint32_t start = 0xFFFFFF00u;
  struct Step {
    uint32_t ticks;  // after the I frame's
    uint32_t millis;
  };
  const Step steps[] = {{1500, 33}, {3000, 66}, {4500, 100}, {1000, 100}, {2500, 133}};
  CHikPsStream parser;
  CFrames sink;
  auto frame = [](uint32_t halfPts, const Bytes& map) {
    ZolmarTest::PesSpec spec;
    spec.payload = Bytes(64, 0x11);
    spec.pts = int64_t{halfPts} * 2;
    spec.marker = 0;
    return Cat({ZolmarTest::PackHeader(), map, ZolmarTest::Pes(spec)});
  };
  Input(&parser, frame(start, ZolmarTest::Hik::HikPsMap({})), &sink);
  for (const Step& s : steps) Input(&parser, frame(start + s.ticks, {}), &sink);
  ASSERT_EQ(sink.frames.size(), 1 + std::size(steps));
  EXPECT_EQ(CheckDate(sink.frames[0].info, 0), "");
  for (size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(+sink.frames[i + 1].info.framesubtype, FRAME_SUBTYPE_P) << i;
    EXPECT_EQ(CheckDate(sink.frames[i + 1].info, steps[i].millis), "") << i;
  }
}

// A damaged frame on a fresh parser, then a good I frame: the damage gives
// at most the payload before it, and never costs the good frame.
TEST(HikPsFrameInput, DamagedFramesAreDroppedWithoutReadingPastThem) {
  const PsFrame good = SampleFrames().front();
  const Bytes map = ZolmarTest::Hik::HikPsMap({});
  const Bytes pack = ZolmarTest::PackHeader();
  const Bytes payload(300, 0x5A);

  Bytes stuffingPast = pack;
  stuffingPast[13] = 0xFF;  // seven stuffing bytes, none there
  Bytes notMpeg2 = pack;
  notMpeg2[4] = 0x24;
  Bytes mapPast = map;
  mapPast[4] = 0x03;  // 0x3xx bytes, fewer there
  Bytes mapTooLong = map;
  mapTooLong[4] = 0x04;
  mapTooLong[5] = 0x10;
  Bytes infoPast = map;
  infoPast[8] = 0x01;  // program descriptors past the map
  Bytes descriptorPast = map;
  descriptorPast[11] = 0x7F;  // the stream descriptor's length
  Bytes entriesPast = map;
  entriesPast[10 + 12] = 0x02;  // the entry area past the map
  Bytes headerPast = VideoPes(Bytes(20, 0x5A));
  headerPast[8] = 0xF0;  // header data past the packet
  Bytes ptsWithoutRoom = VideoPes(payload);
  ptsWithoutRoom[8] = 0;
  Bytes shortPacket = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x02, 0x80, 0x00};
  Bytes notMpeg2Pes = VideoPes(payload);
  notMpeg2Pes[6] = 0x0F;
  Bytes cutPes = VideoPes(payload);
  cutPes.resize(100);

  struct DamageCase {
    const char* name;
    Bytes frame;
    Bytes reported;  // the body the damaged frame gives, if any
  };
  const DamageCase cases[] = {
      {"pack header cut short", Bytes(pack.begin(), pack.begin() + 10), {}},
      {"stuffing past the data", Cat({stuffingPast, {0xFF, 0xFF}}), {}},
      {"MPEG-1 pack", Cat({notMpeg2, map, VideoPes(payload)}), {}},
      {"map length past the data", Cat({pack, mapPast}), {}},
      {"map beyond its limit", Cat({pack, mapTooLong, Bytes(1100, 0)}), {}},
      {"program descriptors past the map", Cat({pack, infoPast, VideoPes(payload)}), {}},
      {"descriptor past its area", Cat({pack, descriptorPast, VideoPes(payload)}), {}},
      {"entries past the map", Cat({pack, entriesPast, VideoPes(payload)}), {}},
      {"PES header past the packet", Cat({pack, map, headerPast}), {}},
      {"time stamp without header room", Cat({pack, map, ptsWithoutRoom}), {}},
      {"packet too short for its header", Cat({pack, map, shortPacket}), {}},
      {"not an MPEG-2 PES", Cat({pack, map, notMpeg2Pes}), {}},
      {"damage after a good packet", Cat({pack, map, VideoPes(payload), headerPast}), {}},
      {"packet cut at the end", Cat({pack, map, VideoPes(payload), cutPes}), payload},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    CHikPsStream parser;
    CFrames sink;
    EXPECT_EQ(Input(&parser, c.frame, &sink), 0u);
    ASSERT_EQ(sink.frames.size(), c.reported.empty() ? 0u : 1u);
    if (!c.reported.empty()) {
      EXPECT_EQ(sink.frames[0].body, c.reported);
    }
    sink.frames.clear();
    EXPECT_EQ(Input(&parser, good.bytes, &sink), 0u);
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0].body, good.payload);
    EXPECT_EQ(+sink.frames[0].info.framesubtype, FRAME_SUBTYPE_I);
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
