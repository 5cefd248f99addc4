// A file parser that is nothing but the base over one byte-stream parser:
// most recorded files are the stream a device sends, stored as it came. A
// format whose file needs no behaviour of its own gets its file parser from
// one line, a factory row of CStreamDrivenFile<its stream parser>; one that
// needs more derives from it.
#pragma once

#include <new>

#include "FileAnalzyer/FileParseBase.h"

namespace Quenor::Zolmar {

template <class Stream>
class CStreamDrivenFile : public CFileParseBase {
 public:
  CStreamDrivenFile() : CFileParseBase(new (std::nothrow) Stream()) {}
  ~CStreamDrivenFile() override = default;
  CStreamDrivenFile(const CStreamDrivenFile&) = delete;
  CStreamDrivenFile& operator=(const CStreamDrivenFile&) = delete;

 protected:
  // Null when its allocation failed.
  Stream* GetStream() { return static_cast<Stream*>(m_pParser); }
};

}  // namespace Quenor::Zolmar
