#include "Tools/ZMFile.h"

#include <new>

namespace Quenor::Zolmar {

namespace {

using Quenor::CLfsFile;

constexpr uint32_t kOpenFlags[] = {
    CLfsFile::BINARY | CLfsFile::READ,
    CLfsFile::BINARY | CLfsFile::WRITE,
    CLfsFile::BINARY | CLfsFile::READ_WRITE,
    CLfsFile::CREATE | CLfsFile::BINARY | CLfsFile::READ_WRITE,
    CLfsFile::CREATE | CLfsFile::BINARY | CLfsFile::WRITE,
};

int64_t NotNegative(int64_t result) { return result < 0 ? 0 : result; }

}  // namespace

CZMFile::~CZMFile() { Close(); }

bool CZMFile::Open(const char* path, uint32_t mode) {
  // The old file goes before the name changes, so the name always belongs
  // to the file that is open.
  CloseFile();
  try {
    m_strName = path != nullptr ? path : "";
  } catch (...) {
    m_strName.clear();
    return false;
  }
  if (path == nullptr || mode >= sizeof kOpenFlags / sizeof kOpenFlags[0]) return false;
  m_file.open(path, kOpenFlags[mode]);
  // A pipe or a device may never end and cannot be read again by offset: a
  // recording is a plain file.
  if (m_file.isOpen() && !m_file.isRegular()) m_file.close();
  return m_file.isOpen();
}

bool CZMFile::Close() {
  m_strName.clear();
  return CloseFile();
}

bool CZMFile::CloseFile() {
  CZMAutoMutexLock lock(&m_lock);
  if (!m_file.isOpen()) return false;
  m_file.close();
  return true;
}

bool CZMFile::IsOpen() { return m_file.isOpen(); }

int64_t CZMFile::Write(const void* data, int64_t len) {
  if (!m_file.isOpen() || data == nullptr || len <= 0) return 0;
  return NotNegative(m_file.write(data, len));
}

int64_t CZMFile::Read(void* buf, int64_t len) {
  if (!m_file.isOpen() || buf == nullptr || len <= 0) return 0;
  return NotNegative(m_file.read(buf, len));
}

int64_t CZMFile::GetSize() { return m_file.isOpen() ? NotNegative(m_file.length()) : 0; }

bool CZMFile::Seek(int64_t offset, uint32_t whence) {
  if (!m_file.isOpen()) return false;
  if (whence > 2) return true;
  return m_file.seek(offset, whence) >= 0;
}

int64_t CZMFile::Tell() { return m_file.tell(); }

const char* CZMFile::GetFileName() { return m_strName.c_str(); }

IFileManipulate* CZMFile::Reopen() {
  if (!m_file.isOpen()) return nullptr;
  auto* other = new (std::nothrow) CZMFile;
  if (other != nullptr && !other->Open(m_strName.c_str(), 0)) {
    delete other;
    other = nullptr;
  }
  return other;
}

}  // namespace Quenor::Zolmar
