// Writes the starting corpus of the raw stream fuzz target: the committed
// elementary-stream samples behind the byte that picks their parser, a
// block-size byte and four raw-audio parameter bytes.
#include <cstdint>

#include "SeedStreams.h"

int main(int argc, char** argv) {
  const char* corpus = ZolmarSeeds::CorpusDirectory(argc, argv);
  if (corpus == nullptr) return 2;
  const struct {
    const char* sample;
    uint8_t parser;
  } seeds[] = {
      {"h264/still_176x144.h264", 0},   {"h265/still_64x64.h265", 1},    {"mpeg2/rate15_176x144.m2v", 2},
      {"mpeg4/ntsc_320x240.m4v", 3},    {"mpeg4/ntsc_320x240.m4v", 4},   {"h264/mbaff_352x288.h264", 5},
      {"h263/h263_176x144.h263", 6},    {"judge/pcm.wav", 7},            {"judge/pcm.wav", 8},
  };
  int n = 0;
  for (const auto& seed : seeds) {
    const ZolmarSeeds::Bytes head = {seed.parser, static_cast<uint8_t>(n % 6), 16, 8, 16, 1};
    if (!ZolmarSeeds::WriteSeed(ZolmarSeeds::SeedPath(corpus, "raw", n), head, ZolmarSeeds::Read(seed.sample))) {
      return 1;
    }
    ++n;
  }
  return 0;
}
