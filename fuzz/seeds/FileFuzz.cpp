// Writes the starting corpus of the file-road fuzz target: for every file
// type, files that give frames (the committed samples, recordings of the
// maker's frames with encrypted and key frames, YTAV and SVAC streams built
// unit by unit), each behind the type byte and the byte that places the
// slice. Types whose parser has not been written yet get their seeds too, so
// that they are fuzzed from the day it lands.
#include <array>
#include <string>
#include <vector>

#include "FrameInfo.h"
#include "SeedStreams.h"
#include "fixtures/ASFBuilder.h"
#include "fixtures/HikBuilder.h"
#include "fixtures/IfvBuilder.h"
#include "fixtures/QNAVFiles.h"
#include "fixtures/RTPPacketiser.h"
#include "fixtures/StarBuilder.h"

using namespace Quenor::Zolmar;

namespace {

using namespace ZolmarTest::QNAV;
using ZolmarSeeds::Read;

std::vector<Bytes> Recordings() {
  const Bytes aesKey = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  Frame aes;
  aes.type = kVideoP;
  aes.seq = 4;
  aes.Tag(Tag::Aes89(0));
  aes.payload = Crypt::AesEcb(aesKey, Bytes(40, 0x22));
  // Not the key id of the record the target holds, which has no such key.
  const Id16 id = {0x11, 0x22};
  const Id16 iv = {1};
  // The ring key comes in a key frame of the recording, with the check its
  // key id and key give, so that the ring frames decrypt on the re-read.
  std::array<uint8_t, 32> ringKey{};
  for (size_t i = 0; i < ringKey.size(); ++i) ringKey[i] = static_cast<uint8_t>(0x40 + i);
  const Bytes ringKeyBytes(ringKey.begin(), ringKey.end());
  const Bytes clear = Payload::SubHeader21({1, 2, 3}, Bytes(20, 0x55));
  Frame ring = aes;
  ring.type = kData;
  ring.subtype = 18;
  ring.ext.clear();
  ring.Tag(Tag::KeyB5(1, 0, static_cast<uint32_t>(clear.size()), id, Crypt::KeyCheck(id, ringKeyBytes), iv));
  ring.payload = Crypt::AesOfb256(ringKeyBytes, iv, clear);
  Frame ringVideo = ring;
  ringVideo.type = kVideoP;
  ringVideo.subtype = 0;
  ringVideo.seq = 5;
  ringVideo.payload = Crypt::AesOfb256(ringKeyBytes, iv, Bytes(clear.size(), 0x33));
  Frame keys = ring;
  keys.subtype = 22;
  keys.ext.clear();
  keys.payload = Payload::KeyData3(Payload::KeyRecord(id, ringKey));
  return {MixedRecording(12).bytes,
          Concat({MixedRecording(2).bytes, aes.Build(), keys.Build(), ring.Build(), ringVideo.Build()})};
}

// The pictures of a small H.264 sample in an IFV recording with its index.
Bytes IfvRecording() {
  std::vector<ZolmarTest::Ifv::Frame> frames;
  uint32_t time = 0;
  for (const ZolmarTest::Vendor::Picture& p : ZolmarTest::Vendor::SamplePictures("h264/still_176x144.h264")) {
    frames.push_back({p.bytes, time, p.subtype == 0 ? 3u : 1u, p.subtype});
    time += 3600;  // 40 ms at 90 units per millisecond
  }
  return ZolmarTest::Ifv::Build(frames).file;
}

// An ASF file of one video media object per frame.
Bytes AsfOf(const char* fourcc, const std::vector<Bytes>& frames) {
  ZolmarTest::ASF::CAsfBuilder asf(fourcc, {}, 0x0006, {}, 3000);
  for (size_t i = 0; i < frames.size(); ++i) {
    asf.MediaObject(1, i == 0, static_cast<uint32_t>(i + 1), static_cast<uint32_t>(3100 + 40 * i), frames[i]);
  }
  return asf.Build();
}

// ASF files of the vendor's video: Hik program-stream frames and Hik private
// frames under "HKH4", and "N264" frames whose units stand behind their
// lengths (two bytes, three before the start code when the unit's second
// byte is below 129, four before it otherwise).
std::vector<Bytes> AsfVendorFiles() {
  using namespace ZolmarTest::Hik;
  std::vector<ZolmarTest::Vendor::Picture> pictures = ZolmarTest::Vendor::SamplePictures("h264/still_176x144.h264");
  if (pictures.size() > 6) pictures.resize(6);
  PsLayout layout;
  layout.width = 176;
  layout.height = 144;
  layout.maxPes = 1000;
  std::vector<Bytes> ps;
  for (const PsFrame& f : HikPsFrames(pictures, layout)) {
    if (!f.audio) ps.push_back(f.bytes);
  }
  Group group;
  group.resolution = 176 | 144u << 16;
  std::vector<Bytes> priv;
  std::vector<Bytes> n264;
  for (const ZolmarTest::Vendor::Picture& p : pictures) {
    group.frameKind = p.subtype == 0 ? 4097 : 4100;
    Bytes object = GroupHeader(group, 1);
    const Bytes packet = PacketBytes({4099 + p.subtype, p.bytes, false});
    object.insert(object.end(), packet.begin(), packet.end());
    priv.push_back(object);
    Bytes frame;
    for (const Bytes& unit : ZolmarTest::SplitAnnexB(p.bytes)) {
      const bool far = unit.size() > 1 && unit[1] >= 129;
      const size_t length = far ? unit.size() + 4 : unit.size() + 3;
      const auto lo = static_cast<uint8_t>(length);
      const auto hi = static_cast<uint8_t>(length >> 8);
      const Bytes field = far ? Bytes{lo, hi, 0xEE, 0xEE} : Bytes{0xEE, lo, hi, 0xEE};
      frame.insert(frame.end(), field.begin(), field.end());
      frame.insert(frame.end(), {0, 0, 0, 1});
      frame.insert(frame.end(), unit.begin(), unit.end());
    }
    n264.push_back(frame);
  }
  return {AsfOf("HKH4", ps), AsfOf("HKH4", priv), AsfOf("N264", n264)};
}

struct Seed {
  uint8_t type;
  Bytes file;
};

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  for (const Bytes& recording : Recordings()) seeds.push_back({STREAM_TYPE_QNAV, recording});
  const struct {
    uint8_t type;
    const char* sample;
  } samples[] = {
      {STREAM_TYPE_MPEG4, "mpeg4/ntsc_320x240.m4v"}, {STREAM_TYPE_MPEG4_OLD, "mpeg4/bframes_352x288.m4v"},
      {STREAM_TYPE_PS, "ps/h264_mp2.mpg"},          {STREAM_TYPE_PS, "ps/gst_h264_aac.mpg"},
      {STREAM_TYPE_ASF, "judge/wmv2.asf"},
      {STREAM_TYPE_TS, "ts/h264_aac.ts"},           {STREAM_TYPE_AVI, "avi/h264_aac.avi"},
      {STREAM_TYPE_AVI, "avi/mpeg4_pcm.avi"},       {STREAM_TYPE_MP4, "judge/h264.mp4"},
      {STREAM_TYPE_WAV, "judge/pcm.wav"},           {STREAM_TYPE_FLV, "flv/h264_aac.flv"},
      {STREAM_TYPE_FLV, "flv/flv1_mp3.flv"},        {STREAM_TYPE_H264, "h264/mbaff_352x288.h264"},
      {STREAM_TYPE_H265, "h265/slices_320x240.h265"}, {STREAM_TYPE_MPEG2, "mpeg2/rate15_176x144.m2v"},
      {STREAM_TYPE_QNPS, "ps/m2v_mp2.mpg"},         {STREAM_TYPE_MP3, "mpegaudio/id3_44100.mp3"},
      {STREAM_TYPE_MP3, "mpegaudio/mp3_44100.mp3"}, {STREAM_TYPE_AAC, "aac/aac_48000.aac"},
  };
  for (const auto& s : samples) seeds.push_back({s.type, Read(s.sample)});
  Bytes hik = ZolmarTest::Hik::ImkhHeader(2, 1, 28945, 1, 16, 8000, 64000);
  const Bytes ps = Read("ps/gst_h264_mp2.mpg");
  hik.insert(hik.end(), ps.begin(), ps.end());
  seeds.push_back({STREAM_TYPE_HIKPS, hik});
  seeds.push_back({STREAM_TYPE_IFV, IfvRecording()});
  for (const Bytes& asf : AsfVendorFiles()) seeds.push_back({STREAM_TYPE_ASF, asf});
  seeds.push_back({STREAM_TYPE_PS, ZolmarSeeds::MarkedProgramStream()});
  for (const ZolmarSeeds::TypedStream& s : ZolmarSeeds::FixedHeaderStreams()) seeds.push_back({s.type, s.bytes});
  seeds.push_back({STREAM_TYPE_SVAC, ZolmarSeeds::SvacStream()});
  seeds.push_back({STREAM_TYPE_YTAV, ZolmarSeeds::YtavStream()});
  seeds.push_back({STREAM_TYPE_STAR,
                   ZolmarTest::Star::Container(
                       ZolmarTest::Star::MixedBlocks(ZolmarTest::Vendor::SamplePictures("h264/still_176x144.h264")))
                       .stream});
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  const char* corpus = ZolmarSeeds::CorpusDirectory(argc, argv);
  if (corpus == nullptr) return 2;
  int n = 0;
  for (const Seed& seed : Seeds()) {
    for (unsigned char slice : {0, 3, 40}) {
      const std::string path = ZolmarSeeds::SeedPath(corpus, "file", n++);
      if (!ZolmarSeeds::WriteSeed(path, {seed.type, slice}, seed.file)) return 1;
    }
  }
  return 0;
}
