// CQNAVStream over arbitrary bytes. The first byte picks the chunk size the
// rest is fed in; the parser holds an AES key and a key-ring key so that the
// decryption paths run too. The sink touches every byte a record points to,
// so a length or pointer that is off shows up under the sanitizers. The
// whole input also goes through ParseOneFrame as one frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FrameInfo.h"
#include "LogicData.h"
#include "ParserInterface.h"
#include "ReadBack.h"
#include "StreamAnalzyer/Maker/QNAVStream.h"

using namespace Quenor::Zolmar;

namespace {

using ZolmarFuzz::Touch;

class TouchingSink : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo* f, FrameExtInfo* e) override {
    sum += Touch(f->framedata, f->framedatalen) + Touch(f->framebody, f->framebodylen);
    if (e != nullptr) {
      sum += Touch(e->digtalsignatureencdecptr, e->digtalsignatureencdeclen) + Touch(e->tagb0data, e->tagb0kind) +
             Touch(e->tagb1data, e->tagb1len);
    }
    return 0;
  }
  uint32_t sum = 0;
};

const size_t kChunks[] = {1, 7, 64, 1400, 4096, 1 << 20};

// Keeps the touched bytes observable.
volatile uint32_t g_nTouched = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t chunk = kChunks[data[0] % (sizeof kChunks / sizeof kChunks[0])];
  const std::vector<uint8_t> stream(data + 1, data + size);

  CQNAVStream parser;
  const uint8_t aes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  parser.SetDecryptKey(KEY_TYPE_AES, aes, sizeof aes);
  uint8_t record[49] = {1};
  parser.SetDecryptKey(KEY_TYPE_KEY_RECORDS, record, sizeof record);
  CLogicData input;
  TouchingSink sink;
  for (size_t at = 0; at < stream.size(); at += chunk) {
    const size_t n = stream.size() - at < chunk ? stream.size() - at : chunk;
    input.InputData(stream.data() + at, static_cast<uint32_t>(n));
    parser.ParseData(&input, &sink);
  }

  std::vector<uint8_t> frame = stream;
  FrameInfo info{};
  info.framedata = frame.data();
  info.framedatalen = static_cast<uint32_t>(frame.size());
  uint8_t scratch[80] = {};
  if (parser.ParseOneFrame(scratch, &info) == 0) {
    sink.sum += Touch(info.framebody, info.framebodylen);
    parser.DecryptFrame(&info);
  }
  g_nTouched = sink.sum;
  return 0;
}
