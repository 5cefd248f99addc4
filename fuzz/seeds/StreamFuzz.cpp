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
#include "fixtures/HikBuilder.h"
#include "fixtures/MP4Chunks.h"
#include "fixtures/PSBuilder.h"
#include "fixtures/QNAVFiles.h"
#include "fixtures/QNOldBuilder.h"
#include "fixtures/RTPPacketiser.h"
#include "fixtures/StarBuilder.h"
#include "fixtures/TestData.h"
#include "fixtures/VendorPacketStreams.h"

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

// Enough pictures of a small sample for a stream to show its layout and
// frames; more only slow the mutation down.
constexpr size_t kVendorPictures = 6;

// The other unit layouts of the Liyuan body: every unit in start-code form
// behind a length field of width bytes (the start code counted), the 4-byte
// fields after the FF FF FF FF marker and a count.
Bytes LiyuanFieldBody(const Bytes& accessUnit, uint32_t width) {
  using namespace ZolmarTest::VendorPackets;
  Bytes body;
  const std::vector<Bytes> units = NalUnits(accessUnit);
  if (width == 4) {
    body = {0xFF, 0xFF, 0xFF, 0xFF};
    PutLE32(body, static_cast<uint32_t>(units.size()));
  }
  for (const Bytes& unit : units) {
    const auto size = static_cast<uint32_t>(unit.size() + 4);
    if (width == 4) PutLE32(body, size);
    if (width == 2) PutLE16(body, size);
    Append(body, {0, 0, 0, 1});
    Append(body, unit);
  }
  return body;
}

// The vendor packet streams, each around the pictures of a small H.264
// sample with G.711 audio between them.
void AddVendorPacketSeeds(std::vector<Seed>& seeds) {
  using namespace ZolmarTest::VendorPackets;
  std::vector<Picture> pictures = SamplePictures("h264/still_176x144");
  if (pictures.size() > kVendorPictures) pictures.resize(kVendorPictures);
  const std::vector<Bytes> audio = AudioBlocks("g711/sine_8k.alaw", 160);
  seeds.push_back({STREAM_TYPE_H3C, H3cStream(pictures, audio, 300)});
  Bytes hb = HBStreamPrefix();
  Bytes lanXing;
  Bytes liyuan;
  Bytes liyuanFields;
  for (size_t k = 0; k < pictures.size() && k < audio.size(); ++k) {
    Append(hb, HBPacket(HBVideoFrame(pictures[k], k)));
    Append(hb, HBPacket(HBAudioFrame(audio[k])));
    const auto seq = static_cast<uint32_t>(7 + k);
    const auto ts = static_cast<uint32_t>(40 * k + 1000);
    Append(lanXing, LanXingPacket(2, seq, ts, 4, 25, pictures[k].units));
    Append(lanXing, LanXingPacket(1, seq, ts, 4, 25, audio[k]));
    Append(liyuan, LiyuanFrame('@', static_cast<uint8_t>(k + 1), 25, LiyuanCountedBody(pictures[k].units)));
    Append(liyuanFields, LiyuanFrame('@', static_cast<uint8_t>(k + 1), 25, LiyuanFieldBody(pictures[k].units, 2)));
    Append(liyuanFields, LiyuanFrame('@', static_cast<uint8_t>(k + 1), 25, LiyuanFieldBody(pictures[k].units, 4)));
  }
  seeds.push_back({STREAM_TYPE_HB30, hb});
  seeds.push_back({STREAM_TYPE_LANXING, lanXing});
  seeds.push_back({STREAM_TYPE_LIYUAN, liyuan});
  seeds.push_back({STREAM_TYPE_LIYUAN, liyuanFields});
}

// Hik's private stream inside "SSAV" packets.
void AddSsavSeed(std::vector<Seed>& seeds) {
  using namespace ZolmarTest::Hik;
  std::vector<ZolmarTest::Vendor::Picture> pictures = ZolmarTest::Vendor::SamplePictures("h264/still_176x144.h264");
  if (pictures.size() > kVendorPictures) pictures.resize(kVendorPictures);
  const Bytes imkh = ImkhHeader(1, 1, 28945, 1, 16, 8000, 64000);
  Group video;
  video.resolution = 176 | 144u << 16;
  video.when = PackTime(2026, 12, 27, 1, 2, 3);
  const Built built = PrivateStream(imkh, pictures, video);
  const Bytes rest(built.stream.begin() + static_cast<std::ptrdiff_t>(imkh.size()), built.stream.end());
  seeds.push_back({STREAM_TYPE_SSAV, SsavStream(imkh, rest, 1000)});
}

// The maker's older layouts under the type that tells them apart from the
// data: QNPT frames, the "new" video frames, and HB packets, each with audio
// frames between them.
void AddOldLayoutSeeds(std::vector<Seed>& seeds) {
  using namespace ZolmarTest::Old;
  constexpr uint8_t kALaw = ENCODE_TYPE_G711A;
  std::vector<Picture> mpeg4 = SamplePictures("mpeg4/ntsc_320x240.m4v", "mpeg4/ntsc_320x240.frames.txt");
  std::vector<Picture> h264 = SamplePictures("h264/still_176x144.h264", "h264/still_176x144.frames.csv");
  if (mpeg4.size() > kVendorPictures) mpeg4.resize(kVendorPictures);
  if (h264.size() > kVendorPictures) h264.resize(kVendorPictures);
  Bytes qnpt;
  Bytes fresh;
  for (size_t i = 0; i < mpeg4.size(); ++i) {
    Put(qnpt, QnptFrame(mpeg4[i].bytes));
    if (i > 0) Put(qnpt, AudioFrame(false, kALaw, 0, G711Samples(160 * i, 160)));
  }
  for (size_t i = 0; i < h264.size(); ++i) {
    NewVideo v;
    v.code = i == 0 ? 0xFD : 0xFC;
    v.form = i == 0 ? Form::Long : Form::Twelve;
    v.widthDiv8 = 176 / 8;
    v.heightDiv8 = 144 / 8;
    v.packedDate = PackDate(2014, 5, 6, 7, 8, 9);
    v.payload = h264[i].bytes;
    Put(fresh, NewVideoFrame(v));
    if (i == 0) Put(fresh, NewPrivateFrame(1, Bytes(42, 'n')));
    Put(fresh, AudioFrame(false, kALaw, 2, G711Samples(240 * i, 240)));
  }
  Bytes es;
  for (const Picture& p : mpeg4) Put(es, p.bytes);
  if (es.size() > 12 * 1024) es.resize(12 * 1024);
  Bytes hb;
  const std::vector<Bytes> packets = HBPackets(es, 25, 320, 240, 1577836800, 1);
  for (size_t i = 0; i < packets.size(); ++i) {
    Put(hb, packets[i]);
    if (i % 3 == 2) Put(hb, AudioFrame(true, kALaw, 9, G711Samples(200 * i, 200)));
  }
  for (const Bytes* stream : {&qnpt, &fresh, &hb}) seeds.push_back({STREAM_TYPE_QNOLD, *stream});
}

// SVAC in a program stream (stream type 0x80), whose frame combiner hands
// each picture to the SVAC parser; the headers go with the first picture.
void AddSvacProgramSeed(std::vector<Seed>& seeds) {
  std::vector<Bytes> pictures;
  Bytes picture;
  for (const Bytes& unit : ZolmarTest::SplitAnnexB(SvacStream())) {
    picture.insert(picture.end(), {0, 0, 0, 1});
    picture.insert(picture.end(), unit.begin(), unit.end());
    const uint32_t type = (unit[0] >> 2) & 0x0F;
    if (type >= 1 && type <= 4) {
      pictures.push_back(picture);
      picture.clear();
    }
  }
  seeds.push_back({STREAM_TYPE_PS, ZolmarTest::ProgramStreamOf(pictures, 0x80)});
}

// Small MP4 files as a player on demand receives them: the moov in parts,
// then the media in chunks, one chunk a block.
void AddMP4ChunkSeeds(std::vector<Seed>& seeds) {
  for (const char* name : {"mp4/mdhd_v1.mp4", "mp4/h264_intra.mp4"}) {
    const std::vector<uint8_t> file = Read(name);
    Bytes stream;
    for (const ZolmarTest::ChunkBytes& chunk : ZolmarTest::WrapMP4Chunks(file, 2, 1400)) {
      stream.push_back(static_cast<uint8_t>(chunk.size() >> 8));
      stream.push_back(static_cast<uint8_t>(chunk.size()));
      stream.insert(stream.end(), chunk.begin(), chunk.end());
    }
    seeds.push_back({STREAM_TYPE_MP4CHUNK, stream, {}, kFramed});
  }
}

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
  AddVendorPacketSeeds(seeds);
  AddSsavSeed(seeds);
  AddOldLayoutSeeds(seeds);
  AddMP4ChunkSeeds(seeds);
  AddSvacProgramSeed(seeds);
  seeds.push_back({STREAM_TYPE_PS, MarkedProgramStream()});
  for (const TypedStream& s : FixedHeaderStreams()) seeds.push_back({s.type, s.bytes});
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
