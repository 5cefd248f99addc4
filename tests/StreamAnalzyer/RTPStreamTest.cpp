// RTP packets built from the committed elementary streams, depacketised
// back into the access units they came from; parameters, loss, reordering
// and packets whose header lengths lie.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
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

// Both numbers lie in the range RTP leaves for dynamic payload types, so the parser can't tell the
// codec from them and has to be given encode types as parameters. They fit in seven bits, which
// leaves the top bit of the second header byte free for the marker: 0x80 | 96 is 0xE0.
constexpr uint8_t kVideoPt = 96;
constexpr uint8_t kAudioPt = 97;

// The info is a plain copy, so its pointers still lead into the parser's memory. Tests compare
// data, which was copied while the callback ran and stays valid whatever is parsed afterwards.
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
  // Counts the packets that go through Send, video and audio alike. Packets given to Feed directly
  // leave it alone, so a test that mixes both has to keep an eye on gaps itself.
  uint16_t sequence = 1;

  // An encode type of 0 leaves that medium without a container, and its packets are then refused.
  // Sessions made with (encode, 0) or (0, encode) therefore carry one medium.
  Session(int64_t videoEncode, int64_t audioEncode, int64_t sampleRate = 0, int64_t channels = 0) {
    parser.SetParam("rtp_payload_type", kVideoPt);
    parser.SetParam("rtp_audio_payload_type", kAudioPt);
    parser.SetParam("rtp_encode_type", videoEncode);
    parser.SetParam("rtp_audio_encode_type", audioEncode);
    parser.SetParam("rtp_audio_sample", sampleRate);
    parser.SetParam("rtp_audio_channels", channels);
  }
  // The parser runs once per packet, straight after the bytes went in, so the returned code
  // belongs to this packet. The value -100 means the input did not take the bytes and the parser
  // was not run.
  int Feed(const Bytes& packet) {
    if (input.InputData(packet.data(), static_cast<uint32_t>(packet.size())) != 0) return -100;
    return parser.ParseData(&input, &sink);
  }
  // The sequence number goes up with each call, so packets sent one after another show no gap. The
  // default source is the one a fresh RtpHeader carries, which keeps a session on a single sender
  // unless a test names another.
  int Send(uint8_t pt, bool marker, uint32_t timestamp, const Bytes& payload, uint32_t ssrc = RtpHeader{}.ssrc) {
    RtpHeader h;
    h.payloadType = pt, h.marker = marker, h.sequence = sequence++, h.timestamp = timestamp, h.ssrc = ssrc;
    return Feed(BuildRtpPacket(h, payload));
  }
  // Every payload of one access unit, the marker on the last.
  void SendUnit(const std::vector<Bytes>& payloads, uint32_t timestamp) {
    // A failed ASSERT here leaves SendUnit but not the test that called it, which goes on and then
    // fails again on the number of frames. An empty list sends nothing, and so no marker either.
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

// The round trip: the sample is split into NAL units, these are grouped into access units and
// packetised, and the parser must give back one frame per unit, in order. At least two units are
// asked for, since a single one would not show that frames are cut apart at the right place.
void ExpectUnitsComeBack(const VideoCase& c, int64_t encodeType) {
  SCOPED_TRACE(std::string(c.sample) + " mtu " + std::to_string(c.mtu));
  const auto units = GroupAccessUnits(SplitAnnexB(ReadDataFile(c.sample)), c.codec);
  ASSERT_GT(units.size(), 1u);
  Session s(encodeType, 0);
  for (size_t i = 0; i < units.size(); ++i) {
    // Video runs on RTP's 90 kHz clock, so 3600 ticks are 40 ms: unit 5 is stamped 18000 and
    // expected at 200 ms below.
    s.SendUnit(PacketiseAccessUnit(units[i], c.codec, c.mtu, c.packing), static_cast<uint32_t>(3600 * i));
  }
  ASSERT_EQ(s.sink.frames.size(), units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const FrameInfo& f = s.sink.frames[i].info;
    // The payloads carry no start codes, so the parser has to put one before each NAL unit again.
    // The comparison is with the rebuilt unit, not with the bytes of the file, which may use start
    // codes of another length.
    EXPECT_EQ(s.sink.frames[i].data, AnnexBOf(units[i])) << "frame " << i;
    EXPECT_EQ(+f.frametype, FRAME_TYPE_VIDEO);
    EXPECT_EQ(+f.streamtype, STREAM_TYPE_RTP);
    EXPECT_EQ(+f.frameseq, i + 1);
    EXPECT_EQ(+f.timestamp, 40 * i);
    // No test step has set rtp_deinter_lace here, so this is the value reported by default. With
    // the key set to 1 the field becomes 0, as ContainerKeysHoldWhateverTheKeyOrder checks.
    EXPECT_EQ(+f.deinterlace, 2u);
  }
}

// The limits of 100 and 64 bytes force larger NAL units into FU-A fragments, while Aggregate lets
// small ones such as parameter sets share a STAP-A packet. Between them the cases take the parser
// through single, fragmented and aggregated payloads.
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

// All cases pack singly, because the parser ignores H.265 aggregation packets: their content would
// be missing from the frames. MalformedPacketsAreRefusedSafely holds the row for that.
TEST(CRTPStream, H265AccessUnitsComeBackWhole) {
  const VideoCase cases[] = {
      {"h265/still_64x64.h265", NalCodec::H265, 1400, NalPacking::Single},
      {"h265/slices_320x240.h265", NalCodec::H265, 100, NalPacking::Single},
      {"h265/opengop_320x240.h265", NalCodec::H265, 500, NalPacking::Single},
  };
  for (const VideoCase& c : cases) ExpectUnitsComeBack(c, ENCODE_TYPE_H265);
}

// The low five bits of the first byte give the H.264 NAL type: 0x67 is 7 (SPS), 0x68 is 8 (PPS)
// and 0x65 is 5 (IDR slice). A marker closes a frame when a picture has been gathered; before that
// the parameter sets stay in the buffer and come out in front of the next picture.
TEST(CRTPStream, ParameterSetsWaitForTheirPicture) {
  const Bytes sps = {0x67, 0x42, 0x00, 0x1E, 0xAB};
  const Bytes pps = {0x68, 0xCE, 0x38, 0x80};
  const Bytes idr = {0x65, 0x88, 0x84, 0x00, 0x33, 0xFF, 0x10, 0x20, 0x30};
  Session s(ENCODE_TYPE_H264, 0);
  // A marker on the parameter sets alone reports nothing.
  ASSERT_EQ(s.Send(kVideoPt, false, 0, sps), ZM_OK);
  ASSERT_EQ(s.Send(kVideoPt, true, 0, pps), ZM_OK);
  EXPECT_TRUE(s.sink.frames.empty());
  // Fragments drop the NAL header byte and carry its type in their own header, so eight of the
  // nine bytes are left to split, as 3, 3 and 2. The parser has to rebuild the 0x65 from the
  // fragment headers.
  const auto fragments = PacketiseAccessUnit({idr}, NalCodec::H264, 3, NalPacking::Single);
  ASSERT_EQ(fragments.size(), 3u);
  s.SendUnit(fragments, 0);
  ASSERT_EQ(s.sink.frames.size(), 1u);
  EXPECT_EQ(s.sink.frames[0].data, AnnexBOf({sps, pps, idr}));
  EXPECT_EQ(+s.sink.frames[0].info.framesubtype, 0u);
}

// A packet is accepted when its payload type names a medium and that medium has a container. Both
// must hold, so the rows take one away at a time. Payload type 0 goes to audio even where it is
// also set as the video type, since RTP assigns that number to mu-law audio.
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
    // The marker lets the single video packet end its frame at once; otherwise the video row would
    // return ZM_OK with no frame to look at.
    h.payloadType = c.pt, h.marker = true;
    const Bytes packet = BuildRtpPacket(h, c.pt == 96 ? slice : mulaw);
    ASSERT_EQ(input.InputData(packet.data(), static_cast<uint32_t>(packet.size())), 0);
    EXPECT_EQ(parser.ParseData(&input, &sink), c.expected);
    // The frame count is checked for refused packets too: an error code must not come together
    // with a reported frame.
    ASSERT_EQ(sink.frames.size(), c.frameType != 0 ? 1u : 0u);
    if (c.frameType != 0) {
      EXPECT_EQ(+sink.frames[0].info.frametype, c.frameType);
    }
  }
}

// Two slices of one picture are sent with a SetParam between them. Setting the same encode type
// again must leave the half-gathered frame alone, giving 14 bytes from two units of 7; a different
// value, even another H.264 one, starts afresh and leaves the 7 bytes of the second slice.
TEST(CRTPStream, VideoFrameEndsAtTheMarker) {
  const struct {
    const char* name;
    int64_t encodeTypeSetAgain;
    Bytes frame;
  } cases[] = {
      {"the same encode type keeps what was gathered", ENCODE_TYPE_H264,
       {0, 0, 0, 1, 0x65, 0x88, 0x01, 0, 0, 0, 1, 0x65, 0x88, 0x02}},
      // A new encode type makes a new container: what the old one gathered
      // is gone.
      {"a new encode type drops what was gathered", ENCODE_TYPE_H264_8, {0, 0, 0, 1, 0x65, 0x88, 0x02}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(ENCODE_TYPE_H264, 0);
    ASSERT_EQ(s.Send(kVideoPt, false, 0, {0x65, 0x88, 0x01}), ZM_OK);
    EXPECT_TRUE(s.sink.frames.empty());
    s.parser.SetParam("rtp_encode_type", c.encodeTypeSetAgain);
    ASSERT_EQ(s.Send(kVideoPt, true, 0, {0x65, 0x88, 0x02}), ZM_OK);
    ASSERT_EQ(s.sink.frames.size(), 1u);
    EXPECT_EQ(s.sink.frames[0].data, c.frame);
  }
}

// The host sets the parameter block again (or changes an encode type)
// while the frame it has not fetched yet still points into the parser.
TEST(CRTPStream, SettingParametersKeepsTheQueuedFrame) {
  const Bytes idr = {0x65, 0x88, 0x84, 0x21, 0xA0};
  const Bytes alaw = {0xD5, 0x55, 0xD5, 0x55, 0x54};
  const struct {
    const char* name;
    bool video;
    uint32_t videoEncodeAfter, audioEncodeAfter;
  } cases[] = {
      {"same block after a video frame", true, ENCODE_TYPE_H264, ENCODE_TYPE_G711A},
      {"same block after an audio frame", false, ENCODE_TYPE_H264, ENCODE_TYPE_G711A},
      {"video encode type changed", true, ENCODE_TYPE_H265, ENCODE_TYPE_G711A},
      {"audio encode type changed", false, ENCODE_TYPE_H264, ENCODE_TYPE_G711U},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZM_HANDLE h = ZM_CreateZolmarEx(static_cast<int32_t>(STREAM_TYPE_RTP), 512000);
    ASSERT_NE(h, 0);
    ZM_RtpParam rtp{};
    rtp.payloadtype = kVideoPt, rtp.encodetype = ENCODE_TYPE_H264;
    rtp.audiopayloadtype = kAudioPt, rtp.audioencodetype = ENCODE_TYPE_G711A, rtp.audiosample = 8000;
    rtp.audiochannels = 1;
    ASSERT_EQ(ZM_SetParam(h, ZM_PARAM_RTP, &rtp, sizeof rtp), 0u);
    RtpHeader hd;
    hd.payloadType = c.video ? kVideoPt : kAudioPt, hd.marker = true, hd.sequence = 1;
    const Bytes packet = BuildRtpPacket(hd, c.video ? idr : alaw);
    ASSERT_EQ(ZM_ParseData(h, packet.data(), static_cast<uint32_t>(packet.size())), 0u);
    // In two rows one encode type changes here, which replaces the container whose buffer holds
    // the queued frame. Were that buffer released with it, framedata would point at freed memory
    // in the fetch below. The call is made twice, so the frame also has to outlive a further
    // setting that changes nothing.
    rtp.encodetype = c.videoEncodeAfter, rtp.audioencodetype = c.audioEncodeAfter;
    ASSERT_EQ(ZM_SetParam(h, ZM_PARAM_RTP, &rtp, sizeof rtp), 0u);
    ASSERT_EQ(ZM_SetParam(h, ZM_PARAM_RTP, &rtp, sizeof rtp), 0u);
    ZM_FrameInfo frame{};
    ASSERT_EQ(ZM_GetOneFrame(h, &frame), 0u);
    // The video frame comes back with a start code in front, the A-law bytes exactly as they were
    // carried.
    const Bytes expected = c.video ? AnnexBOf({idr}) : alaw;
    EXPECT_EQ(Bytes(frame.framedata, frame.framedata + frame.framedatalen), expected);
    ZM_Destroy(h);
  }
}

// The container keys hold whatever order the host sets them in, also when
// an encode type (which makes a new container) comes after them.
TEST(CRTPStream, ContainerKeysHoldWhateverTheKeyOrder) {
  const std::vector<std::pair<const char*, int64_t>> keys = {
      {"rtp_payload_type", kVideoPt},  {"rtp_encode_type", ENCODE_TYPE_H264},
      {"rtp_audio_sample", 8000},      {"rtp_audio_channels", 1},
      {"rtp_channel_count", 4},        {"rtp_channel_id", 3},
      {"rtp_discard_flag", 1},         {"rtp_audio_payload_type", kAudioPt},
      {"rtp_audio_encode_type", ENCODE_TYPE_G711A}, {"rtp_deinter_lace", 1},
      {"rtp_frame_rate", 30},
  };
  const struct {
    const char* name;
    // Each order names all eleven keys once. In the second, the values for channels, discarding,
    // interlacing and rate arrive before any container exists, so the parser has to keep them and
    // hand them to the containers made later.
    std::vector<size_t> order;  // indexes into keys
  } cases[] = {
      {"as the exported block sets them", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"container keys first", {4, 5, 6, 9, 10, 0, 1, 2, 3, 7, 8}},
      {"encode types first", {1, 8, 0, 2, 3, 4, 5, 6, 7, 9, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CRTPStream parser;
    for (size_t k : c.order) parser.SetParam(keys[k].first, keys[k].second);
    CLogicData input;
    CCollector sink;
    // The sequence number is given by the caller because each medium has its own run: video 1 and
    // audio 1 do not disturb each other, while audio 1 followed by 3 is a gap.
    auto feed = [&](uint8_t pt, uint16_t sequence, const Bytes& payload) {
      RtpHeader h;
      h.payloadType = pt, h.marker = true, h.sequence = sequence;
      const Bytes packet = BuildRtpPacket(h, payload);
      EXPECT_EQ(input.InputData(packet.data(), static_cast<uint32_t>(packet.size())), 0);
      EXPECT_EQ(parser.ParseData(&input, &sink), ZM_OK);
    };
    feed(kVideoPt, 1, {0x65, 0x88, 0x80});
    feed(kAudioPt, 1, {0xD5, 0x55});
    feed(kAudioPt, 3, {0xD5, 0x54});  // a gap: discarded
    // Three packets give two frames, the last audio packet having been dropped. This shows that
    // the discard flag reached the audio container in all three orders.
    ASSERT_EQ(sink.frames.size(), 2u);
    const FrameInfo& video = sink.frames[0].info;
    const FrameInfo& audio = sink.frames[1].info;
    EXPECT_EQ(+video.macurchannel, 3u);
    EXPECT_EQ(+video.deinterlace, 0u);
    EXPECT_EQ(+video.rate, 30u);
    EXPECT_EQ(+audio.frametype, FRAME_TYPE_AUDIO);
    EXPECT_EQ(+audio.matotalchannels, 4u);
    EXPECT_EQ(+audio.macurchannel, 3u);
  }
}

TEST(CRTPStream, ParametersReadBackAsSet) {
  CRTPStream parser;
  // A marker value: GetParam returns true even when it has nothing to report, so an untouched 1234
  // is the sole sign that it wrote nothing.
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
  // Brings in a video container as well, so the per-container keys in the table are set and read
  // with both present. The rows share one parser and run in order. Values come back as set except
  // the discard flag, which is kept as yes or no: 7 reads as 1.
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
    // Starts at a value no row expects, so a GetParam that returns true without writing is caught.
    int64_t got = -1;
    ASSERT_TRUE(parser.GetParam(c.key, &got));
    EXPECT_EQ(got, c.expected) << c.key;
  }
}

// The same round trip through the exported functions, where frames are fetched from a queue
// instead of arriving by callback. The audio fields stay 0 from the initialiser, which sets up
// video alone.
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
      // The queue is emptied after each packet. Most packets yield nothing, as a frame becomes
      // ready with the marker packet of its unit. Frames are matched by their own counter instead
      // of by i, and the ASSERT keeps a surplus frame from indexing past the units.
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
  // Dropped frames still use up a frame number, so reportedSeq shows where one went missing. In
  // the reordered row the packets arrive as 1, 2, 4, 3, 5, 6, 7, 8: packet 4 ends frame 2 with a
  // gap, packet 3 opens frame 3 out of order and packets 5 and 6 join it. Both are dropped, and
  // packets 7 and 8 come out as number 4.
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
      // Numbers follow the sending order, not the order of the plan, so a skipped or swapped step
      // becomes a gap the parser can see: frame 1, part 1 is packet 4 wherever it stands.
      h.sequence = static_cast<uint16_t>(1 + 2 * step.frame + step.part);
      h.timestamp = 3600u * step.frame;
      ASSERT_EQ(s.Feed(BuildRtpPacket(h, {0x65, 0x88, static_cast<uint8_t>(step.part)})), ZM_OK);
    }
    ASSERT_EQ(s.sink.frames.size(), c.reportedSeq.size());
    for (size_t i = 0; i < c.reportedSeq.size(); ++i) {
      EXPECT_EQ(+s.sink.frames[i].info.frameseq, c.reportedSeq[i]);
      // A packet adds seven bytes, a four-byte start code and three of payload, so the size tells
      // how many were joined: 14 for a whole frame, 7 for a short one.
      EXPECT_EQ(s.sink.frames[i].data.size(), 7 * c.parts[i]);
    }
  }
}

TEST(CRTPStream, AacFramesGetTheirAdtsHeaderBack) {
  const auto adts = SplitAdts(ReadDataFile("aac/aac_22050_mono.aac"));
  ASSERT_GT(adts.size(), 2u);
  // The payload names neither rate nor channel count, so the ADTS header can be rebuilt only from
  // these parameters; other values here would make the frames differ from the file.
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
    // A frame lasts 1024 ticks of the sample-rate clock, which is no whole millisecond. Frame 3
    // must be at 3072000 / 22050 = 139 ms; adding up three rounded steps of 46 would give 138.
    EXPECT_EQ(+f.timestamp, 1024 * 1000 * i / 22050);
  }
}

TEST(CRTPStream, AudioPayloadsByCodec) {
  const struct {
    const char* name;
    uint32_t encodeType, rate;
    Bytes payload;
    // The AAC row worked through: 0x0010 is a header length of 16 bits, the next 0x0010 a 13-bit
    // size of 2 and an index of 0. The ADTS frame is then 7 + 2 = 9 bytes long, which gives 9 >> 3
    // = 0x01 in the fifth byte and (9 & 7) << 5 with five set bits, 0x3F, in the sixth. In the
    // third, 0x60 is 0x40 plus rate index 8 shifted by two.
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
    // Sent without a marker: audio is reported packet by packet and does not wait for one as video
    // does.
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
    // The twelve bytes of the fixed header with the marker set. In the first byte, 0x80 is version
    // 2, 0x20 adds padding, 0x10 an extension, and the low four bits count CSRC entries of four
    // bytes: 0x8F claims 60 bytes of them.
    Bytes p = {first, 0x80 | kVideoPt, 0, 1, 0, 0, 0, 0, 1, 2, 3, 4};
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
  };
  // Two outcomes are kept apart. Where the RTP header itself does not add up, the packet is
  // refused. Where the header holds but the payload is cut or empty, the packet is accepted and
  // contributes what is complete: the STAP-A with a second unit claiming 50 bytes still yields its
  // first, of three bytes.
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

// The slice gathered before the refused packet must not be joined with the one after it, since
// part of the picture is missing between them. The frame that follows holds the last slice alone.
TEST(CRTPStream, RefusedPacketEndsTheFrameBeingGathered) {
  Session s(ENCODE_TYPE_H264, 0);
  ASSERT_EQ(s.Send(kVideoPt, false, 0, {0x65, 0x88, 1}), ZM_OK);
  RtpHeader h;
  h.payloadType = kVideoPt, h.padding = 1;
  Bytes bad = BuildRtpPacket(h, {0x65});
  // With padding on, the last byte of the packet is the padding count. Raising it from 1 to 100
  // exceeds the two bytes that follow the header, so the packet is refused.
  bad.back() = 100;  // padding beyond the payload
  EXPECT_EQ(s.Feed(bad), ZM_ERR_NULL_PARAMETER);
  ASSERT_EQ(s.Send(kVideoPt, true, 0, {0x41, 0x9A, 2}), ZM_OK);
  ASSERT_EQ(s.sink.frames.size(), 1u);
  EXPECT_EQ(s.sink.frames[0].data, (Bytes{0, 0, 0, 1, 0x41, 0x9A, 2}));
}

// A frame given up on the way (a refused packet, a buffer outgrown) leaves
// no trace: what follows it up to its marker is no frame, and parameter
// sets after it wait for their picture as usual.
TEST(CRTPStream, FrameGivenUpOnTheWayLeavesNothingBehind) {
  const Bytes sps = {0x67, 0x42, 0x00, 0x1E, 0xAB};
  const Bytes idr = {0x65, 0x88, 0x84, 0x00, 0x33};
  const Bytes fragment(1400, 0x5A);
  // 0x7C marks an FU-A packet. Its second byte holds the NAL type 5 and the position: 0x85 has the
  // start bit, 0x05 neither bit, 0x45 the end bit.
  Bytes middle = {0x7C, 0x05};
  middle.insert(middle.end(), fragment.begin(), fragment.end());
  Bytes last = {0x7C, 0x45};
  last.insert(last.end(), fragment.begin(), fragment.end());
  // Start code, NAL header and one byte of the start fragment come first.
  const size_t fitting = (CRTPMediaContainer::kMaxFrameBytes - 6) / fragment.size();
  const struct {
    const char* name;
    size_t middles;    // FU-A middle fragments after the start fragment
    bool refuseFirst;  // a refused packet, then a marker packet of nothing
  } cases[] = {
      {"a refused packet", 0, true},
      {"the marker packet outgrows the frame", fitting, false},
      {"a middle packet outgrows the frame", fitting + 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(ENCODE_TYPE_H264, 0);
    ASSERT_EQ(s.Send(kVideoPt, false, 0, {0x7C, 0x85, 0x88}), ZM_OK);
    for (size_t i = 0; i < c.middles; ++i) ASSERT_EQ(s.Send(kVideoPt, false, 0, middle), ZM_OK);
    if (c.refuseFirst) {
      RtpHeader h;
      h.payloadType = kVideoPt, h.padding = 1;
      Bytes bad = BuildRtpPacket(h, {0x65});
      bad.back() = 100;  // padding beyond the payload
      ASSERT_EQ(s.Feed(bad), ZM_ERR_NULL_PARAMETER);
      ASSERT_EQ(s.Send(kVideoPt, true, 0, {0x7C}), ZM_OK);  // an FU-A that carries nothing
    } else {
      ASSERT_EQ(s.Send(kVideoPt, true, 0, last), ZM_OK);
    }
    EXPECT_TRUE(s.sink.frames.empty());
    // The marker on a lone SPS is the probe. If the abandoned frame had left behind that a picture
    // was seen, this packet would be reported as one; if it had left bytes, they would show up in
    // front of the SPS in the final comparison.
    ASSERT_EQ(s.Send(kVideoPt, true, 3600, sps), ZM_OK);
    EXPECT_TRUE(s.sink.frames.empty()) << "parameter sets reported as a picture";
    ASSERT_EQ(s.Send(kVideoPt, true, 3600, idr), ZM_OK);
    ASSERT_EQ(s.sink.frames.size(), 1u);
    EXPECT_EQ(s.sink.frames[0].data, AnnexBOf({sps, idr}));
  }
}

// Time stamps count the RTP clock from the first frame and convert it
// once: steps that are no whole number of milliseconds add up exactly.
TEST(CRTPStream, TimeStampsFollowTheRtpClock) {
  // The session is told the sample rate but not the clock, so for audio the parser has to tell the
  // two apart itself: 100 G.711 bytes are 100 samples, stamped either 100 ticks on at 8000 Hz or
  // 1125 ticks on at 90 kHz. At 30 frames a second, frame 1800 must be at 60000 ms; summed steps
  // of 33 would give 59400.
  const struct {
    const char* name;
    bool video;
    uint32_t rate;       // audio sample rate
    size_t payloadSize;  // audio bytes per packet
    uint32_t first, step, clock;
    size_t frames;
    uint32_t wrapTicks;  // the tick audio counts short where the stamp wraps
  } cases[] = {
      {"30 fps video for a minute", true, 0, 0, 1000, 3000, 90000, 1801, 0},
      {"video across the 32-bit wrap", true, 0, 0, 0xFFFFFFFFu - 3000 * 20, 3000, 90000, 60, 0},
      {"G.711 packets of 12.5 ms", false, 8000, 100, 77, 100, 8000, 500, 0},
      {"G.711 stamped with the 90 kHz clock", false, 8000, 100, 5, 1125, 90000, 500, 0},
      {"G.711 across the 32-bit wrap", false, 8000, 100, 0xFFFFFFFFu - 100 * 20, 100, 8000, 60, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(ENCODE_TYPE_H264, ENCODE_TYPE_G711A, c.rate, 1);
    const Bytes audio(c.payloadSize, 0xD5);
    for (size_t i = 0; i < c.frames; ++i) {
      // The cast lets the stamp wrap as it does on the wire. In the wrap rows frame 20 lands
      // exactly on 0xFFFFFFFF and frame 21 starts again near zero, at 2999 for video and 99 for
      // audio.
      const auto ts = static_cast<uint32_t>(c.first + c.step * i);
      ASSERT_EQ(c.video ? s.Send(kVideoPt, true, ts, {0x41, 0x9A, 0x01}) : s.Send(kAudioPt, false, ts, audio), ZM_OK);
    }
    ASSERT_EQ(s.sink.frames.size(), c.frames);
    for (size_t i = 0; i < c.frames; ++i) {
      uint64_t ticks = uint64_t{c.step} * i;
      // The expected count is kept in 64 bits, so it runs on through the wrap. The audio tick
      // counted short shows where the division is exact: frame 24 has 2399 ticks instead of 2400
      // and so 299 ms, not 300.
      if (c.first + ticks > 0xFFFFFFFFu) ticks -= c.wrapTicks;
      if (s.sink.frames[i].info.timestamp != ticks * 1000 / c.clock) {
        ADD_FAILURE() << "frame " << i << ": " << s.sink.frames[i].info.timestamp << " ms, not "
                      << ticks * 1000 / c.clock;
        // One wrong step puts the later frames out as well, so the first mismatch is enough to
        // report.
        break;
      }
    }
  }
}

// The third ADTS byte is 0x40 with the rate index shifted left by two: 44100 has index 4 and gives
// 0x50. A rate without an index of its own falls back to 11, the one for 8000, giving 0x6C. The
// lowest bit of that byte belongs to the channel count and stays 0 for two channels, whose value
// sits in the top bits of the next byte.
TEST(CRTPStream, AacHeaderNamesEverySamplingRate) {
  const struct {
    uint32_t rate, index;
  } cases[] = {
      {96000, 0}, {88200, 1}, {64000, 2},  {48000, 3},  {44100, 4}, {32000, 5}, {24000, 6}, {22050, 7},
      {16000, 8}, {12000, 9}, {11025, 10}, {8000, 11},  {7350, 12},
      {44000, 11},  // not a rate ADTS can name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    Session s(0, ENCODE_TYPE_AAC, c.rate, 2);
    ASSERT_EQ(s.Send(kAudioPt, true, 0, {0, 0x10, 0, 0x10, 0xAB, 0xCD}), ZM_OK);
    ASSERT_EQ(s.sink.frames.size(), 1u);
    const Bytes& adts = s.sink.frames[0].data;
    ASSERT_GE(adts.size(), 7u);
    EXPECT_EQ(+adts[2], 0x40u | (c.index << 2));
    EXPECT_EQ(+(adts[3] >> 6), 2u);  // channels
  }
}

// Two senders on one payload type: the first is followed, the other
// refused until the first has gone quiet, and then taken from its next
// frame start. Video frames are two packets, the marker on the second.
TEST(CRTPStream, FollowsOneSourcePerMedium) {
  constexpr uint32_t kA = 0xAAAA0001, kB = 0xBBBB0002;
  // Taken from the parser, so the plans follow its limit. The video plans need it to be even: run
  // puts the marker on every second packet, and a run of kQuiet packets has to end with a finished
  // frame for the next run to begin at a frame start.
  constexpr uint32_t kQuiet = CRTPMediaContainer::kQuietPackets;
  struct Packet {
    uint32_t ssrc;
    bool marker;
    uint8_t tag;
    int expected;
  };
  // n packets of one source: two-packet frames for video, a frame each for
  // audio; tags count on from tag.
  auto run = [](uint32_t ssrc, uint32_t n, bool video, int expected, uint8_t tag) {
    std::vector<Packet> out;
    // Tags wrap at 256 in a long run. That does no harm here, because the long runs are refused
    // and their tags appear in no expected frame.
    for (uint32_t i = 0; i < n; ++i) out.push_back({ssrc, !video || i % 2 == 1, static_cast<uint8_t>(tag + i), expected});
    return out;
  };
  auto join = [](std::vector<std::vector<Packet>> parts) {
    std::vector<Packet> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  constexpr int kOk = ZM_OK, kNo = ZM_ERR_NULL_PARAMETER;
  const struct {
    const char* name;
    bool video;
    // A second source is refused for kQuiet packets in a row and may then take over. In the second
    // row it is refused 2 * kQuiet - 2 times in all, yet stays out, since the first source spoke
    // in between and the count began again. In the third row the lone packet 9 shifts the count by
    // one, so it is full one packet before the end of a frame, and that last packet is refused
    // too.
    std::vector<Packet> plan;
    std::vector<std::vector<uint8_t>> frames;  // tags of the packets of each frame reported
    std::vector<uint32_t> timestamps;
  } cases[] = {
      {"another sender inside a frame", true, {{kA, false, 1, kOk}, {kB, false, 2, kNo}, {kA, true, 3, kOk}},
       {{1, 3}}, {0}},
      {"the followed source speaking keeps the other out", true,
       join({run(kA, 2, true, kOk, 1), run(kB, kQuiet - 2, true, kNo, 10), run(kA, 2, true, kOk, 3),
             run(kB, kQuiet, true, kNo, 10)}),
       {{1, 2}, {3, 4}}, {0, 40}},
      // The other source's count is reached inside one of its frames; the
      // first source's unfinished frame is dropped.
      {"a quiet source hands over at the next frame start", true,
       join({run(kA, 3, true, kOk, 1), {{kB, true, 9, kNo}}, run(kB, kQuiet, true, kNo, 10),
             run(kB, 4, true, kOk, 20), run(kA, 2, true, kNo, 5)}),
       {{1, 2}, {20, 21}, {22, 23}}, {0, 0, 40}},
      {"audio hands over at the next packet", false,
       join({run(kA, 2, false, kOk, 1), run(kB, kQuiet, false, kNo, 10), run(kB, 2, false, kOk, 200),
             run(kA, 1, false, kNo, 5)}),
       {{1}, {2}, {200}, {201}}, {0, 1, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(ENCODE_TYPE_H264, ENCODE_TYPE_G711A, 8000, 1);
    // With discarding on, the new source's sequence numbers must not count
    // as a loss.
    s.parser.SetParam("rtp_discard_flag", 1);
    // Each source has its own numbers and clock, far apart, and they advance for refused packets
    // as well, as they would with a real sender. Taking them for one stream would show up as a
    // loss or as a jump in time.
    uint16_t sequence[2] = {1, 40000};
    uint32_t clock[2] = {1000, 777777};
    for (const Packet& p : c.plan) {
      const int who = p.ssrc == kA ? 0 : 1;
      RtpHeader h;
      h.payloadType = c.video ? kVideoPt : kAudioPt, h.marker = p.marker, h.ssrc = p.ssrc;
      h.sequence = sequence[who]++;
      h.timestamp = clock[who];
      // The clock moves after the marker, so both packets of a video frame share a stamp. For
      // audio the marker is on each packet, and 8 ticks at 8000 Hz are 1 ms.
      if (p.marker) clock[who] += c.video ? 3600 : 8;
      // Eight G.711 samples last the millisecond the audio clock steps.
      const Bytes payload = c.video ? Bytes{0x65, 0x88, p.tag} : Bytes(8, p.tag);
      ASSERT_EQ(s.Feed(BuildRtpPacket(h, payload)), p.expected) << "tag " << +p.tag;
    }
    ASSERT_EQ(s.sink.frames.size(), c.frames.size());
    for (size_t i = 0; i < c.frames.size(); ++i) {
      Bytes expected;
      for (uint8_t tag : c.frames[i]) {
        if (c.video) {
          expected.insert(expected.end(), {0, 0, 0, 1, 0x65, 0x88, tag});
        } else {
          expected.insert(expected.end(), 8, tag);
        }
      }
      EXPECT_EQ(s.sink.frames[i].data, expected) << "frame " << i;
      // A new source carries on from the last time reported.
      EXPECT_EQ(+s.sink.frames[i].info.timestamp, c.timestamps[i]) << "frame " << i;
    }
  }
}

}  // namespace
