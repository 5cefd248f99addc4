// Large-file access with 64-bit positions.
#pragma once

#include <cstdint>

namespace Quenor {

class CLfsFile {
 public:
  // Open flags: one access mode, optionally with CREATE (create or truncate
  // when writing). BINARY is accepted and changes nothing: files are always
  // read and written as bytes.
  static constexpr uint32_t READ = 0x0;
  static constexpr uint32_t WRITE = 0x1;
  static constexpr uint32_t READ_WRITE = 0x2;
  static constexpr uint32_t BINARY = 0x80;
  static constexpr uint32_t CREATE = 0x1000;

  CLfsFile();
  virtual ~CLfsFile();
  CLfsFile(const CLfsFile&) = delete;
  CLfsFile& operator=(const CLfsFile&) = delete;

  // Closes a file already open first. False on failure or unknown flags.
  virtual bool open(const char* path, uint32_t flags);
  // False when no file was open.
  virtual bool close();
  // Bytes read or written; 0 when not open, -1 on failure.
  virtual int64_t read(void* buffer, int64_t length);
  virtual int64_t write(const void* buffer, int64_t length);
  // whence: 0 from the start, 1 from the current position, 2 from the end.
  // The new position, or -1.
  virtual int64_t seek(int64_t offset, uint32_t whence);
  virtual int64_t tell();
  virtual int64_t length();
  virtual bool isOpen() const;
  // A plain file on disk, not a pipe or a device.
  virtual bool isRegular() const;

 private:
  void* m_hFile;
};

}  // namespace Quenor
