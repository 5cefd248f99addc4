/*
 * Wraps one platform file handle, and the handle being null is what marks the object as closed.
 * Every operation tests it first, so calls on a closed object return a fixed value without
 * reaching the platform layer.
 */
#include "Osmelt/LfsFile.h"

#include "Platform/Platform.h"

namespace Quenor {

namespace Platform = Zolmar::Platform;

CLfsFile::CLfsFile() : m_hFile(nullptr) {}

CLfsFile::~CLfsFile() { close(); }

bool CLfsFile::open(const char* path, uint32_t flags) {
  // Comes before the flag check, so even a refused open leaves the earlier file closed.
  close();
  uint32_t access = flags & 0x3;
  // Access value 3 names no mode and is refused; 0x1001 passes as WRITE with CREATE, while 0x10 is
  // an unknown bit.
  if (access > READ_WRITE || (flags & ~(0x3u | BINARY | CREATE)) != 0) return false;
  m_hFile = Platform::FileOpen(path, static_cast<Platform::FileAccess>(access), (flags & CREATE) != 0);
  return m_hFile != nullptr;
}

bool CLfsFile::close() {
  if (m_hFile == nullptr) return false;
  Platform::FileClose(m_hFile);
  m_hFile = nullptr;
  return true;
}

int64_t CLfsFile::read(void* buffer, int64_t length) {
  return m_hFile == nullptr ? 0 : Platform::FileRead(m_hFile, buffer, length);
}

int64_t CLfsFile::write(const void* buffer, int64_t length) {
  return m_hFile == nullptr ? 0 : Platform::FileWrite(m_hFile, buffer, length);
}

int64_t CLfsFile::seek(int64_t offset, uint32_t whence) {
  return m_hFile == nullptr ? -1 : Platform::FileSeek(m_hFile, offset, whence);
}

int64_t CLfsFile::tell() { return m_hFile == nullptr ? -1 : Platform::FileSeek(m_hFile, 0, 1); }

int64_t CLfsFile::length() { return m_hFile == nullptr ? 0 : Platform::FileLength(m_hFile); }

bool CLfsFile::isOpen() const { return m_hFile != nullptr; }

bool CLfsFile::isRegular() const { return m_hFile != nullptr && Platform::FileIsRegular(m_hFile); }

}  // namespace Quenor
