// Streams the seed writers share: committed samples cut to seed size and
// the formats no encoder at hand writes, built unit by unit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/BitWriter.h"
#include "fixtures/FixedHeaderBuilder.h"
#include "fixtures/PSBuilder.h"
#include "fixtures/QNAVBuilder.h"
#include "fixtures/TestData.h"

namespace ZolmarSeeds {

using Bytes = std::vector<uint8_t>;

// Writes one corpus file: the bytes the target reads its choices from, then
// the body (bytes of any one-byte type); false when it cannot be written.
template <class Body>
bool WriteSeed(const std::string& path, const Bytes& head, const Body& body) {
  static_assert(sizeof body[0] == 1, "the body is bytes");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
                  std::fwrite(body.data(), 1, body.size(), f) == body.size();
  return std::fclose(f) == 0 && ok;
}

// The corpus directory a seed writer is run with, its one argument; null,
// after the usage line, when it is run otherwise.
inline const char* CorpusDirectory(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return nullptr;
  }
  return argv[1];
}

// Where the seed numbered n of a kind goes in the corpus directory.
inline std::string SeedPath(const char* corpus, const std::string& kind, int n) {
  return std::string(corpus) + "/" + kind + "-" + std::to_string(n);
}

inline Bytes Read(const std::string& sample) {
  std::ifstream in(ZolmarTest::DataPath(sample), std::ios::binary);
  Bytes bytes(std::istreambuf_iterator<char>(in), {});
  // Small seeds mutate faster, and a stream shows itself in its first
  // kilobytes.
  if (bytes.size() > 16384) bytes.resize(16384);
  return bytes;
}

// An SVAC stream stated unit by unit: sequence and picture headers, then
// pictures of one slice each.
inline Bytes SvacStream() {
  using namespace ZolmarTest;
  auto header = [](uint32_t type) { return static_cast<uint8_t>(type << 2); };
  CBitWriter sequence;
  sequence.Bits(0x20, 8).Bits(0x40, 8).UE(0).Bits(1, 2).UE(1).UE(0).UE(10).UE(8);
  sequence.Flag(true).Bits(0, 2).Flag(true).Flag(true).Bits(1, 32).Bits(25, 32).Bits(1, 1);
  Bytes out = MakeNalUnit({header(7)}, sequence.Trailing().Data(), true);
  const Bytes picture = MakeNalUnit({header(8)}, {0x12, 0x34, 0x56}, true);
  out.insert(out.end(), picture.begin(), picture.end());
  for (int i = 0; i < 6; ++i) {
    CBitWriter slice;
    slice.UE(0).Bits(5, 8).UE(0).UE(i == 0 ? 2 : 0);
    for (int k = 0; k < 3; ++k) slice.Bits(0x5A5A5A5Au, 32);
    const Bytes unit = MakeNalUnit({header(i == 0 ? 2 : 1)}, slice.Data(), true);
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

inline Bytes YtavStream() {
  using namespace ZolmarTest::QNAV;
  std::vector<Bytes> frames;
  for (uint32_t seq = 0; seq < 6; ++seq) {
    Frame f;
    f.magic = "YTAV";
    f.type = seq == 0 ? kVideoI : seq % 3 == 0 ? kAudio : kVideoP;
    f.seq = seq;
    f.payload = Bytes(60 + 13 * seq, static_cast<uint8_t>(0x30 + seq));
    frames.push_back(f.Build());
  }
  return Concat(frames);
}

struct TypedStream {
  uint8_t type;
  Bytes bytes;
};

// A stream of every fixed-header vendor format around the first pictures of
// a small H.264 sample, with audio and records where the format has them.
inline std::vector<TypedStream> FixedHeaderStreams() {
  using namespace ZolmarTest::Vendor;
  static const std::vector<Picture> pictures = [] {
    std::vector<Picture> all = SamplePictures("h264/still_176x144.h264");
    if (all.size() > 4) all.resize(4);
    return all;
  }();
  std::vector<TypedStream> out;
  for (Format format : {Format::Dvr, Format::Dali264, Format::DaliMp4, Format::HengYi, Format::HuangHe,
                        Format::LangChi, Format::Lvff, Format::Mdvrx, Format::Pu8000, Format::Sanli, Format::Tdwy,
                        Format::Zwsj}) {
    const std::vector<Unit> units = StandardUnits(format, pictures);
    out.push_back({static_cast<uint8_t>(Info(format).streamType), Build(format, units).stream});
  }
  return out;
}

// A program stream of Hik's H.264 (map type 0xB0), whose pictures the frame
// combiners gather by the private marker of each PES packet: present, the
// packet continues a picture, more packets of it follow.
inline Bytes MarkedProgramStream() {
  using namespace ZolmarTest;
  std::vector<Vendor::Picture> pictures = Vendor::SamplePictures("h264/still_176x144.h264");
  if (pictures.size() > 6) pictures.resize(6);
  constexpr size_t kMaxPes = 1000;
  Bytes out = PackHeader();
  Append(out, StreamMap({{0xB0, 0xE0, {}}}));
  for (size_t i = 0; i < pictures.size(); ++i) {
    const Bytes& bytes = pictures[i].bytes;
    for (size_t at = 0; at < bytes.size(); at += kMaxPes) {
      const size_t end = std::min(bytes.size(), at + kMaxPes);
      PesSpec pes;
      pes.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end));
      pes.pts = at == 0 ? static_cast<int64_t>(3600 * (i + 1)) : -1;
      pes.marker = 0x80 | (at != 0 ? 0x02 : 0) | (end < bytes.size() ? 0x01 : 0);
      Append(out, PackHeader());
      Append(out, Pes(pes));
    }
  }
  Append(out, PackHeader());
  return out;
}

}  // namespace ZolmarSeeds
