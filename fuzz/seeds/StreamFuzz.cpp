// Writes the starting corpus of the stream fuzz target: for every stream type
// with a parser, streams that give it frames (the committed samples of the
// standard formats, the maker's frames and RTP packets built by the fixture
// writers), each behind the type byte, the cut byte and the parameter bytes;
// and the judge samples under type 0.
#include <filesystem>
#include <string>
#include <vector>

#include "FrameInfo.h"
#include "SeedStreams.h"
#include "fixtures/QNAVFiles.h"
#include "fixtures/RTPPacketiser.h"
#include "fixtures/StarBuilder.h"
#include "fixtures/TestData.h"

using namespace Quenor::Zolmar;
using namespace ZolmarSeeds;

namespace {

// The cut bytes of the target: whole, then fixed sizes, then one unit per
// 16-bit length; with kPackets the blocks go in as packets.
constexpr uint8_t kCutCount = 8;
constexpr uint8_t kFramed = 7;
constexpr uint8_t kPackets = 8;

// The parameter bytes in the target's order: RTP video and audio on payload
// types 96 and 97, 8 kHz mono audio, 16-bit raw PCM.
struct Params {
  uint8_t videoEncode = ENCODE_TYPE_H264;
  uint8_t audioEncode = ENCODE_TYPE_AAC;
  uint8_t rateIndex = 0;  // 8000 Hz
  uint8_t channels = 1;
  uint8_t rawEncode = ENCODE_TYPE_PCM16;
  uint8_t rawBits = 16;

  Bytes Encode() const {
    return {96, videoEncode, rateIndex, channels, 1, 0, 0, 97, audioEncode, 0, 25, rawEncode, rateIndex, rawBits,
            channels, 0};
  }
};

// RTP packets of an H.264 stream, then of an AAC stream, each behind its
// length.
Bytes RtpSession(uint32_t mtu) {
  using namespace ZolmarTest;
  Bytes out;
  uint16_t sequence = 0;
  auto send = [&](uint8_t payloadType, bool marker, uint32_t timestamp, const RtpBytes& payload) {
    RtpHeader h;
    h.payloadType = payloadType;
    h.marker = marker;
    h.sequence = sequence++;
    h.timestamp = timestamp;
    const RtpBytes packet = BuildRtpPacket(h, payload);
    out.push_back(static_cast<uint8_t>(packet.size() >> 8));
    out.push_back(static_cast<uint8_t>(packet.size()));
    out.insert(out.end(), packet.begin(), packet.end());
  };
  const auto units = GroupAccessUnits(SplitAnnexB(Read("h264/ntsc_320x240.h264")), NalCodec::H264);
  for (size_t i = 0; i < units.size() && i < 12; ++i) {
    const auto payloads = PacketiseAccessUnit(units[i], NalCodec::H264, mtu, NalPacking::Aggregate);
    for (size_t k = 0; k < payloads.size(); ++k) {
      send(96, k + 1 == payloads.size(), static_cast<uint32_t>(3000 * i), payloads[k]);
    }
  }
  const auto frames = SplitAdts(Read("aac/aac_22050_mono.aac"));
  for (size_t i = 0; i < frames.size() && i < 8; ++i) {
    send(97, true, static_cast<uint32_t>(1024 * i), AacPayloadOf(frames[i]));
  }
  return out;
}

struct Seed {
  uint8_t type;
  Bytes stream;
  Params params = {};
  uint8_t cut = 0xFF;  // 0xFF: each seed a different one
};

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(ZolmarTest::DataPath("judge"))) {
    seeds.push_back({0, Read("judge/" + entry.path().filename().string())});
  }
  const struct {
    uint8_t type;
    const char* sample;
  } samples[] = {
      {STREAM_TYPE_PS, "ps/h264_mp2.mpg"},          {STREAM_TYPE_PS, "judge/ps.mpg"},
      {STREAM_TYPE_QNPS, "ps/m2v_mp2.mpg"},         {STREAM_TYPE_TS, "ts/h264_aac.ts"},
      {STREAM_TYPE_TS, "ts/two_programs.ts"},       {STREAM_TYPE_AVI, "avi/h264_aac.avi"},
      {STREAM_TYPE_AVI, "avi/mpeg4_pcm.avi"},       {STREAM_TYPE_WAV, "judge/pcm.wav"},
      {STREAM_TYPE_FLV, "flv/h264_aac.flv"},        {STREAM_TYPE_FLV, "flv/flv1_mp3.flv"},
      {STREAM_TYPE_MPEG4, "mpeg4/ntsc_320x240.m4v"}, {STREAM_TYPE_MPEG4_OLD, "mpeg4/xvid_gmc_320x240.m4v"},
      {STREAM_TYPE_H264, "h264/mbaff_352x288.h264"}, {STREAM_TYPE_H264, "h264/10bit_320x240.h264"},
      {STREAM_TYPE_H265, "h265/fields_320x120.h265"}, {STREAM_TYPE_H265, "h265/slices_320x240.h265"},
      {STREAM_TYPE_MPEG2, "mpeg2/rate15_176x144.m2v"}, {STREAM_TYPE_MPEG2, "mpeg2/mpeg1_rate5_176x144.m1v"},
      {STREAM_TYPE_AAC, "aac/aac_48000.aac"},
  };
  for (const auto& s : samples) seeds.push_back({s.type, Read(s.sample)});
  // The program and transport streams also as packets, which their frame
  // combiners gather without copying.
  for (const char* sample : {"ps/h264_mp2.mpg", "ts/h264_aac.ts"}) {
    const uint8_t type = sample[0] == 'p' ? STREAM_TYPE_PS : STREAM_TYPE_TS;
    seeds.push_back({type, Read(sample), {}, static_cast<uint8_t>(kPackets | 4)});
  }
  seeds.push_back({STREAM_TYPE_QNAV, ZolmarTest::QNAV::MixedRecording(12).bytes});
  seeds.push_back({STREAM_TYPE_YTAV, YtavStream()});
  seeds.push_back({STREAM_TYPE_SVAC, SvacStream()});
  seeds.push_back({STREAM_TYPE_STAR,
                   ZolmarTest::Star::Container(
                       ZolmarTest::Star::MixedBlocks(ZolmarTest::Vendor::SamplePictures("h264/still_176x144.h264")))
                       .stream});
  const Bytes wav = Read("judge/pcm.wav");
  seeds.push_back({STREAM_TYPE_RAWAUDIO, Bytes(wav.begin() + 44, wav.end())});
  Params alaw;
  alaw.rawEncode = ENCODE_TYPE_G711A;
  alaw.rawBits = 8;
  seeds.push_back({STREAM_TYPE_RAWAUDIO, Bytes(4000, 0xD5), alaw});
  seeds.push_back({STREAM_TYPE_RTP, RtpSession(1400), {}, kFramed});
  seeds.push_back({STREAM_TYPE_RTP, RtpSession(300), {}, kFramed});
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  const char* corpus = ZolmarSeeds::CorpusDirectory(argc, argv);
  if (corpus == nullptr) return 2;
  int n = 0;
  for (const Seed& seed : Seeds()) {
    Bytes head = {seed.type, seed.cut != 0xFF ? seed.cut : static_cast<uint8_t>(n % (kCutCount - 1))};
    const Bytes params = seed.params.Encode();
    head.insert(head.end(), params.begin(), params.end());
    if (!ZolmarSeeds::WriteSeed(ZolmarSeeds::SeedPath(corpus, "stream", n++), head, seed.stream)) return 1;
  }
  return 0;
}
