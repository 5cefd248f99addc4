// The file road over arbitrary bytes: the input is written to a file, which
// the maker's frame-format file parser parses whole (holding an AES key and
// a key record so that re-reads decrypt too) and then reads back frame by
// frame by index; the first byte also places a slice that a second parser
// parses. Every byte a reported or re-read record points to is touched, so
// an offset or length that is off shows up under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "FileAnalzyer/FileParseBase.h"
#include "FileAnalzyer/IndexList.h"
#include "FileAnalzyer/SimulateByStream/QNAVFile.h"
#include "FrameInfo.h"
#include "ParserInterface.h"
#include "Tools/FileManipulate.h"

using namespace Quenor::Zolmar;

namespace {

uint32_t Touch(const uint8_t* p, uint32_t n) {
  uint32_t sum = 0;
  for (uint32_t i = 0; p != nullptr && i < n; ++i) sum += p[i];
  return sum;
}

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

// One input file per fuzzing process, removed when it ends.
struct InputFile {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("zolmar-fuzz-file-" + std::to_string(std::random_device{}()) + ".bin"))
                         .string();
  ~InputFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

const std::string& InputPath() {
  static const InputFile file;
  return file.path;
}

void Prepare(CQNAVFile& parser) {
  const uint8_t aes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  parser.SetDecryptKey(KEY_TYPE_AES, aes, sizeof aes);
  uint8_t record[49] = {1};
  parser.SetDecryptKey(KEY_TYPE_KEY_RECORDS, record, sizeof record);
}

uint32_t ReadAllBack(CQNAVFile& parser) {
  uint32_t count = 0;
  parser.GetIndexCount(INDEX_MASK_ALL, &count);
  uint32_t sum = 0;
  for (uint32_t n = 0; n < count; ++n) {
    IndexInfo index{};
    index.fileindex = n;
    FrameInfo frame{};
    FrameExtInfo ext{};
    if (parser.GetFrameByIndex(&index, &frame, &ext) == 0) sum += TouchFrame(frame);
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  {
    std::ofstream out(InputPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  TouchingSink sink;
  {
    CQNAVFile parser;
    Prepare(parser);
    CZMSmartPtr<IFileManipulate> file = OpenFileManipulate(InputPath().c_str(), 0);
    parser.ParseFile(&file, &sink);
    sink.sum += ReadAllBack(parser);
  }
  {
    CQNAVFile parser;
    Prepare(parser);
    CZMSmartPtr<IFileManipulate> file = OpenFileManipulate(InputPath().c_str(), 0);
    const int64_t start = static_cast<int64_t>(data[0]) * 7;
    parser.ParseSlice(&file, &sink, start, static_cast<int64_t>(size));
    sink.sum += ReadAllBack(parser);
  }
  g_nTouched = sink.sum;
  return 0;
}
