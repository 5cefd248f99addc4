// Writes the starting corpus of the MP4 file fuzz target: the committed MP4
// and QuickTime samples, each behind the byte that chooses a full or an
// index-only walk.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SeedStreams.h"
#include "fixtures/TestData.h"

int main(int argc, char** argv) {
  const char* corpus = ZolmarSeeds::CorpusDirectory(argc, argv);
  if (corpus == nullptr) return 2;
  int n = 0;
  for (const char* sample : {"h264_aac.mp4", "h264_aac_faststart.mp4", "h264_bframes_aac.mp4", "h265_hvc1_aac.mp4",
                             "mpeg4_mp3.mp4", "two_audio.mp4", "mdat64.mp4", "mjpeg_alaw.mov", "fragmented.mp4"}) {
    std::ifstream in(ZolmarTest::DataPath(std::string("mp4/") + sample), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return 1;
    for (unsigned char selector : {0, 1}) {
      const std::string path = ZolmarSeeds::SeedPath(corpus, "mp4file", n++);
      if (!ZolmarSeeds::WriteSeed(path, {selector}, bytes)) return 1;
    }
  }
  return 0;
}
