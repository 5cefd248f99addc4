// Checks shared by the ADTS and MP3 file tests: a parse of bytes written to
// a scratch file, and every reported frame read back by index.
#pragma once

#include <cstdint>
#include <string>

#include "FileHarness.h"
#include "ParserInterface.h"
#include "fixtures/AudioFrames.h"

namespace ZolmarTest {

// Bytes written to a file of their own, removed with the object (make it
// before the parser, which keeps the file open).
class CScratchFile {
 public:
  explicit CScratchFile(const AudioBytes& bytes);
  ~CScratchFile();
  CScratchFile(const CScratchFile&) = delete;
  CScratchFile& operator=(const CScratchFile&) = delete;

  const std::string& Path() const { return m_path; }
  bool Written() const { return m_bWritten; }

 private:
  std::string m_dir;
  std::string m_path;
  bool m_bWritten;
};

// Empty when each reported frame comes back by index with the same fields
// and bytes, and the bytes are those of the file at the frame's offset.
std::string CheckReadBack(Quenor::Zolmar::IFileAnalzyer& parser, const QNAV::CCollectingSink& sink,
                          const AudioBytes& file);

// Empty when counting and listing the index give the reported frames: all
// of them as audio, none as video, in order, without frame data.
std::string CheckIndexListing(Quenor::Zolmar::IFileAnalzyer& parser, const QNAV::CCollectingSink& sink);

}  // namespace ZolmarTest
