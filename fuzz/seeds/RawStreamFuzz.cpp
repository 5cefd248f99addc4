// Writes the starting corpus of the raw stream fuzz target: the committed
// elementary-stream samples behind the byte that picks their parser, a
// block-size byte and four raw-audio parameter bytes.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/TestData.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const struct {
    const char* sample;
    char parser;
  } seeds[] = {
      {"h264/still_176x144.h264", 0},   {"h265/still_64x64.h265", 1},    {"mpeg2/rate15_176x144.m2v", 2},
      {"mpeg4/ntsc_320x240.m4v", 3},    {"mpeg4/ntsc_320x240.m4v", 4},   {"h264/mbaff_352x288.h264", 5},
      {"h263/h263_176x144.h263", 6},    {"judge/pcm.wav", 7},            {"judge/pcm.wav", 8},
  };
  int n = 0;
  for (const auto& seed : seeds) {
    std::ifstream in(ZolmarTest::DataPath(seed.sample), std::ios::binary);
    std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
    if (bytes.size() > 16384) bytes.resize(16384);
    std::ofstream out(std::string(argv[1]) + "/raw-" + std::to_string(n), std::ios::binary);
    const char head[] = {seed.parser, static_cast<char>(n % 6), 16, 8, 16, 1};
    out.write(head, sizeof head);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ++n;
  }
  return 0;
}
