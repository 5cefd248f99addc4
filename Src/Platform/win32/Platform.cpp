/*
 * Implements the platform interface with Win32 calls: threads, locks, library loading, INI values
 * and files. Handles pass through the interface as plain pointers: threads, files and libraries
 * are the system's own handles, while a mutex is a heap-allocated CRITICAL_SECTION that
 * DestroyMutex frees. Whatever StartThread or FileOpen returns must be given back once, through
 * CloseThread or DetachThread and through FileClose. The system's failure values are turned into
 * the null, false or -1 that callers test for.
 */
#include "Platform/Platform.h"

#include <windows.h>

#include <cstring>
#include <new>

namespace Quenor::Zolmar::Platform {

namespace {

// Carries entry and its argument through the single pointer CreateThread offers; on the heap,
// since StartThread may return first.
struct ThreadStart {
  ThreadEntry entry;
  void* argument;
};

// Frees the block before entry runs, which makes the new thread its owner. The WINAPI calling
// convention is why entry cannot be passed to CreateThread directly.
DWORD WINAPI ThreadTrampoline(LPVOID raw) {
  ThreadStart start = *static_cast<ThreadStart*>(raw);
  delete static_cast<ThreadStart*>(raw);
  return start.entry(start.argument);
}

// Cuts the text to size-1 characters and returns the number copied, without the terminator.
uint32_t CopyOut(const char* text, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  size_t n = std::strlen(text);
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return static_cast<uint32_t>(n);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The module that holds address, which may also be a module handle (the
// base address of its image); null when no module holds it.
HMODULE ModuleAt(const void* address) {
  HMODULE module = nullptr;
  if (address == nullptr ||
      !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address), &module)) {
    return nullptr;
  }
  return module;
}

HANDLE FileHandle(void* file) { return static_cast<HANDLE>(file); }

}  // namespace

bool StartThread(ThreadEntry entry, void* argument, void** handle, uint32_t* id) {
  auto* start = new (std::nothrow) ThreadStart{entry, argument};
  if (start == nullptr) return false;
  DWORD threadId = 0;
  HANDLE thread = CreateThread(nullptr, 0, ThreadTrampoline, start, 0, &threadId);
  if (thread == nullptr) {
    // No thread will run to free the block, so it is freed here.
    delete start;
    return false;
  }
  *handle = thread;
  if (id != nullptr) *id = threadId;
  return true;
}

// WaitForSingleObject gives 0 when the thread has ended and 0xFFFFFFFF when the wait fails.
uint32_t WaitThread(void* handle) { return WaitForSingleObject(static_cast<HANDLE>(handle), INFINITE); }

void CloseThread(void* handle) { CloseHandle(static_cast<HANDLE>(handle)); }

// Closing the handle does not stop the thread, and Windows threads need no join, so this differs
// from CloseThread only in accepting null.
void DetachThread(void* handle) {
  if (handle != nullptr) CloseHandle(static_cast<HANDLE>(handle));
}

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

// A critical section can be entered again by its owner without further settings. It must not be
// moved or copied once initialised, so only its pointer is passed around.
void* CreateRecursiveMutex() {
  auto* section = new (std::nothrow) CRITICAL_SECTION;
  if (section != nullptr) InitializeCriticalSection(section);
  return section;
}

void LockMutex(void* mutex) { EnterCriticalSection(static_cast<CRITICAL_SECTION*>(mutex)); }

void UnlockMutex(void* mutex) { LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(mutex)); }

void DestroyMutex(void* mutex) {
  if (mutex == nullptr) return;
  DeleteCriticalSection(static_cast<CRITICAL_SECTION*>(mutex));
  delete static_cast<CRITICAL_SECTION*>(mutex);
}

void* LoadLibraryAbsolute(const char* path) {
  if (!IsAbsolutePath(path)) return nullptr;
  // The library's own dependencies are looked for beside it first.
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* GetLibrarySymbol(void* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

// The system counts loads of a library, so it is unmapped only when the last one has been
// released.
bool FreeLibraryHandle(void* library) { return library != nullptr && FreeLibrary(static_cast<HMODULE>(library)) != 0; }

bool IsAbsolutePath(const char* path) {
  if (path == nullptr) return false;
  // "C:\..." or a UNC name "\\server\share\..."; "\dir" depends on the
  // current drive and "C:dir" on that drive's current directory.
  bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
               IsSeparator(path[2]);
  return drive || (IsSeparator(path[0]) && IsSeparator(path[1]));
}

void* OwnModuleHandle() { return ModuleAt(reinterpret_cast<const void*>(&OwnModuleHandle)); }

uint32_t GetModuleFilePath(void* module, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  // Accepts a module handle or any address inside the module; null or an address in no module
  // gives length 0 and an empty buffer.
  HMODULE owner = ModuleAt(module);
  if (owner == nullptr) return 0;
  // A name cut short gives size, as promised.
  return GetModuleFileNameA(owner, buffer, size);
}

uint32_t ReadProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                           uint32_t size, const char* file) {
  const char* fallback = defaultValue != nullptr ? defaultValue : "";
  if (section == nullptr || key == nullptr || file == nullptr || buffer == nullptr || size == 0)
    return CopyOut(fallback, buffer, size);
  // A relative name would be looked for in the Windows directory.
  char full[MAX_PATH];
  DWORD n = GetFullPathNameA(file, sizeof full, full, nullptr);
  // On success n is the length without terminator; when the buffer is too small it is the size
  // needed. A full path that does not fit therefore yields the default value, not a file with a
  // shortened name.
  if (n == 0 || n >= sizeof full) return CopyOut(fallback, buffer, size);
  return GetPrivateProfileStringA(section, key, fallback, buffer, size, full);
}

void* FileOpen(const char* path, FileAccess access, bool create) {
  if (path == nullptr) return nullptr;
  DWORD rights = 0;
  switch (access) {
    case FILE_READ: rights = GENERIC_READ; break;
    case FILE_WRITE: rights = GENERIC_WRITE; break;
    case FILE_READ_WRITE: rights = GENERIC_READ | GENERIC_WRITE; break;
    default: return nullptr;
  }
  // CREATE_ALWAYS empties an existing file, while OPEN_EXISTING fails when there is none; create
  // has no effect when only reading.
  DWORD disposition = create && access != FILE_READ ? CREATE_ALWAYS : OPEN_EXISTING;
  // Others may read, write, rename or delete the file meanwhile, as on
  // systems without mandatory sharing modes. Directories do not open.
  HANDLE file = CreateFileA(path, rights, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  // INVALID_HANDLE_VALUE is not null, so without this step the null tests of the other file
  // functions would let a failed open through.
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

bool FileClose(void* file) { return file != nullptr && CloseHandle(FileHandle(file)) != 0; }

int64_t FileRead(void* file, void* buffer, int64_t length) {
  if (file == nullptr || buffer == nullptr || length < 0) return -1;
  int64_t done = 0;
  while (done < length) {
    // ReadFile takes a 32-bit count, so long reads go in parts of at most 1 GiB: 2.5 GiB takes two
    // full parts and one of half a GiB. Casting the whole length would lose its upper bits.
    DWORD part = length - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length - done);
    DWORD got = 0;
    if (!ReadFile(FileHandle(file), static_cast<char*>(buffer) + done, part, &got, nullptr))
      return done > 0 ? done : -1;
    // Success with no bytes is how the end of a file shows itself.
    if (got == 0) break;
    done += got;
  }
  return done;
}

int64_t FileWrite(void* file, const void* buffer, int64_t length) {
  if (file == nullptr || buffer == nullptr || length < 0) return -1;
  int64_t done = 0;
  while (done < length) {
    DWORD part = length - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length - done);
    DWORD put = 0;
    // A write that succeeds with no bytes ends the loop too, as it would otherwise never finish.
    // Bytes already written are reported in place of the error.
    if (!WriteFile(FileHandle(file), static_cast<const char*>(buffer) + done, part, &put, nullptr) || put == 0)
      return done > 0 ? done : -1;
    done += put;
  }
  return done;
}

int64_t FileSeek(void* file, int64_t offset, uint32_t whence) {
  static const DWORD kMethod[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  // Values above 2 would index past kMethod.
  if (file == nullptr || whence > 2) return -1;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position;
  // The new position comes back through position, so the full 64 bits are available and a failure
  // cannot be mistaken for an offset.
  if (!SetFilePointerEx(FileHandle(file), distance, &position, kMethod[whence])) return -1;
  return position.QuadPart;
}

int64_t FileLength(void* file) {
  LARGE_INTEGER size;
  if (file == nullptr || !GetFileSizeEx(FileHandle(file), &size)) return -1;
  return size.QuadPart;
}

// Directories also count as disk files for GetFileType, but FileOpen does not open them.
bool FileIsRegular(void* file) { return file != nullptr && GetFileType(FileHandle(file)) == FILE_TYPE_DISK; }

}  // namespace Quenor::Zolmar::Platform
