/*
 * Puts test bytes into a scratch file and compares what a parser returns by index with the frames
 * a sink collected during the parse. The caller runs that parse first, with the same parser and
 * sink. Both checks stop at the first mismatch and return a short text saying what differed.
 */
#include "AudioFileHarness.h"

#include <filesystem>
#include <string>
#include <vector>

#include "FileAnalzyer/IndexList.h"

#include "fixtures/TestData.h"

namespace ZolmarTest {

using namespace Quenor::Zolmar;

// The members are built in declaration order: the path needs the folder, the write needs the path.
// A failed write only shows in Written().
CScratchFile::CScratchFile(const AudioBytes& bytes)
    : m_dir(MakeScratchDir("audiofile")), m_path(m_dir + "/audio.bin"), m_bWritten(WriteBytes(m_path, bytes)) {}

CScratchFile::~CScratchFile() {
  std::error_code ignored;
  // The error_code overload reports a failed removal there instead of throwing out of the
  // destructor.
  std::filesystem::remove_all(m_dir, ignored);
}

std::string CheckReadBack(IFileAnalzyer& parser, const QNAV::CCollectingSink& sink, const AudioBytes& file) {
  for (size_t i = 0; i < sink.frames.size(); ++i) {
    const QNAV::Reported& r = sink.frames[i];
    const std::string at = "frame " + std::to_string(i) + ": ";
    if (r.index.fileindex != static_cast<int64_t>(i)) return at + "index number";
    const int64_t offset = r.index.fileoffset;
    // Must come before the iterators below are formed. In a file of 100 bytes, offset 90 with
    // length 10 passes and length 11 fails.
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
  // A sink without frames also ends here, so callers must check that frames were reported.
  return "";
}

std::string CheckIndexListing(IFileAnalzyer& parser, const QNAV::CCollectingSink& sink) {
  const uint32_t n = static_cast<uint32_t>(sink.frames.size());
  const struct {
    uint32_t mask;
    uint32_t count;
  } counts[] = {{INDEX_MASK_ALL, n}, {INDEX_MASK_AUDIO, n}, {INDEX_MASK_I | INDEX_MASK_P | INDEX_MASK_B, 0}};
  for (const auto& c : counts) {
    // A preset no real count matches, so a call that succeeds without writing its result is
    // noticed.
    uint32_t count = 0xDEADBEEF;
    if (parser.GetIndexCount(c.mask, &count) != 0) return "count refused";
    if (count != c.count) return "count " + std::to_string(count) + " for mask " + std::to_string(c.mask);
  }
  // One entry of room beyond n lets a surplus entry show up as n + 1 instead of being cut off.
  std::vector<IndexInfo> indexes(n + 1);
  std::vector<FrameInfo> frames(n + 1);
  uint32_t got = 0xDEADBEEF;
  if (parser.GetAllIndex(INDEX_MASK_ALL, indexes.data(), frames.data(), static_cast<int32_t>(n + 1), &got) != 0) {
    return "listing refused";
  }
  if (got != n) return "listed " + std::to_string(got);
  for (uint32_t i = 0; i < n; ++i) {
    const std::string at = "entry " + std::to_string(i) + ": ";
    if (indexes[i].fileoffset != sink.frames[i].index.fileoffset) return at + "offset";
    if (frames[i].frameseq != sink.frames[i].info.frameseq) return at + "sequence";
    if (frames[i].framedata != nullptr) return at + "frame data";
  }
  return "";
}

}  // namespace ZolmarTest
