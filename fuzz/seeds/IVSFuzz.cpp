// Writes the starting corpus of the IVS fuzz target: the fixtures' sample
// blocks, each behind the byte that selects its parse type.
#include <string>

#include "SeedStreams.h"
#include "fixtures/IVSBuilder.h"

namespace {

// The fuzz target maps its first byte onto this order of parse types.
int SelectorOf(int32_t parseType) {
  const int32_t order[] = {0, 1, 2, 3, 20, 21};
  for (int i = 0; i < 6; ++i) {
    if (order[i] == parseType) return i;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* corpus = ZolmarSeeds::CorpusDirectory(argc, argv);
  if (corpus == nullptr) return 2;
  int n = 0;
  for (const auto& [type, block] : ZolmarTest::IVSSampleBlocks()) {
    const std::string path = ZolmarSeeds::SeedPath(corpus, "ivs-" + std::to_string(type), n++);
    const uint8_t selector = static_cast<uint8_t>(SelectorOf(type));
    if (!ZolmarSeeds::WriteSeed(path, {selector}, block)) return 1;
  }
  return 0;
}
