// The stream road from the host's side: bytes of unknown format, fed in
// blocks whose sizes the input picks, judged, parsed and every frame fetched.
// The first byte picks the block size; the frame fields that point into
// buffers are read in full, so a length that is off shows up under the
// sanitizers.
#include <cstddef>
#include <cstdint>

#include "FrameInfo.h"
#include "ParserMethod/StreamAnalyzer.h"

using namespace Quenor::Zolmar;

namespace {

uint32_t Touch(const uint8_t* p, uint32_t n) {
  uint32_t sum = 0;
  for (uint32_t i = 0; p != nullptr && i < n; ++i) sum += p[i];
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const uint32_t kBlocks[] = {1, 7, 188, 1000, 4096, 65536};
  uint32_t block = kBlocks[data[0] % 6];
  ++data;
  --size;
  CStreamAnalyzer analyzer(512000);
  analyzer.Init();
  volatile uint32_t sink = 0;
  for (size_t at = 0; at < size; at += block) {
    uint32_t n = static_cast<uint32_t>(size - at < block ? size - at : block);
    analyzer.ParseData(data + at, n);
    FrameInfo frame{};
    FrameExtInfo ext{};
    while (analyzer.GetOneFrame(&frame, &ext) == 0) {
      sink = sink + Touch(frame.framedata, frame.framedatalen) + Touch(frame.framebody, frame.framebodylen);
      frame = FrameInfo{};
      ext = FrameExtInfo{};
    }
  }
  analyzer.FlushBuffer();
  return 0;
}
