// Writes the demo stream of the maker's frame format to the file named on the
// command line (tests/data/make-samples.sh runs it).
#include <cstdio>

#include "fixtures/QNAVSample.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_qnav_sample FILE\n");
    return 2;
  }
  ZolmarTest::QNAV::Bytes bytes = ZolmarTest::QNAV::DemoSample();
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) return 1;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}
