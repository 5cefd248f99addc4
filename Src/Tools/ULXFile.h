// Files on the storage servers, read through the storage adapter library
// that is loaded from this library's own directory. Paths look like
// "ulx://user:password@host:port/path/on/server".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Tools/FileManipulate.h"

namespace Quenor::Zolmar {

// The parts of a storage path. The password is wiped when the record goes.
struct ULXPathParts {
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  std::string path;

  ULXPathParts() = default;
  ULXPathParts(const ULXPathParts&) = default;
  ULXPathParts& operator=(const ULXPathParts&) = default;
  ~ULXPathParts();
};

// Split as a URL: the text after "ulx://" up to the first '/' is the login
// and the host; the login ends at its last '@' and the user name at the
// login's first ':', so a password may hold '@' and ':'; the port follows the
// host's last ':'. User, password, host and port must not be empty; the path
// (after that '/') may be. On failure out is left as it was.
bool SplitULXPath(const char* path, ULXPathParts* out);

// The name a storage path is shown and logged under: the path without the
// password, "ulx://user@host:port/path".
std::string ULXDisplayName(const ULXPathParts& parts);

// The login handed to the adapter when a session is made. The texts belong
// to the caller and need to live only during that call.
#pragma pack(push, 1)
struct ULXLoginRecord {
  const char* host;
  int32_t port;
  uint8_t reserved12[4];
  const char* user;
  const char* password;
  uint8_t reserved32[120];
};
#pragma pack(pop)
static_assert(sizeof(ULXLoginRecord) == 152);
static_assert(offsetof(ULXLoginRecord, port) == 8);
static_assert(offsetof(ULXLoginRecord, user) == 16);
static_assert(offsetof(ULXLoginRecord, password) == 24);
static_assert(offsetof(ULXLoginRecord, reserved32) == 32);

class CULXFile : public IFileManipulate {
 public:
  // Loads the adapter and makes a session with the login; the login is kept,
  // never shown, to open further handles on the same server.
  explicit CULXFile(const ULXLoginRecord* login);
  ~CULXFile() override;
  CULXFile(const CULXFile&) = delete;
  CULXFile& operator=(const CULXFile&) = delete;

  // Read only: mode 0, and a path that splits.
  bool Open(const char* path, uint32_t mode) override;
  bool Close() override;
  bool IsOpen() override;
  int64_t Write(const void* data, int64_t len) override;
  // Stops at the end of the file; an adapter error closes the file.
  int64_t Read(void* buf, int64_t len) override;
  // Measured once, then remembered; -1 when it cannot be measured.
  int64_t GetSize() override;
  bool Seek(int64_t offset, uint32_t whence) override;
  // The path without the password.
  const char* GetFileName() override;
  // A new session with the same login, on the same server path.
  IFileManipulate* Reopen() override;

 private:
  struct EntryPoints {
    void* (*ulxCreate)(const ULXLoginRecord*);
    int32_t (*ulxClose)(void*);
    void* (*ulxOpenFile)(void*, const char*, int32_t);
    int32_t (*ulxRead)(void*, void*, uint32_t);
    int32_t (*ulxSeek)(void*, int64_t, int32_t);
    int64_t (*ulxTell)(void*);
    int32_t (*ulxCloseFile)(void*);
    int32_t (*isULXHandleValid)(void*);
    int32_t (*isULXFileHandleValid)(void*);
    int32_t (*ulxGetLastError)();
    const char* (*ulxGetErrorMsg)();
  };

  bool Init(const ULXLoginRecord* login);
  // Ready, with the entry points an open needs and a valid session.
  bool CanOpen();
  bool OpenServerPath(const std::string& serverPath);
  // The adapter's answer for the file handle: 1 means valid, other non-zero
  // values are accepted where the file only needs to be closed or measured.
  int32_t FileHandleState();
  bool FileUsable() { return FileHandleState() != 0; }
  void CloseSession();

  void* m_hModule = nullptr;
  bool m_bReady = false;
  std::string m_strName;
  int64_t m_nSize = -1;
  void* m_hAdapter = nullptr;
  void* m_hFile = nullptr;
  EntryPoints m_api{};
  // The session's login and the open file's path on the server: never shown,
  // kept to open the same file again.
  ULXPathParts m_login;
};

}  // namespace Quenor::Zolmar
