/*
 * Passes reads and seeks to the shared file and moves its own position only when the file reports
 * success.
 */
#include "Tools/FileReader.h"

namespace Quenor::Zolmar {

CFileReader::CFileReader(const CZMSmartPtr<IFileManipulate>& file, int64_t position)
    : m_file(file), m_nPosition(position) {}

int64_t CFileReader::Read(void* buf, int64_t len) {
  if (!m_file) return 0;
  int64_t got = m_file->Read(buf, len);
  // A negative answer goes back to the caller but must not move the position backwards.
  if (got > 0) m_nPosition += got;
  return got;
}

bool CFileReader::SeekCur(int64_t off) {
  if (!m_file || !m_file->Seek(off, 1)) return false;
  m_nPosition += off;
  return true;
}

bool CFileReader::SeekSet(int64_t off) {
  if (!m_file || !m_file->Seek(off, 0)) return false;
  m_nPosition = off;
  return true;
}

bool CFileReader::SeekEnd() {
  if (!m_file || !m_file->Seek(0, 2)) return false;
  m_nPosition = m_file->GetSize();
  return true;
}

}  // namespace Quenor::Zolmar
