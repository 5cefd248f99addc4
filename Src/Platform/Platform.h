// The few operating-system services the library needs, behind one small
// interface so that no other source includes a system header. posix/ and
// win32/ implement it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quenor::Zolmar::Platform {

using ThreadEntry = uint32_t (*)(void* argument);

// Starts a thread running entry(argument). On success *handle and *id are
// set and true is returned.
bool StartThread(ThreadEntry entry, void* argument, void** handle, uint32_t* id);
// Waits for the thread without a time limit; 0 when it has ended.
uint32_t WaitThread(void* handle);
// Releases a thread handle after a successful wait.
void CloseThread(void* handle);
// Releases the handle of a thread that nobody will wait for; the thread's
// resources go when it ends.
void DetachThread(void* handle);
// Id of the calling thread as printed in log lines.
uint32_t CurrentThreadId();

// A recursive mutex: the thread that holds it may take it again.
void* CreateRecursiveMutex();
void LockMutex(void* mutex);
void UnlockMutex(void* mutex);
void DestroyMutex(void* mutex);

// Loads a library by its absolute path; null on failure.
void* LoadLibraryAbsolute(const char* path);
void* GetLibrarySymbol(void* library, const char* name);
bool FreeLibraryHandle(void* library);
// True for a path that names the same file whatever the current directory.
bool IsAbsolutePath(const char* path);

// The module handle of this library itself (the shared object or DLL that
// holds this code).
void* OwnModuleHandle();
// Writes the full path of the module's file into buffer (at most size bytes,
// terminated when it fits) and returns its length; 0 on failure. A length of
// size means the path was cut short.
uint32_t GetModuleFilePath(void* module, char* buffer, uint32_t size);

// Copies the value of key in [section] of an INI file into buffer (at most
// size-1 characters, always terminated), or defaultValue when the file,
// section or key is missing. Returns the number of characters copied.
uint32_t ReadProfileString(const char* section, const char* key, const char* defaultValue,
                           char* buffer, uint32_t size, const char* file);

// Files with 64-bit positions. FileOpen gives null on failure; the others
// give -1 (or false) on failure. Short reads only at the end of the file.
enum FileAccess : uint32_t { FILE_READ = 0, FILE_WRITE = 1, FILE_READ_WRITE = 2 };
void* FileOpen(const char* path, FileAccess access, bool create);
bool FileClose(void* file);
int64_t FileRead(void* file, void* buffer, int64_t length);
int64_t FileWrite(void* file, const void* buffer, int64_t length);
// whence: 0 from the start, 1 from the current position, 2 from the end.
// Returns the new position.
int64_t FileSeek(void* file, int64_t offset, uint32_t whence);
int64_t FileLength(void* file);
// True for a plain file on disk; false for a pipe, a device, a socket.
// Opening never waits for the other end of a pipe, so this can be asked of
// whatever FileOpen gave.
bool FileIsRegular(void* file);

}  // namespace Quenor::Zolmar::Platform
