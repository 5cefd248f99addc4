// RTP packets built from the committed elementary streams, depacketised
// back into the access units they came from; parameters, loss, reordering
// and packets whose header lengths lie.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ErrorCode.h"
#include "FrameInfo.h"
#include "LogicData.h"
#include "StreamAnalzyer/RTP/RTPStream.h"
#include "fixtures/RTPPacketiser.h"
#include "fixtures/StreamFeeder.h"
#include "zolmar/zolmar.h"

using namespace Quenor::Zolmar;
using namespace ZolmarTest;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kVideoPt = 96;
constexpr uint8_t kAudioPt = 97;

struct Got {
  FrameInfo info;
  Bytes data;
};

class CCollector : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) override {
    frames.push_back({*frame, Bytes(frame->framedata, frame->framedata + frame->framedatalen)});
    return 0;
  }
  std::vector<Got> frames;
};

// One RTP session: the parser, its input and what it reported.
struct Session {
  CRTPStream parser;
  CLogicData input;
  CCollector sink;
  uint16_t sequence = 1;

  Session(int64_t videoEncode, int64_t audioEncode, int64_t sampleRate = 0, int64_t channels = 0) {
    parser.SetParam("rtp_payload_type", kVideoPt);
    parser.SetParam("rtp_audio_payload_type", kAudioPt);
    parser.SetParam("rtp_encode_type", videoEncode);
    parser.SetParam("rtp_audio_encode_type", audioEncode);
    parser.SetParam("rtp_audio_sample", sampleRate);
    parser.SetParam("rtp_audio_channels", channels);
  }
  int Feed(const Bytes& packet) {
    if (input.InputData(packet.data(), static_cast<uint32_t>(packet.size())) != 0) return -100;
    return parser.ParseData(&input, &sink);
  }
  int Send(uint8_t pt, bool marker, uint32_t timestamp, const Bytes& payload) {
    RtpHeader h;
    h.payloadType = pt, h.marker = marker, h.sequence = sequence++, h.timestamp = timestamp;
    return Feed(BuildRtpPacket(h, payload));
  }
  // Every payload of one access unit, the marker on the last.
  void SendUnit(const std::vector<Bytes>& payloads, uint32_t timestamp) {
    for (size_t i = 0; i < payloads.size(); ++i) {
      ASSERT_EQ(Send(kVideoPt, i + 1 == payloads.size(), timestamp, payloads[i]), ZM_OK);
    }
  }
};

struct VideoCase {
  const char* sample;
  NalCodec codec;
  uint32_t mtu;
  NalPacking packing;
};

void ExpectUnitsComeBack(const VideoCase& c, int64_t encodeType) {
  SCOPED_TRACE(std::string(c.sample) + " mtu " + std::to_string(c.mtu));
  const auto units = GroupAccessUnits(SplitAnnexB(ReadDataFile(c.sample)), c.codec);
  ASSERT_GT(units.size(), 1u);
  Session s(encodeType, 0);
  for (size_t i = 0; i < units.size(); ++i) {
    s.SendUnit(PacketiseAccessUnit(units[i], c.codec, c.mtu, c.packing), static_cast<uint32_t>(3600 * i));
  }
  ASSERT_EQ(s.sink.frames.size(), units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const FrameInfo& f = s.sink.frames[i].info;
    EXPECT_EQ(s.sink.frames[i].data, AnnexBOf(units[i])) << "frame " << i;
    EXPECT_EQ(+f.frametype, FRAME_TYPE_VIDEO);
    EXPECT_EQ(+f.streamtype, STREAM_TYPE_RTP);
    EXPECT_EQ(+f.frameseq, i + 1);
    EXPECT_EQ(+f.timestamp, 40 * i);
    EXPECT_EQ(+f.deinterlace, 2u);
  }
}

TEST(CRTPStream, H264AccessUnitsComeBackWhole) {
  const VideoCase cases[] = {
      {"h264/still_176x144.h264", NalCodec::H264, 1400, NalPacking::Single},
      {"h264/still_176x144.h264", NalCodec::H264, 1400, NalPacking::Aggregate},
      {"h264/base_1920x1080_bframes.h264", NalCodec::H264, 1400, NalPacking::Aggregate},
      {"h264/base_1920x1080_bframes.h264", NalCodec::H264, 100, NalPacking::Single},
      {"h264/mbaff_352x288.h264", NalCodec::H264, 64, NalPacking::Aggregate},
  };
  for (const VideoCase& c : cases) ExpectUnitsComeBack(c, ENCODE_TYPE_H264);
}

TEST(CRTPStream, H265AccessUnitsComeBackWhole) {
  const VideoCase cases[] = {
      {"h265/still_64x64.h265", NalCodec::H265, 1400, NalPacking::Single},
      {"h265/slices_320x240.h265", NalCodec::H265, 100, NalPacking::Single},
      {"h265/opengop_320x240.h265", NalCodec::H265, 500, NalPacking::Single},
  };
  for (const VideoCase& c : cases) ExpectUnitsComeBack(c, ENCODE_TYPE_H265);
}

TEST(CRTPStream, ParameterSetsWaitForTheirPicture) {
  const Bytes sps = {0x67, 0x42, 0x00, 0x1E, 0xAB};
  const Bytes pps = {0x68, 0xCE, 0x38, 0x80};
  const Bytes idr = {0x65, 0x88, 0x84, 0x00, 0x33, 0xFF, 0x10, 0x20, 0x30};
  Session s(ENCODE_TYPE_H264, 0);
  // A marker on the parameter sets alone reports nothing.
  ASSERT_EQ(s.Send(kVideoPt, false, 0, sps), ZM_OK);
  ASSERT_EQ(s.Send(kVideoPt, true, 0, pps), ZM_OK);
  EXPECT_TRUE(s.sink.frames.empty());
  const auto fragments = PacketiseAccessUnit({idr}, NalCodec::H264, 3, NalPacking::Single);
  ASSERT_EQ(fragments.size(), 3u);
  s.SendUnit(fragments, 0);
  ASSERT_EQ(s.sink.frames.size(), 1u);
  EXPECT_EQ(s.sink.frames[0].data, AnnexBOf({sps, pps, idr}));
  EXPECT_EQ(+s.sink.frames[0].info.framesubtype, 0u);
}

TEST(CRTPStream, RoutesPacketsByPayloadType) {
  const Bytes slice = {0x41, 0x9A, 0x02};
  const Bytes mulaw = {0x11, 0x22};
  struct {
    const char* name;
    int64_t videoPt, audioPt, videoEncode, audioEncode;
    uint8_t pt;
    int expected;
    uint32_t frameType;  // 0: no frame
  } cases[] = {
      {"defaults refuse everything", 0, 0, 0, 0, 0, ZM_ERR_NULL_PARAMETER, 0},
      {"unknown payload type", 96, 97, 4, 22, 98, ZM_ERR_NULL_PARAMETER, 0},
      {"video without a container", 96, 97, 0, 22, 96, ZM_ERR_NULL_PARAMETER, 0},
      {"unsupported encode type leaves no container", 96, 97, 77, 22, 96, ZM_ERR_NULL_PARAMETER, 0},
      {"audio without a container", 96, 97, 4, 0, 97, ZM_ERR_NULL_PARAMETER, 0},
      {"payload type 0 is audio even as the video type", 0, 97, 4, 22, 0, ZM_OK, FRAME_TYPE_AUDIO},
      {"video", 96, 97, 4, 22, 96, ZM_OK, FRAME_TYPE_VIDEO},
      {"audio", 96, 97, 4, 22, 97, ZM_OK, FRAME_TYPE_AUDIO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CRTPStream parser;
    parser.SetParam("rtp_payload_type", c.videoPt);
    parser.SetParam("rtp_audio_payload_type", c.audioPt);
    parser.SetParam("rtp_encode_type", c.videoEncode);
    parser.SetParam("rtp_audio_encode_type", c.audioEncode);
    CLogicData input;
    CCollector sink;
    RtpHeader h;
    h.payloadType = c.pt, h.marker = true;
    const Bytes packet = BuildRtpPacket(h, c.pt == 96 ? slice : mulaw);
    ASSERT_EQ(input.InputData(packet.data(), static_cast<uint32_t>(packet.size())), 0);
    EXPECT_EQ(parser.ParseData(&input, &sink), c.expected);
    ASSERT_EQ(sink.frames.size(), c.frameType != 0 ? 1u : 0u);
    if (c.frameType != 0) {
      EXPECT_EQ(+sink.frames[0].info.frametype, c.frameType);
    }
  }
}

TEST(CRTPStream, VideoFrameEndsAtTheMarker) {
  Session s(ENCODE_TYPE_H264, 0);
  ASSERT_EQ(s.Send(kVideoPt, false, 0, {0x65, 0x88, 0x01}), ZM_OK);
  EXPECT_TRUE(s.sink.frames.empty());
  // A new encode type makes a new container: what the old one gathered is
  // gone.
  s.parser.SetParam("rtp_encode_type", ENCODE_TYPE_H264);
  ASSERT_EQ(s.Send(kVideoPt, true, 0, {0x65, 0x88, 0x02}), ZM_OK);
  ASSERT_EQ(s.sink.frames.size(), 1u);
  EXPECT_EQ(s.sink.frames[0].data, (Bytes{0, 0, 0, 1, 0x65, 0x88, 0x02}));
}

TEST(CRTPStream, ParametersReadBackAsSet) {
  CRTPStream parser;
  int64_t v = 1234;
  // Container keys without a container leave the caller's value alone.
  for (const char* key : {"rtp_frame_rate", "rtp_channel_id", "rtp_deinter_lace", "rtp_discard_flag"}) {
    parser.SetParam(key, 9);
    EXPECT_TRUE(parser.GetParam(key, &v));
    EXPECT_EQ(v, 1234) << key;
  }
  EXPECT_TRUE(parser.SetParam("no_such_key", 1));
  EXPECT_TRUE(parser.GetParam("no_such_key", &v));
  EXPECT_EQ(v, 1234);

  parser.SetParam("rtp_audio_encode_type", ENCODE_TYPE_G711A);
  parser.SetParam("rtp_channel_id", 5);
  ASSERT_TRUE(parser.GetParam("rtp_channel_id", &v));
  EXPECT_EQ(v, 5);  // the audio container's, with no video container
  parser.SetParam("rtp_encode_type", ENCODE_TYPE_H265);
  const struct {
    const char* key;
    int64_t value, expected;
  } cases[] = {
      {"rtp_encode_type", 12, 12},       {"rtp_payload_type", 96, 96},   {"rtp_audio_payload_type", 8, 8},
      {"rtp_audio_sample", 8000, 8000},  {"rtp_audio_channels", 2, 2},   {"rtp_channel_count", 4, 4},
      {"rtp_channel_id", 3, 3},          {"rtp_discard_flag", 7, 1},     {"rtp_deinter_lace", 1, 1},
      {"rtp_frame_rate", 30, 30},        {"rtp_audio_encode_type", 14, 14},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(parser.SetParam(c.key, c.value));
    int64_t got = -1;
    ASSERT_TRUE(parser.GetParam(c.key, &got));
    EXPECT_EQ(got, c.expected) << c.key;
  }
}

TEST(CRTPStream, ExportedParameterBlockSetsUpTheStream) {
  ZM_HANDLE h = ZM_CreateZolmarEx(static_cast<int32_t>(STREAM_TYPE_RTP), 512000);
  ASSERT_NE(h, 0);
  ZM_RtpParam rtp{};
  rtp.payloadtype = kVideoPt, rtp.encodetype = ENCODE_TYPE_H264, rtp.framerate = 30, rtp.channelid = 2;
  ASSERT_EQ(ZM_SetParam(h, ZM_PARAM_RTP, &rtp, sizeof rtp), 0u);
  ZM_RtpParam read{};
  uint32_t size = sizeof read;
  ASSERT_EQ(ZM_GetParam(h, ZM_PARAM_RTP, &read, &size), 0u);
  EXPECT_EQ(read.payloadtype, kVideoPt);
  EXPECT_EQ(read.encodetype, ENCODE_TYPE_H264);
  EXPECT_EQ(read.framerate, 30u);

  const auto units = GroupAccessUnits(SplitAnnexB(ReadDataFile("h264/still_176x144.h264")), NalCodec::H264);
  uint16_t seq = 1;
  size_t got = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    const auto payloads = PacketiseAccessUnit(units[i], NalCodec::H264, 200, NalPacking::Aggregate);
    for (size_t k = 0; k < payloads.size(); ++k) {
      RtpHeader hd;
      hd.payloadType = kVideoPt, hd.marker = k + 1 == payloads.size(), hd.sequence = seq++;
      hd.timestamp = static_cast<uint32_t>(3600 * i);
      const Bytes packet = BuildRtpPacket(hd, payloads[k]);
      ASSERT_EQ(ZM_ParseData(h, packet.data(), static_cast<uint32_t>(packet.size())), 0u);
      ZM_FrameInfo frame{};
      while (ZM_GetOneFrame(h, &frame) == 0) {
        ASSERT_LT(got, units.size());
        const Bytes expected = AnnexBOf(units[got]);
        EXPECT_EQ(Bytes(frame.framedata, frame.framedata + frame.framedatalen), expected);
        EXPECT_EQ(frame.macurchannel, 2);
        ++got;
      }
    }
  }
  EXPECT_EQ(got, units.size());
  ZM_Destroy(h);
}

// Four frames of two packets each; the plan names the packets sent, in
// order, by (frame, part).
TEST(CRTPStream, LossAndReordering) {
  struct Step {
    int frame, part;
  };
  const struct {
    const char* name;
    bool discard;
    std::vector<Step> plan;
    std::vector<uint32_t> reportedSeq;  // frameseq of the frames reported
    std::vector<size_t> parts;          // packets each reported frame holds
  } cases[] = {
      {"in order", true, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}, {1, 2, 3}, {2, 2, 2}},
      {"a lost packet drops its frame only", true, {{0, 0}, {0, 1}, {1, 1}, {2, 0}, {2, 1}}, {1, 3}, {2, 2}},
      // The late packet opens a frame of its own that the next frame's
      // packets join, so that one goes too.
      {"a reordered pair drops two frames", true, {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 1}},
       {1, 4}, {2, 2}},
      {"without discarding the frame is reported short", false, {{0, 0}, {0, 1}, {1, 1}, {2, 0}, {2, 1}},
       {1, 2, 3}, {2, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(ENCODE_TYPE_H264, 0);
    s.parser.SetParam("rtp_discard_flag", c.discard ? 1 : 0);
    for (const Step& step : c.plan) {
      RtpHeader h;
      h.payloadType = kVideoPt, h.marker = step.part == 1;
      h.sequence = static_cast<uint16_t>(1 + 2 * step.frame + step.part);
      h.timestamp = 3600u * step.frame;
      ASSERT_EQ(s.Feed(BuildRtpPacket(h, {0x65, 0x88, static_cast<uint8_t>(step.part)})), ZM_OK);
    }
    ASSERT_EQ(s.sink.frames.size(), c.reportedSeq.size());
    for (size_t i = 0; i < c.reportedSeq.size(); ++i) {
      EXPECT_EQ(+s.sink.frames[i].info.frameseq, c.reportedSeq[i]);
      EXPECT_EQ(s.sink.frames[i].data.size(), 7 * c.parts[i]);
    }
  }
}

TEST(CRTPStream, AacFramesGetTheirAdtsHeaderBack) {
  const auto adts = SplitAdts(ReadDataFile("aac/aac_22050_mono.aac"));
  ASSERT_GT(adts.size(), 2u);
  Session s(0, ENCODE_TYPE_AAC, 22050, 1);
  for (size_t i = 0; i < adts.size(); ++i) {
    ASSERT_EQ(s.Send(kAudioPt, true, static_cast<uint32_t>(1024 * i), AacPayloadOf(adts[i])), ZM_OK);
  }
  ASSERT_EQ(s.sink.frames.size(), adts.size());
  for (size_t i = 0; i < adts.size(); ++i) {
    const FrameInfo& f = s.sink.frames[i].info;
    EXPECT_EQ(s.sink.frames[i].data, adts[i]) << "frame " << i;
    EXPECT_EQ(+f.frametype, FRAME_TYPE_AUDIO);
    EXPECT_EQ(+f.encodetype, ENCODE_TYPE_AAC);
    EXPECT_EQ(+f.samplespersec, 22050u);
    EXPECT_EQ(+f.channels, 1u);
    EXPECT_EQ(+f.frameseq, i + 1);
    EXPECT_EQ(+f.timestamp, 46 * i);
  }
}

TEST(CRTPStream, AudioPayloadsByCodec) {
  const struct {
    const char* name;
    uint32_t encodeType, rate;
    Bytes payload;
    Bytes expected;  // empty: no frame
  } cases[] = {
      {"16-bit PCM turns little-endian", ENCODE_TYPE_PCM16, 8000, {1, 2, 3, 4}, {2, 1, 4, 3}},
      {"16-bit PCM of half a sample waits", ENCODE_TYPE_PCM16, 8000, {1, 2, 3}, {}},
      {"G.711 as carried", ENCODE_TYPE_G711A, 8000, {9, 8, 7}, {9, 8, 7}},
      {"MPEG audio loses its payload header", ENCODE_TYPE_MPEG_AUDIO, 44100, {0, 0, 0, 0, 0xFF, 0xFD, 0x90}, {0xFF, 0xFD, 0x90}},
      {"MPEG audio header alone", ENCODE_TYPE_MPEG_AUDIO, 44100, {0, 0, 0, 0}, {}},
      {"AAC at 16000 Hz mono", ENCODE_TYPE_AAC, 16000, {0, 0x10, 0, 0x10, 0xAB, 0xCD},
       {0xFF, 0xF1, 0x60, 0x40, 0x01, 0x3F, 0xFC, 0xAB, 0xCD}},
      {"AAC without an access unit", ENCODE_TYPE_AAC, 16000, {0, 0x10, 0, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(0, c.encodeType, c.rate, 1);
    ASSERT_EQ(s.Send(kAudioPt, false, 0, c.payload), ZM_OK);
    ASSERT_EQ(s.sink.frames.size(), c.expected.empty() ? 0u : 1u);
    if (!c.expected.empty()) {
      EXPECT_EQ(s.sink.frames[0].data, c.expected);
    }
  }
}

// Packets whose lengths lie, against a parser set up for H.264 or H.265.
TEST(CRTPStream, MalformedPacketsAreRefusedSafely) {
  auto header = [](uint8_t first, const Bytes& rest) {
    Bytes p = {first, 0x80 | kVideoPt, 0, 1, 0, 0, 0, 0, 1, 2, 3, 4};
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
  };
  const struct {
    const char* name;
    uint32_t encodeType;
    Bytes packet;
    int expected;
    Bytes frame;  // empty: no frame
  } cases[] = {
      {"shorter than the fixed header", 4, {0x80, 0xE0, 0, 1, 0, 0, 0, 0, 1, 2, 3}, ZM_ERR_NULL_PARAMETER, {}},
      {"version 1", 4, header(0x40, {0x65, 1}), ZM_ERR_NULL_PARAMETER, {}},
      {"CSRC list beyond the packet", 4, header(0x8F, {0x65, 1, 2, 3}), ZM_ERR_NULL_PARAMETER, {}},
      {"extension header cut", 4, header(0x90, {0xBE, 0xDE}), ZM_ERR_NULL_PARAMETER, {}},
      {"extension longer than the packet", 4, header(0x90, {0xBE, 0xDE, 0x40, 0x00, 0x65, 1}),
       ZM_ERR_NULL_PARAMETER, {}},
      {"padding longer than the payload", 4, header(0xA0, {0x65, 1, 200}), ZM_ERR_NULL_PARAMETER, {}},
      {"padding that leaves nothing", 4, header(0xA0, {0x65, 3}), ZM_ERR_NULL_PARAMETER, {}},
      {"extension after the CSRC list", 4,
       header(0x91, {9, 9, 9, 9, 0xBE, 0xDE, 0, 1, 7, 7, 7, 7, 0x65, 0x88}), ZM_OK, {0, 0, 0, 1, 0x65, 0x88}},
      {"padding excluded", 4, header(0xA0, {0x65, 0x88, 0, 2}), ZM_OK, {0, 0, 0, 1, 0x65, 0x88}},
      {"FU-A without its FU header", 4, header(0x80, {0x7C}), ZM_OK, {}},
      {"STAP-A unit longer than the packet", 4, header(0x80, {0x18, 0, 3, 0x65, 0x88, 0, 50, 0x41}), ZM_OK,
       {0, 0, 0, 1, 0x65, 0x88, 0}},
      {"STAP-A size cut", 4, header(0x80, {0x18, 0}), ZM_OK, {}},
      {"H.265 FU of its headers only", 12, header(0x80, {0x62, 0x01, 0x93}), ZM_OK, {}},
      {"H.265 FU of two bytes", 12, header(0x80, {0x62, 0x01}), ZM_OK, {}},
      {"MPEG-2 video loses its video header", 9, header(0x80, {0, 0, 0x18, 0, 0, 0, 1, 0xB3, 0x0B}), ZM_OK,
       {0, 0, 1, 0xB3, 0x0B}},
      {"MPEG-2 video header alone", 9, header(0x80, {0, 0, 0x18, 0}), ZM_OK, {}},
      {"H.265 aggregation packet ignored", 12, header(0x80, {0x60, 0x01, 0, 3, 0x26, 0x01, 0xAF}), ZM_OK, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(c.encodeType, 0);
    EXPECT_EQ(s.Feed(c.packet), c.expected);
    ASSERT_EQ(s.sink.frames.size(), c.frame.empty() ? 0u : 1u);
    if (!c.frame.empty()) {
      EXPECT_EQ(s.sink.frames[0].data, c.frame);
    }
  }
}

TEST(CRTPStream, RefusedPacketEndsTheFrameBeingGathered) {
  Session s(ENCODE_TYPE_H264, 0);
  ASSERT_EQ(s.Send(kVideoPt, false, 0, {0x65, 0x88, 1}), ZM_OK);
  RtpHeader h;
  h.payloadType = kVideoPt, h.padding = 1;
  Bytes bad = BuildRtpPacket(h, {0x65});
  bad.back() = 100;  // padding beyond the payload
  EXPECT_EQ(s.Feed(bad), ZM_ERR_NULL_PARAMETER);
  ASSERT_EQ(s.Send(kVideoPt, true, 0, {0x41, 0x9A, 2}), ZM_OK);
  ASSERT_EQ(s.sink.frames.size(), 1u);
  EXPECT_EQ(s.sink.frames[0].data, (Bytes{0, 0, 0, 1, 0x41, 0x9A, 2}));
}

TEST(CRTPStream, FrameWithoutMarkerStaysBounded) {
  Session s(ENCODE_TYPE_H264, 0);
  const Bytes fragment(1400, 0x5A);
  Bytes middle = {0x7C, 0x05};
  middle.insert(middle.end(), fragment.begin(), fragment.end());
  ASSERT_EQ(s.Send(kVideoPt, false, 0, {0x7C, 0x85, 0x88}), ZM_OK);
  const size_t packets = CRTPMediaContainer::kMaxFrameBytes / fragment.size() + 10;
  for (size_t i = 0; i < packets; ++i) ASSERT_EQ(s.Send(kVideoPt, false, 0, middle), ZM_OK);
  ASSERT_EQ(s.Send(kVideoPt, true, 0, {0x7C, 0x45, 0x01}), ZM_OK);
  ASSERT_EQ(s.sink.frames.size(), 1u);
  EXPECT_LE(s.sink.frames[0].data.size(), CRTPMediaContainer::kMaxFrameBytes);
}

}  // namespace
