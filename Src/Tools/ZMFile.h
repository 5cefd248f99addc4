// A local file, with 64-bit positions.
#pragma once

#include <string>

#include "Osmelt/LfsFile.h"
#include "Tools/FileManipulate.h"
#include "Tools/ZMMutex.h"

namespace Quenor::Zolmar {

class CZMFile : public IFileManipulate {
 public:
  CZMFile() = default;
  ~CZMFile() override;
  CZMFile(const CZMFile&) = delete;
  CZMFile& operator=(const CZMFile&) = delete;

  // Modes 0 to 4: read, write, read-write, create read-write, create write.
  bool Open(const char* path, uint32_t mode) override;
  bool Close() override;
  bool IsOpen() override;
  // The operations below report a failure of the file as 0 bytes (or false).
  int64_t Write(const void* data, int64_t len) override;
  int64_t Read(void* buf, int64_t len) override;
  int64_t GetSize() override;
  // A whence other than 0, 1, 2 leaves the position and succeeds.
  bool Seek(int64_t offset, uint32_t whence) override;
  int64_t Tell() override;
  const char* GetFileName() override;
  IFileManipulate* Reopen() override;

 private:
  bool CloseFile();

  std::string m_strName;
  CZMMutex m_lock;
  Quenor::CLfsFile m_file;
};

}  // namespace Quenor::Zolmar
