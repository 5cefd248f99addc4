#include "AudioFileHarness.h"

#include <filesystem>

#include "fixtures/TestData.h"

namespace ZolmarTest {

using namespace Quenor::Zolmar;

CScratchFile::CScratchFile(const AudioBytes& bytes)
    : m_dir(MakeScratchDir("audiofile")), m_path(m_dir + "/audio.bin"), m_bWritten(WriteBytes(m_path, bytes)) {}

CScratchFile::~CScratchFile() {
  std::error_code ignored;
  std::filesystem::remove_all(m_dir, ignored);
}

std::string CheckReadBack(IFileAnalzyer& parser, const QNAV::CCollectingSink& sink, const AudioBytes& file) {
  for (size_t i = 0; i < sink.frames.size(); ++i) {
    const QNAV::Reported& r = sink.frames[i];
    const std::string at = "frame " + std::to_string(i) + ": ";
    if (r.index.fileindex != static_cast<int64_t>(i)) return at + "index number";
    const int64_t offset = r.index.fileoffset;
    if (offset < 0 || offset + int64_t{r.info.framedatalen} > static_cast<int64_t>(file.size())) {
      return at + "outside the file";
    }
    if (r.frame != AudioBytes(file.begin() + offset, file.begin() + offset + r.info.framedatalen)) {
      return at + "reported bytes";
    }
    IndexInfo index{};
    index.fileindex = static_cast<int64_t>(i);
    FrameInfo frame{};
    FrameExtInfo ext{};
    if (parser.GetFrameByIndex(&index, &frame, &ext) != 0) return at + "not read back";
    if (index.fileoffset != offset || index.payloadoffset != r.index.payloadoffset) return at + "index record";
    const std::string diff = QNAV::DiffFields(frame, r.info);
    if (!diff.empty()) return at + "field " + diff;
    const QNAV::Reported back = QNAV::Keep(&index, frame);
    if (back.frame != r.frame || back.body != r.body) return at + "bytes read back";
  }
  return "";
}

}  // namespace ZolmarTest
