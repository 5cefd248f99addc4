// The one road of file input: local files, files of the storage servers and
// the null file all answer this interface, and are shared through counted
// holders so that the analyzer, the parser and the parser's second handle
// can use one object.
#pragma once

#include <cstdint>

#include "Tools/ZMSmartPtr.h"

namespace Quenor::Zolmar {

class IFileManipulate {
 public:
  virtual ~IFileManipulate() = default;

  // mode 0 reads; 1 to 4 are passed on to the local file layer.
  virtual bool Open(const char* path, uint32_t mode) = 0;
  virtual bool Close() = 0;
  virtual bool IsOpen() = 0;
  virtual int64_t Write(const void* data, int64_t len) = 0;
  virtual int64_t Read(void* buf, int64_t len) = 0;
  virtual int64_t GetSize() = 0;
  // whence: 0 from the start, 1 from the current position, 2 from the end.
  virtual bool Seek(int64_t offset, uint32_t whence) = 0;
  virtual int64_t Tell() { return 0; }
  // A name fit to be shown and logged: it never carries a password.
  virtual const char* GetFileName() = 0;
  // A second object open for reading on the same file, with the same login
  // where one is needed; null when it cannot be opened. The name alone is
  // not enough to open again, since it carries no password.
  virtual IFileManipulate* Reopen() = 0;
};

// Never empty: a file that cannot be opened gives the null file, which
// reports not open. Paths beginning "ulx://" go to the storage adapter (read
// only); others are local files.
CZMSmartPtr<IFileManipulate> OpenFileManipulate(const char* path, uint32_t mode);

// A second handle on the file held by file, for reading frames again while
// the first handle walks the file; the null file when that fails.
CZMSmartPtr<IFileManipulate> ReopenFileManipulate(const CZMSmartPtr<IFileManipulate>& file);

}  // namespace Quenor::Zolmar
