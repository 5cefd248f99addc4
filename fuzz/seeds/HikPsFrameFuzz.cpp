// Writes the starting corpus of the Hik program-stream frame target: the
// frames of a small H.264 sample in Hik's program stream, each behind its
// 16-bit length, once for each sink.
#include <string>
#include <vector>

#include "SeedStreams.h"
#include "fixtures/HikBuilder.h"

int main(int argc, char** argv) {
  const char* corpus = ZolmarSeeds::CorpusDirectory(argc, argv);
  if (corpus == nullptr) return 2;
  ZolmarTest::Hik::PsLayout layout;
  layout.width = 176;
  layout.height = 144;
  layout.maxPes = 1000;
  const auto frames =
      ZolmarTest::Hik::HikPsFrames(ZolmarTest::Vendor::SamplePictures("h264/still_176x144.h264"), layout);
  ZolmarSeeds::Bytes body;
  for (const auto& f : frames) {
    if (f.bytes.size() > 0xFFFF) continue;
    body.push_back(static_cast<uint8_t>(f.bytes.size() >> 8));
    body.push_back(static_cast<uint8_t>(f.bytes.size()));
    body.insert(body.end(), f.bytes.begin(), f.bytes.end());
  }
  for (uint8_t sink = 0; sink < 2; ++sink) {
    if (!ZolmarSeeds::WriteSeed(ZolmarSeeds::SeedPath(corpus, "hikps", sink), {sink}, body)) return 1;
  }
  return 0;
}
