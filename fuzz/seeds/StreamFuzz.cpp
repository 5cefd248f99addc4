// Writes the starting corpus of the stream fuzz target: the committed samples
// of the standard formats, each behind a block-size byte.
#include <cstdio>
#include <filesystem>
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
  int n = 0;
  std::vector<std::filesystem::path> samples;
  for (const auto& entry : std::filesystem::directory_iterator(ZolmarTest::DataPath("judge"))) {
    samples.push_back(entry.path());
  }
  // The containers whose codecs the judge samples do not show (H.264 with
  // AAC or MP3 inside AVI and FLV).
  for (const char* folder : {"avi", "flv"}) {
    for (const auto& entry : std::filesystem::directory_iterator(ZolmarTest::DataPath(folder))) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".avi" || ext == ".flv") samples.push_back(entry.path());
    }
  }
  for (const std::filesystem::path& path : samples) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
    // Keep seeds small: the fuzzer mutates faster, and the formats show
    // themselves in their first kilobytes.
    if (bytes.size() > 16384) bytes.resize(16384);
    std::ofstream out(std::string(argv[1]) + "/stream-" + std::to_string(n), std::ios::binary);
    out.put(static_cast<char>(n % 6));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ++n;
  }
  return 0;
}
