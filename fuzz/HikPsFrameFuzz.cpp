// Whole frames of Hik's program stream as file parsers hand them in: the
// input is a list of frames, each behind its 16-bit big-endian length. The
// first byte says whether they go in through the frame sink or the index
// sink; every reported frame's bytes are read in full.
#include <cstddef>
#include <cstdint>

#include "FileAnalzyer/IndexList.h"
#include "FrameInfo.h"
#include "ReadBack.h"
#include "StreamAnalzyer/Company/HikPsStream.h"

using namespace Quenor::Zolmar;

namespace {

volatile uint32_t g_nSum = 0;

void Touch(const FrameInfo* frame) {
  g_nSum = g_nSum + ZolmarFuzz::Touch(frame->framedata, frame->framedatalen) +
           ZolmarFuzz::Touch(frame->framebody, frame->framebodylen);
}

class CTouchingSinks : public IFrameCallBack, public IIndexCallBack {
 public:
  int OnFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) override {
    Touch(frame);
    return 0;
  }
  int OnFrameIndex(IndexInfo* /*index*/, FrameInfo* frame, FrameExtInfo* /*ext*/) override {
    Touch(frame);
    return 0;
  }
  int OnFileInfo(FileInfo* /*info*/) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool indexed = (data[0] & 1) != 0;
  CHikPsStream parser;
  CTouchingSinks sinks;
  for (size_t at = 1; at + 2 <= size;) {
    const size_t length = static_cast<size_t>(data[at] << 8 | data[at + 1]);
    at += 2;
    const size_t n = length < size - at ? length : size - at;
    // Each frame in a buffer of its own, so that a read past it is seen.
    uint8_t* frameBytes = new uint8_t[n == 0 ? 1 : n];
    for (size_t i = 0; i < n; ++i) frameBytes[i] = data[at + i];
    FrameInfo frame{};
    frame.framedata = frameBytes;
    frame.framedatalen = static_cast<uint32_t>(n);
    IndexInfo index{};
    if (indexed) {
      parser.InputFrameWithIndex(&index, &frame, &sinks);
    } else {
      parser.InputFrame(&frame, &sinks);
    }
    delete[] frameBytes;
    at += n;
  }
  return 0;
}
