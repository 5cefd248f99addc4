// The file that is never open: handed out where an open failed, so callers
// test IsOpen and results instead of null pointers.
#pragma once

#include "Tools/FileManipulate.h"

namespace Quenor::Zolmar {

class CNullFileManip : public IFileManipulate {
 public:
  bool Open(const char* path, uint32_t mode) override;
  bool Close() override;
  bool IsOpen() override;
  int64_t Write(const void* data, int64_t len) override;
  int64_t Read(void* buf, int64_t len) override;
  int64_t GetSize() override;
  bool Seek(int64_t offset, uint32_t whence) override;
  int64_t Tell() override;
  const char* GetFileName() override;
  IFileManipulate* Reopen() override;
};

}  // namespace Quenor::Zolmar
