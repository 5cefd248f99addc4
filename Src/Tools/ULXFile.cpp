/*
 * Reads files from a storage server through an adapter library loaded at run time. The constructor
 * loads the library, resolves its functions, keeps a copy of the login and asks for a session.
 * Open then splits the path and opens the server file within that session, and reads, seeks and
 * size queries work on the resulting handle. File, session and library depend on each other in
 * that order, so they are released in reverse. Reopen repeats the sequence in a second object from
 * the kept login.
 */
#include "Tools/ULXFile.h"

#include <climits>
#include <cstring>
#include <new>
#include <string_view>

#include "Platform/Platform.h"
#include "ZMLog.h"
#include "Platform/ModuleDirectory.h"

namespace Quenor::Zolmar {

namespace {

constexpr std::string_view kPrefix = "ulx://";
constexpr char kAdapterLibrary[] = "ULXAdapter64.dll";

// Every byte the string may have held, not only those of its current
// length, so a password that was once longer leaves nothing behind.
void WipeString(std::string& text) {
  // Growing to the capacity never reallocates and brings the unused tail within reach of the loop.
  text.resize(text.capacity());
  // Volatile, so the stores are not dropped as writes to memory nobody reads again.
  volatile char* bytes = text.data();
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}

// atoi's reading of the port text, saturated instead of overflowing.
int ParsePort(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  // Only one sign is read: "-5" gives -5, while "+-5" stops at the second sign and gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Checked after each digit, so the product cannot overflow 64 bits. For "99999999999" the
    // tenth digit makes 9999999999, which is cut to INT_MAX; negating that still fits an int.
    if (value > INT_MAX) {
      value = INT_MAX;
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

template <class Function>
void Resolve(void* module, const char* name, Function& function) {
  void* symbol = Platform::GetLibrarySymbol(module, name);
  // The address is copied bytewise because a cast from object to function pointer is only
  // conditionally supported; the sizes must therefore agree.
  static_assert(sizeof function == sizeof symbol);
  std::memcpy(&function, &symbol, sizeof function);
}

}  // namespace

ULXPathParts::~ULXPathParts() { WipeString(password); }

bool SplitULXPath(const char* path, ULXPathParts* out) {
  if (path == nullptr || out == nullptr) return false;
  std::string_view text(path);
  if (!text.starts_with(kPrefix)) return false;
  size_t slash = text.find('/', kPrefix.size());
  if (slash == std::string_view::npos) return false;
  std::string_view authority = text.substr(kPrefix.size(), slash - kPrefix.size());
  // The last '@' ends the login, the first ':' in it ends the user, and the last ':' of the server
  // part starts the port. So "u:a@b:c@h:80" gives user "u", password "a@b:c", host "h" and port
  // 80. A '/' cannot occur in the password, since the first one after the prefix starts the path.
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return false;
  std::string_view login = authority.substr(0, at);
  std::string_view server = authority.substr(at + 1);
  size_t userEnd = login.find(':');
  size_t hostEnd = server.rfind(':');
  if (userEnd == std::string_view::npos || hostEnd == std::string_view::npos) return false;
  std::string_view user = login.substr(0, userEnd);
  std::string_view password = login.substr(userEnd + 1);
  std::string_view host = server.substr(0, hostEnd);
  std::string_view port = server.substr(hostEnd + 1);
  if (user.empty() || password.empty() || host.empty() || port.empty()) return false;
  try {
    // Filled aside, so running out of memory during these assignments leaves out as it was; the
    // destructor wipes the password held here.
    ULXPathParts parts;
    parts.host.assign(host);
    parts.port = ParsePort(port);
    parts.user.assign(user);
    parts.password.assign(password);
    parts.path.assign(text.substr(slash + 1));
    // Wiped before the assignment, which could free the old buffer or overwrite only part of it.
    WipeString(out->password);
    *out = parts;
  } catch (...) {
    return false;
  }
  return true;
}

std::string ULXDisplayName(const ULXPathParts& parts) {
  std::string name(kPrefix);
  name += parts.user;
  name += '@';
  name += parts.host;
  name += ':';
  // The port appears as parsed, so "080" in the path is shown as 80.
  name += std::to_string(parts.port);
  name += '/';
  name += parts.path;
  return name;
}

CULXFile::CULXFile(const ULXLoginRecord* login) { m_bReady = Init(login); }

CULXFile::~CULXFile() {
  Close();
  CloseSession();
  // Comes last, because Close and CloseSession call functions that live in the library.
  if (m_hModule != nullptr) Platform::FreeLibraryHandle(m_hModule);
}

bool CULXFile::Init(const ULXLoginRecord* login) {
  m_hModule = LoadLibraryBesideModule(kAdapterLibrary);
  if (m_hModule == nullptr) {
    ZM_LOG(3, "Src\\Tools\\UlxFlile", "Quenor::Zolmar::CULXFile::Init", "Load ULXAdapter library fail");
    return false;
  }
  Resolve(m_hModule, "ulxCreate", m_api.ulxCreate);
  Resolve(m_hModule, "ulxClose", m_api.ulxClose);
  Resolve(m_hModule, "ulxOpenFile", m_api.ulxOpenFile);
  Resolve(m_hModule, "ulxRead", m_api.ulxRead);
  Resolve(m_hModule, "ulxSeek", m_api.ulxSeek);
  Resolve(m_hModule, "ulxTell", m_api.ulxTell);
  Resolve(m_hModule, "ulxCloseFile", m_api.ulxCloseFile);
  Resolve(m_hModule, "isULXHandleValid", m_api.isULXHandleValid);
  Resolve(m_hModule, "isULXFileHandleValid", m_api.isULXFileHandleValid);
  Resolve(m_hModule, "ulxGetLastError", m_api.ulxGetLastError);
  Resolve(m_hModule, "ulxGetErrorMsg", m_api.ulxGetErrorMsg);
  // Only ulxCreate is required at this point. The other functions are tested where they are
  // called, so lacking ulxSeek, for example, does not prevent opening and reading.
  if (m_api.ulxCreate == nullptr || login == nullptr) return false;
  try {
    // Copied because the record only borrows its strings from the caller, while Reopen needs them
    // later.
    m_login.host = login->host != nullptr ? login->host : "";
    m_login.port = login->port;
    m_login.user = login->user != nullptr ? login->user : "";
    m_login.password = login->password != nullptr ? login->password : "";
  } catch (...) {
    return false;
  }
  // The session handle is not judged here: ready means that library and login are in place, and
  // CanOpen asks the adapter about the handle before each open.
  m_hAdapter = m_api.ulxCreate(login);
  return true;
}

bool CULXFile::CanOpen() {
  return m_bReady && m_api.ulxOpenFile != nullptr && m_api.isULXFileHandleValid != nullptr &&
         m_api.isULXHandleValid != nullptr && m_api.isULXHandleValid(m_hAdapter) != 0;
}

int32_t CULXFile::FileHandleState() {
  if (m_api.isULXFileHandleValid == nullptr || m_hFile == nullptr) return 0;
  return m_api.isULXFileHandleValid(m_hFile);
}

bool CULXFile::Open(const char* path, uint32_t mode) {
  // Tested before Close, so a refused mode or a lost session leaves the current file open.
  if (mode != 0 || !CanOpen()) return false;
  Close();
  m_strName.clear();
  try {
    ULXPathParts parts;
    if (!SplitULXPath(path, &parts)) return false;
    // Set before the server is asked, so a file that fails to open can still be named.
    m_strName = ULXDisplayName(parts);
    return OpenServerPath(parts.path);
  } catch (...) {
    m_strName.clear();
    return false;
  }
}

bool CULXFile::OpenServerPath(const std::string& serverPath) {
  m_login.path = serverPath;
  // Forgets the size measured for the previous file; GetSize measures again.
  m_nSize = -1;
  m_hFile = m_api.ulxOpenFile(m_hAdapter, m_login.path.c_str(), 1);
  // A handle that is not null is no proof of success; the adapter has to confirm it with 1.
  return FileHandleState() == 1;
}

bool CULXFile::Close() {
  if (!m_bReady) return false;
  // Having nothing to close counts as success; only an object that never became ready gives false.
  if (m_api.ulxCloseFile == nullptr || !FileUsable()) return true;
  m_api.ulxCloseFile(m_hFile);
  m_hFile = nullptr;
  return true;
}

void CULXFile::CloseSession() {
  if (m_api.ulxClose != nullptr && m_api.isULXHandleValid != nullptr && m_api.isULXHandleValid(m_hAdapter) != 0) {
    m_api.ulxClose(m_hAdapter);
    m_hAdapter = nullptr;
  }
}

bool CULXFile::IsOpen() { return m_bReady && FileHandleState() == 1; }

int64_t CULXFile::Write(const void*, int64_t) { return 0; }

int64_t CULXFile::Read(void* buf, int64_t len) {
  if (!m_bReady || m_api.ulxRead == nullptr || buf == nullptr || len <= 0 || !FileUsable()) return 0;
  auto* out = static_cast<uint8_t*>(buf);
  int64_t got = 0;
  // Asks again after each partial answer until len is reached. With full answers, 5368709120 bytes
  // take requests of 2147483647, 2147483647 and 1073741826.
  while (got < len) {
    // The adapter counts in 32 bits and answers in a signed int: never ask
    // for more than that answer can tell, nor more than still fits.
    int64_t remaining = len - got;
    uint32_t ask = static_cast<uint32_t>(remaining < INT32_MAX ? remaining : INT32_MAX);
    int32_t answer = m_api.ulxRead(m_hFile, out + got, ask);
    if (answer > 0 && static_cast<uint32_t>(answer) <= ask) {
      got += answer;
      continue;
    }
    if (answer > 0) {
      ZM_LOG(3, "Src\\Tools\\UlxFlile", "Quenor::Zolmar::CULXFile::Read",
             "adapter delivered %d bytes for %u asked\n", answer, ask);
      // An answer above the request is not added to got, and the file is closed; bytes from
      // earlier rounds are still returned. An answer of -1 ends the same way, while 0 leaves the
      // file open.
      Close();
    } else if (answer == -1) {
      Close();
    }
    return got;
  }
  return got;
}

int64_t CULXFile::GetSize() {
  if (!m_bReady) return -1;
  // Measured once and then kept until OpenServerPath resets it.
  if (m_nSize >= 0) return m_nSize;
  if (m_api.ulxSeek == nullptr || m_api.ulxTell == nullptr || !FileUsable()) return -1;
  // The size is the position told after seeking to the end, so the current position is saved
  // first.
  int64_t position = m_api.ulxTell(m_hFile);
  if (position < 0 || m_api.ulxSeek(m_hFile, 0, 2) != 1) return -1;
  int64_t size = m_api.ulxTell(m_hFile);
  // Without the old position back, later reads would start at the end.
  if (m_api.ulxSeek(m_hFile, position, 0) != 1 || size < 0) return -1;
  m_nSize = size;
  return size;
}

bool CULXFile::Seek(int64_t offset, uint32_t whence) {
  if (!m_bReady || m_api.ulxSeek == nullptr || !FileUsable()) return false;
  return m_api.ulxSeek(m_hFile, offset, static_cast<int32_t>(whence)) == 1;
}

const char* CULXFile::GetFileName() { return m_strName.c_str(); }

IFileManipulate* CULXFile::Reopen() {
  if (!IsOpen()) return nullptr;
  // Borrows the strings of m_login, which outlive the constructor call; the new object makes its
  // own copies and its own session.
  ULXLoginRecord login{};
  login.host = m_login.host.c_str();
  login.port = m_login.port;
  login.user = m_login.user.c_str();
  login.password = m_login.password.c_str();
  auto* other = new (std::nothrow) CULXFile(&login);
  if (other == nullptr) return nullptr;
  bool opened = false;
  try {
    if (other->CanOpen()) {
      // Name and server path are handed over directly, because the display name lacks the password
      // and SplitULXPath would refuse it.
      other->m_strName = m_strName;
      opened = other->OpenServerPath(m_login.path);
    }
  } catch (...) {
  }
  if (!opened) {
    // The destructor also ends the session and frees the library that the failed object had
    // acquired.
    delete other;
    return nullptr;
  }
  return other;
}

}  // namespace Quenor::Zolmar
