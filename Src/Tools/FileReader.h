// A reader on a shared file that keeps its own idea of the position, for
// the box and object readers that walk a container.
#pragma once

#include <cstdint>

#include "Tools/FileManipulate.h"

namespace Quenor::Zolmar {

class CFileReader {
 public:
  CFileReader(const CZMSmartPtr<IFileManipulate>& file, int64_t position);

  // Bytes read (0 without a file); the position moves by as many.
  int64_t Read(void* buf, int64_t len);
  // Each is false, with the position unchanged, when the file refuses the
  // seek.
  bool SeekCur(int64_t off);
  bool SeekSet(int64_t off);
  bool SeekEnd();

  int64_t GetPosition() const { return m_nPosition; }

 private:
  CZMSmartPtr<IFileManipulate> m_file;
  int64_t m_nPosition;
};

}  // namespace Quenor::Zolmar
