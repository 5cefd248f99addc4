// The program-stream parser over program streams made by a DVD muxer (with a
// stream map spliced in, as cameras write one), hand-built packs for the
// stream map and its descriptors, packet input, and damaged streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FrameInfo.h"
#include "LogicData.h"
#include "Osmelt/Packet.h"
#include "StreamAnalzyer/MPEG-2/PSStream.h"
#include "fixtures/PSBuilder.h"
#include "fixtures/StreamFeeder.h"
#include "fixtures/TestData.h"

namespace {

using namespace Quenor::Zolmar;
using ZolmarTest::FedFrame;
using ZolmarTest::PSBytes;

ZolmarTest::ParserMaker PsMaker() {
  return [] { return std::unique_ptr<IStreamAnalzyer>(new CPSStream()); };
}

struct SampleCase {
  const char* name;
  uint8_t videoStreamType;
  uint8_t videoId;
  uint8_t audioStreamType;
  uint32_t videoEncodeType;
  uint32_t audioEncodeType;  // 0: the audio is not read (private stream 1)
  // The muxer began every picture in a PES packet of its own, so the
  // pictures are whole and parsed as such.
  bool picturesAligned;
};

PSBytes SampleWithMap(const SampleCase& c) {
  const PSBytes raw = ZolmarTest::ReadDataFile(std::string("ps/") + c.name + ".mpg");
  const PSBytes map = ZolmarTest::StreamMap({{c.videoStreamType, c.videoId, {}}, {c.audioStreamType, 0xC0, {}}});
  return ZolmarTest::InsertAfterFirstPackHeader(raw, map);
}

std::vector<FedFrame> OfType(const std::vector<FedFrame>& frames, uint32_t type) {
  std::vector<FedFrame> out;
  for (const auto& f : frames) {
    if (f.info.frametype == type) out.push_back(f);
  }
  return out;
}

struct PacketFrame;
std::vector<PacketFrame> FeedPackets(const PSBytes& stream, size_t chunk);
void CheckPacketInput(const PSBytes& stream, const PSBytes& videoBytes, size_t audioFrames);

class PSSampleTest : public ::testing::TestWithParam<SampleCase> {};

// The muxer fills every pack, so a PES packet may carry the end of one access
// unit and the start of the next; pictures are cut at PES boundaries then.
// Whatever the cut, every payload byte arrives once, in order.
TEST_P(PSSampleTest, EveryPayloadByteArrivesOnceEveryWayTheStreamIsCut) {
  const SampleCase c = GetParam();
  const PSBytes stream = SampleWithMap(c);
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(PsMaker(), stream, true);
  ASSERT_EQ(fed.fault, "");
  PSBytes videoBytes;
  std::vector<ZolmarTest::SplitPes> audioPes;
  for (const auto& pes : ZolmarTest::SplitProgramStream(stream)) {
    if (pes.streamId == c.videoId) ZolmarTest::Append(videoBytes, pes.payload);
    if (pes.streamId == 0xC0) audioPes.push_back(pes);
  }
  PSBytes pictures;
  const auto video = OfType(fed.frames, FRAME_TYPE_VIDEO);
  ASSERT_FALSE(video.empty());
  bool seenI = false;
  for (size_t i = 0; i < video.size(); ++i) {
    SCOPED_TRACE(i);
    const FrameInfo f = video[i].info;
    ZolmarTest::Append(pictures, video[i].body);
    // Later pictures carry the codec values of the last I picture.
    seenI = seenI || f.framesubtype == FRAME_SUBTYPE_I;
    if (seenI) {
      EXPECT_EQ(+f.encodetype, c.videoEncodeType);
    }
    EXPECT_EQ(+f.streamtype, STREAM_TYPE_PS);
    EXPECT_EQ(+f.frameseq, i + 1);
    if (c.picturesAligned) {
      EXPECT_EQ(+f.width, 176u);
      EXPECT_EQ(+f.height, 144u);
    }
  }
  if (c.picturesAligned) {
    EXPECT_EQ(+video[0].info.framesubtype, FRAME_SUBTYPE_I);
  }
  EXPECT_EQ(pictures, videoBytes);
  CheckPacketInput(stream, videoBytes, OfType(fed.frames, FRAME_TYPE_AUDIO).size());
  const auto audio = OfType(fed.frames, FRAME_TYPE_AUDIO);
  if (c.audioEncodeType == 0) {
    EXPECT_TRUE(audio.empty()) << "private stream 1 is passed over";
    return;
  }
  ASSERT_EQ(audio.size(), audioPes.size());
  for (size_t i = 0; i < audio.size(); ++i) {
    SCOPED_TRACE(i);
    const FrameInfo a = audio[i].info;
    EXPECT_EQ(audio[i].body, audioPes[i].payload);
    EXPECT_EQ(+a.encodetype, c.audioEncodeType);
    EXPECT_EQ(+a.samplespersec, 48000u);
    EXPECT_EQ(+a.channels, 1u);
    EXPECT_EQ(static_cast<int64_t>(a.timestamp), audioPes[i].pts / 90);
    EXPECT_EQ(+a.frameseq, i + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, PSSampleTest,
                         ::testing::Values(SampleCase{"m2v_mp2", 0x02, 0xE0, 0x04, 9, 31, true},
                                           SampleCase{"h264_mp2", 0x1B, 0xE2, 0x04, 4, 31, false},
                                           SampleCase{"h265_ac3", 0x24, 0xE0, 0x81, 12, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });


// Packet input: the stream cut into packets of chunk bytes (0: one packet),
// each handed over with its ParseData call, then FlushBuffer. Frame bytes
// are gathered from the packet lists, which the sink owns.
struct PacketFrame {
  FrameInfo info;
  PSBytes body;
};

class CPacketSink : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) override {
    PacketFrame f{*frame, {}};
    for (uint32_t i = 0; frame->packetlist != nullptr && i < frame->packetcount; ++i) {
      const auto& packet = frame->packetlist[i];
      f.body.insert(f.body.end(), packet.getBuffer(), packet.getBuffer() + packet.size());
    }
    delete[] frame->packetlist;
    frames.push_back(f);
    return 0;
  }
  std::vector<PacketFrame> frames;
};

std::vector<PacketFrame> FeedPackets(const PSBytes& stream, size_t chunk) {
  CPSStream parser;
  CLogicData input;
  CPacketSink sink;
  for (size_t at = 0; at < stream.size();) {
    const size_t n = chunk == 0 ? stream.size() : std::min(chunk, stream.size() - at);
    Quenor::Memory::CPacket packet(static_cast<uint32_t>(n));
    packet.putBuffer(stream.data() + at, static_cast<uint32_t>(n));
    EXPECT_EQ(input.InputPacket(packet), 0);
    EXPECT_EQ(parser.ParseData(&input, &sink), 0);
    at += n;
  }
  parser.FlushBuffer(&input, &sink);
  return sink.frames;
}

// Packet input delivers the same payload bytes, in 1-byte to whole packets.
void CheckPacketInput(const PSBytes& stream, const PSBytes& videoBytes, size_t audioFrames) {
  for (size_t chunk : {size_t{0}, size_t{7}, size_t{4096}}) {
    SCOPED_TRACE(chunk);
    PSBytes pictures;
    size_t audio = 0;
    for (const auto& f : FeedPackets(stream, chunk)) {
      if (f.info.frametype == FRAME_TYPE_VIDEO) ZolmarTest::Append(pictures, f.body);
      if (f.info.frametype == FRAME_TYPE_AUDIO) ++audio;
    }
    EXPECT_EQ(pictures, videoBytes);
    EXPECT_EQ(audio, audioFrames);
  }
}

// Pictures of an elementary-stream sample, one access unit after another in
// PES packets of their own: each comes out whole, typed as the reference
// says, with the time stamp of its first packet.
struct UnitCase {
  const char* name;
  const char* stream;
  const char* frames;  // ffprobe frame list: CSV (pos first) or key=value
  uint8_t streamType;
  uint32_t encodeType;
  uint32_t width;
  uint32_t height;
  // Packet input parses a picture from copies of its first 1000 bytes only;
  // the encoder's long SEI units push the first slice beyond them.
  bool sliceInProbe;
};

struct RefUnit {
  size_t pos;
  char type;
};

std::vector<RefUnit> ReadUnits(const std::string& name) {
  std::vector<RefUnit> units;
  std::FILE* f = std::fopen(ZolmarTest::DataPath(name).c_str(), "r");
  if (f == nullptr) return units;
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    std::string text(line);
    if (text.find("pkt_pos=") == 0) {
      const size_t type = text.find("pict_type=");
      units.push_back({std::stoul(text.substr(8)), text[type + 10]});
    } else if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
      const size_t comma = text.find(',', text.find(',', text.find(',') + 1) + 1);
      units.push_back({std::stoul(text), text[comma + 1]});
    }
  }
  std::fclose(f);
  return units;
}

std::vector<PSBytes> CutUnits(const PSBytes& es, const std::vector<RefUnit>& refs) {
  std::vector<PSBytes> units;
  for (size_t i = 0; i < refs.size(); ++i) {
    const size_t end = i + 1 < refs.size() ? refs[i + 1].pos : es.size();
    units.emplace_back(es.begin() + static_cast<std::ptrdiff_t>(refs[i].pos),
                       es.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return units;
}

class PSUnitTest : public ::testing::TestWithParam<UnitCase> {};

TEST_P(PSUnitTest, EachAccessUnitIsOnePicture) {
  const UnitCase c = GetParam();
  const std::vector<RefUnit> refs = ReadUnits(c.frames);
  ASSERT_FALSE(refs.empty());
  const std::vector<PSBytes> units = CutUnits(ZolmarTest::ReadDataFile(c.stream), refs);
  const PSBytes stream = ZolmarTest::ProgramStreamOf(units, c.streamType, 700);
  const ZolmarTest::FeedResult fed = ZolmarTest::FeedEveryWay(PsMaker(), stream, true);
  ASSERT_EQ(fed.fault, "");
  ASSERT_EQ(fed.frames.size(), units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    SCOPED_TRACE(i);
    const FrameInfo f = fed.frames[i].info;
    EXPECT_EQ(fed.frames[i].body, units[i]);
    EXPECT_EQ(+f.frametype, FRAME_TYPE_VIDEO);
    EXPECT_EQ(+f.encodetype, c.encodeType);
    EXPECT_EQ(+f.streamtype, STREAM_TYPE_PS);
    EXPECT_EQ(+f.width, c.width);
    EXPECT_EQ(+f.height, c.height);
    EXPECT_EQ(+f.timestamp, (i + 1) * 40);
    EXPECT_EQ(+f.frameseq, i + 1);
    const uint32_t expected = refs[i].type == 'I' ? 0 : refs[i].type == 'P' ? 1 : 2;
    EXPECT_EQ(+f.framesubtype, expected);
    EXPECT_EQ(+f.taga1flag, 0u);
  }
  // Packet input reports the same pictures, as packet lists.
  for (size_t chunk : {size_t{0}, size_t{1}, size_t{188}, size_t{4096}}) {
    SCOPED_TRACE(chunk);
    const std::vector<PacketFrame> packets = FeedPackets(stream, chunk);
    ASSERT_EQ(packets.size(), units.size());
    for (size_t i = 0; i < units.size(); ++i) {
      const FrameInfo f = packets[i].info;
      EXPECT_EQ(packets[i].body, units[i]) << i;
      EXPECT_EQ(+f.streamtype, STREAM_TYPE_RAW) << i;
      EXPECT_EQ(+f.timestamp, +fed.frames[i].info.timestamp) << i;
      if (c.sliceInProbe) {
        EXPECT_EQ(+f.framesubtype, +fed.frames[i].info.framesubtype) << i;
        EXPECT_EQ(+f.encodetype, c.encodeType) << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Units, PSUnitTest,
    ::testing::Values(UnitCase{"H264", "h264/still_176x144.h264", "h264/still_176x144.frames.csv", 0x1B, 4, 176, 144, true},
                      UnitCase{"H265", "h265/slices_320x240.h265", "h265/slices_320x240.frames.csv", 0x24, 12, 320,
                               240, false},
                      UnitCase{"MPEG2", "mpeg2/rate15_176x144.m2v", "mpeg2/rate15_176x144.frames.txt", 0x02, 9, 176,
                               144, true}),
    [](const auto& info) { return std::string(info.param.name); });

// With Hik's descriptors, later pictures date themselves from the last I
// picture by their time stamps, carried through the calendar.
TEST(PSHikDate, LaterPicturesCarryFromTheLastIPicture) {
  const std::vector<PSBytes> units =
      CutUnits(ZolmarTest::ReadDataFile("h264/still_176x144.h264"), ReadUnits("h264/still_176x144.frames.csv"));
  const PSBytes map = ZolmarTest::StreamMap({{0x1B, 0xE0, ZolmarTest::HikVideoDescriptor(176, 144, 3600, false, 0)}},
                                            ZolmarTest::HikStreamDescriptor(2024, 12, 31, 23, 59, 59, 990));
  const ZolmarTest::FeedResult fed =
      ZolmarTest::FeedEveryWay(PsMaker(), ZolmarTest::ProgramStreamOf(units, 0x1B, 700, map), true);
  ASSERT_EQ(fed.fault, "");
  ASSERT_GE(fed.frames.size(), 3u);
  struct Date {
    uint32_t year, month, day, hour, minute, second, millisecond;
  };
  const Date expected[3] = {{2024, 12, 31, 23, 59, 59, 990}, {2025, 1, 1, 0, 0, 0, 30}, {2025, 1, 1, 0, 0, 0, 70}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const FrameInfo f = fed.frames[i].info;
    EXPECT_EQ(+f.streamtype, STREAM_TYPE_HIKPS);
    EXPECT_EQ(+f.rate, 25u);
    const Date got{f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond};
    EXPECT_EQ(std::memcmp(&got, &expected[i], sizeof got), 0)
        << got.year << "-" << got.month << "-" << got.day << " " << got.hour << ":" << got.minute << ":"
        << got.second << "." << got.millisecond;
  }
}

// Pictures in decode order step back in time (a B picture after the later
// picture it refers to), and the 33-bit clock wraps: the date follows each
// picture's own time stamp from the I picture on, never the 32-bit
// difference of a step back.
TEST(PSHikDate, StepsBackAndTheClockWrapDateEachPictureByItsStamp) {
  const std::vector<PSBytes> units =
      CutUnits(ZolmarTest::ReadDataFile("h264/still_176x144.h264"), ReadUnits("h264/still_176x144.frames.csv"));
  ASSERT_GE(units.size(), 5u);
  const PSBytes map = ZolmarTest::StreamMap({{0x1B, 0xE0, ZolmarTest::HikVideoDescriptor(176, 144, 3600, false, 0)}},
                                            ZolmarTest::HikStreamDescriptor(2024, 12, 31, 23, 59, 59, 900));
  constexpr int64_t kWrap = int64_t{1} << 33;
  struct Case {
    const char* name;
    std::vector<int64_t> pts;
    std::vector<uint32_t> msAfterI;  // the date of each picture, from the I picture's
  };
  const Case cases[] = {
      {"DecodeOrder", {3600, 14400, 7200, 10800, 25200}, {0, 120, 40, 80, 240}},
      {"BeforeTheIPicture", {7200, 3600, 10800, 14400, 18000}, {0, 0, 40, 80, 120}},
      {"ClockWraps", {kWrap - 7200, 3600, kWrap - 3600, 7200, 10800}, {0, 120, 40, 160, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PSBytes> five(units.begin(), units.begin() + 5);
    const ZolmarTest::FeedResult fed =
        ZolmarTest::FeedEveryWay(PsMaker(), ZolmarTest::ProgramStreamOf(five, 0x1B, 700, map, c.pts), true);
    ASSERT_EQ(fed.fault, "");
    ASSERT_EQ(fed.frames.size(), 5u);
    ASSERT_EQ(+fed.frames[0].info.framesubtype, FRAME_SUBTYPE_I);
    for (size_t i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      const FrameInfo f = fed.frames[i].info;
      EXPECT_EQ(+f.timestamp, static_cast<uint32_t>(c.pts[i] / 90));
      // 23:59:59.900 on the last day of 2024, moved on by at most a second.
      const uint32_t ms = 900 + c.msAfterI[i];
      const bool nextDay = ms >= 1000;
      EXPECT_EQ(+f.year, nextDay ? 2025u : 2024u);
      EXPECT_EQ(+f.month, nextDay ? 1u : 12u);
      EXPECT_EQ(+f.day, nextDay ? 1u : 31u);
      EXPECT_EQ(+f.hour, nextDay ? 0u : 23u);
      EXPECT_EQ(+f.second, nextDay ? 0u : 59u);
      EXPECT_EQ(+f.millisecond, ms % 1000);
    }
  }
}

// After a flush the next input starts afresh: the same stream again gives
// the same pictures again, with the same container bytes (the pack header
// made up by the flush is no part of them), and nothing is held.
TEST(PSFlush, InputAfterAFlushStartsAfresh) {
  const std::vector<PSBytes> units =
      CutUnits(ZolmarTest::ReadDataFile("h264/still_176x144.h264"), ReadUnits("h264/still_176x144.frames.csv"));
  const PSBytes stream = ZolmarTest::ProgramStreamOf(units, 0x1B, 700);
  const ZolmarTest::FlushedPasses fed = ZolmarTest::FeedFlushedPasses(PsMaker(), stream, 2);
  EXPECT_EQ(fed.results, std::vector<int>(4, 0));
  EXPECT_EQ(fed.held, std::vector<uint32_t>(2, 0));
  ASSERT_EQ(fed.frames.size(), 2 * units.size());
  for (size_t i = 0; i < fed.frames.size(); ++i) {
    EXPECT_EQ(fed.frames[i].body, units[i % units.size()]) << i;
    EXPECT_EQ(fed.frames[i].data, fed.frames[i % units.size()].data) << i;
  }
}

// A clear forgets the packet the parser was waiting for: a stream fed after
// it that is shorter than that packet is read whole at its flush, not held
// for the size the packet needed.
TEST(PSClear, AStreamAfterAClearIsNotHeldForAPacketWaitedForBeforeIt) {
  const std::vector<PSBytes> units =
      CutUnits(ZolmarTest::ReadDataFile("h264/still_176x144.h264"), ReadUnits("h264/still_176x144.frames.csv"));
  const PSBytes stream = ZolmarTest::ProgramStreamOf(units, 0x1B, 700);
  const PSBytes large = ZolmarTest::ProgramStreamOf({PSBytes(60000, 0x11)}, 0x1B, 60000);
  ASSERT_LT(stream.size(), large.size() / 2);
  CPSStream parser;
  CLogicData input;
  struct CSink : IFrameCallBack {
    int OnFrame(FrameInfo* f, FrameExtInfo*) override {
      if (f->frametype == FRAME_TYPE_VIDEO) bodies.emplace_back(f->framebody, f->framebody + f->framebodylen);
      return 0;
    }
    std::vector<PSBytes> bodies;
  } sink;
  input.InputData(large.data(), static_cast<uint32_t>(large.size() / 2));
  EXPECT_EQ(parser.ParseData(&input, &sink), 0);
  input.Clear();
  parser.ResetParse();
  input.InputData(stream.data(), static_cast<uint32_t>(stream.size()));
  EXPECT_EQ(parser.ParseData(&input, &sink), 0);
  EXPECT_EQ(parser.FlushBuffer(&input, &sink), 0);
  EXPECT_EQ(sink.bodies, units);
}

}  // namespace
