// The MP4 file parser over arbitrary bytes: the input is written to a file,
// parsed whole (the first byte's low bit asks for an index-only walk, so
// that re-reads go through the read-ahead window), and every frame is read
// back by index. Every byte a reported or re-read record points to is
// touched, so an offset or length that is off shows up under the sanitizers.
#include <cstddef>
#include <cstdint>

#include "FileAnalzyer/FileParseBase.h"
#include "FileAnalzyer/IndexList.h"
#include "FileAnalzyer/MP4/MP4File.h"
#include "FrameInfo.h"
#include "FuzzInputs.h"
#include "ParserInterface.h"
#include "ReadBack.h"
#include "Tools/FileManipulate.h"

using namespace Quenor::Zolmar;

namespace {

using ZolmarFuzz::Touch;

uint32_t TouchFrame(const FrameInfo& f) { return Touch(f.framedata, f.framedatalen) + Touch(f.framebody, f.framebodylen); }

class TouchingSink : public IIndexCallBack {
 public:
  int OnFrameIndex(IndexInfo* /*index*/, FrameInfo* frame, FrameExtInfo* /*ext*/) override {
    sum += TouchFrame(*frame);
    return 0;
  }
  int OnFileInfo(FileInfo* info) override {
    sum += info->framecount;
    return 0;
  }
  uint32_t sum = 0;
};

volatile uint32_t g_nTouched = 0;

const ZolmarFuzz::CInputFile& Input() {
  static const ZolmarFuzz::CInputFile file("zolmar-fuzz-mp4-", ".mp4");
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Input().Write(data + 1, size - 1);
  TouchingSink sink;
  CMP4File parser;
  if ((data[0] & 1) != 0) parser.SetParam(10, 0, 0);
  CZMSmartPtr<IFileManipulate> file = OpenFileManipulate(Input().Path().c_str(), 0);
  parser.ParseFile(&file, &sink);
  uint32_t count = 0;
  parser.GetIndexCount(INDEX_MASK_ALL, &count);
  for (uint32_t n = 0; n < count; ++n) {
    IndexInfo index{};
    index.fileindex = n;
    FrameInfo frame{};
    if (parser.GetFrameByIndex(&index, &frame, nullptr) == 0) sink.sum += TouchFrame(frame);
  }
  g_nTouched = sink.sum;
  return 0;
}
