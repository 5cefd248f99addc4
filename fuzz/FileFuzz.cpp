// The file road over arbitrary bytes: byte 0 names the file type (any type
// with a file parser), byte 1 places a slice, the rest is written to a file.
// The parser of that type parses the file whole, holding an AES key and a
// key record so that encrypted frames are decrypted too, and then reads
// every indexed frame back; a second parser parses the slice and reads its
// frames back. Every frame reported or read back is checked as the stream
// target checks its frames (there is no host block here: the frames live in
// the parser's storage).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FileAnalzyer/IndexList.h"
#include "FrameChecks.h"
#include "FrameInfo.h"
#include "FuzzInputs.h"
#include "ParserInterface.h"
#include "ParserMethod/ParserCreator.h"
#include "Tools/FileManipulate.h"

using namespace Quenor::Zolmar;
using namespace ZolmarFuzz;

namespace {

// Every stream type the file factory has a parser for.
const std::vector<uint32_t>& ParsedTypes() {
  static const std::vector<uint32_t> types = TypesWithParser(&CParserCreator::CreateFileAnalzyer);
  return types;
}

class CCheckingSink : public IIndexCallBack {
 public:
  int OnFrameIndex(IndexInfo* /*index*/, FrameInfo* frame, FrameExtInfo* ext) override {
    const FrameExtInfo none{};
    CheckFrame(*frame, ext != nullptr ? *ext : none, nullptr, 0);
    return 0;
  }
  int OnFileInfo(FileInfo* /*info*/) override { return 0; }
};

const CInputFile& Input() {
  static const CInputFile file("zolmar-fuzz-file-", ".bin");
  return file;
}

std::unique_ptr<IFileAnalzyer> MakeParser(uint32_t type) {
  std::unique_ptr<IFileAnalzyer> parser(CParserCreator::CreateFileAnalzyer(type));
  const uint8_t aes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  parser->SetDecryptKey(KEY_TYPE_AES, aes, sizeof aes);
  uint8_t record[49] = {1};
  parser->SetDecryptKey(KEY_TYPE_KEY_RECORDS, record, sizeof record);
  return parser;
}

void ReadAllBack(IFileAnalzyer& parser) {
  uint32_t count = 0;
  if (parser.GetIndexCount(INDEX_MASK_ALL, &count) != 0) return;
  for (uint32_t n = 0; n < count; ++n) {
    IndexInfo index{};
    FrameInfo frame{};
    FrameExtInfo ext{};
    if (parser.GetOneIndex(n, &index, &frame, &ext) != 0) continue;
    // Some parsers hand out the entry without reading the frame again.
    CheckFrame(frame, ext, nullptr, 0, true);
    frame = FrameInfo{};
    ext = FrameExtInfo{};
    if (parser.GetFrameByIndex(&index, &frame, &ext) == 0) CheckFrame(frame, ext, nullptr, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t type = PickType(ParsedTypes(), data[0]);
  const int64_t sliceStart = static_cast<int64_t>(data[1]) * 7;
  Input().Write(data + 2, size - 2);
  CCheckingSink sink;
  {
    std::unique_ptr<IFileAnalzyer> parser = MakeParser(type);
    CZMSmartPtr<IFileManipulate> file = OpenFileManipulate(Input().Path().c_str(), 0);
    parser->ParseFile(&file, &sink);
    ReadAllBack(*parser);
  }
  {
    std::unique_ptr<IFileAnalzyer> parser = MakeParser(type);
    CZMSmartPtr<IFileManipulate> file = OpenFileManipulate(Input().Path().c_str(), 0);
    parser->ParseSlice(&file, &sink, sliceStart, static_cast<int64_t>(size));
    ReadAllBack(*parser);
  }
  return 0;
}
