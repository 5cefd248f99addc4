// 64-bit file positions also on 32-bit builds.
#define _FILE_OFFSET_BITS 64

#include "Platform/Platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace Quenor::Zolmar::Platform {

namespace {

// What a new thread needs, packed into one block because pthread_create passes a single pointer.
// It lives on the heap since StartThread may return before the thread has read it.
struct ThreadStart {
  ThreadEntry entry;
  void* argument;
};

// Takes ownership of the block: it copies the contents and frees the block before entry runs, so a
// long-running thread does not hold it. The result of entry is dropped.
void* ThreadTrampoline(void* raw) {
  ThreadStart start = *static_cast<ThreadStart*>(raw);
  delete static_cast<ThreadStart*>(raw);
  start.entry(start.argument);
  return nullptr;
}

// Strips white space at both ends; text that is all blank becomes empty. The casts to unsigned
// char matter, since isspace is undefined for negative char values.
std::string Trim(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

// Compares without regard to case. Lengths are compared first, so the loop may index both strings
// up to n.
bool EqualNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Copies as much as fits and always terminates: "hello" into 4 bytes gives "hel" and returns 3. A
// null or empty buffer gives 0.
uint32_t CopyOut(const char* text, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  size_t n = std::strlen(text);
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return static_cast<uint32_t>(n);
}

}  // namespace

// The handle is a heap-allocated pthread_t, later freed by CloseThread or DetachThread. The new
// thread may already be running before *handle is written, so entry must not count on finding it
// there.
bool StartThread(ThreadEntry entry, void* argument, void** handle, uint32_t* id) {
  auto* start = new (std::nothrow) ThreadStart{entry, argument};
  auto* thread = new (std::nothrow) pthread_t;
  // If this fails no thread exists to free start, so both blocks are released here; deleting a
  // null one does nothing.
  if (start == nullptr || thread == nullptr || pthread_create(thread, nullptr, ThreadTrampoline, start) != 0) {
    delete start;
    delete thread;
    return false;
  }
  *handle = thread;
  if (id != nullptr) *id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(thread));
  return true;
}

// Joins the thread but keeps the handle's memory, which CloseThread frees. A pthread may be joined
// only once, so a second wait on the same handle is not allowed.
uint32_t WaitThread(void* handle) {
  return pthread_join(*static_cast<pthread_t*>(handle), nullptr) == 0 ? 0 : 0xFFFFFFFFu;
}

// Frees only the memory of the handle; the thread's own resources were released by the join before
// it.
void CloseThread(void* handle) { delete static_cast<pthread_t*>(handle); }

// Takes the place of WaitThread and CloseThread together: the handle is gone afterwards and must
// not be used again.
void DetachThread(void* handle) {
  if (handle == nullptr) return;
  pthread_detach(*static_cast<pthread_t*>(handle));
  delete static_cast<pthread_t*>(handle);
}

// The kernel's thread id, the number that system tools show, and not the pthread_t value.
uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

// Returns null when memory or initialisation fails; LockMutex and UnlockMutex need a real mutex
// and do not test for that.
void* CreateRecursiveMutex() {
  auto* mutex = new (std::nothrow) pthread_mutex_t;
  if (mutex == nullptr) return nullptr;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // A mutex of the default type would block or misbehave when its holder locks it again.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  int rc = pthread_mutex_init(mutex, &attributes);
  // The attributes are only read during initialisation, so they can go at once, whether or not it
  // succeeded.
  pthread_mutexattr_destroy(&attributes);
  if (rc != 0) {
    delete mutex;
    return nullptr;
  }
  return mutex;
}

void LockMutex(void* mutex) { pthread_mutex_lock(static_cast<pthread_mutex_t*>(mutex)); }

void UnlockMutex(void* mutex) { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex)); }

void DestroyMutex(void* mutex) {
  if (mutex == nullptr) return;
  pthread_mutex_destroy(static_cast<pthread_mutex_t*>(mutex));
  delete static_cast<pthread_mutex_t*>(mutex);
}

void* LoadLibraryAbsolute(const char* path) {
  // A name without a slash would make dlopen search the system's library paths instead of opening
  // one given file.
  if (path == nullptr || path[0] != '/') return nullptr;
  // RTLD_NOW makes an unresolved symbol fail here, as null, and not at some later call. RTLD_LOCAL
  // keeps the library's symbols from serving libraries loaded afterwards.
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* GetLibrarySymbol(void* library, const char* name) {
  // The test on library is needed: on Linux a null handle is RTLD_DEFAULT, and dlsym would search
  // everything already loaded.
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

bool FreeLibraryHandle(void* library) { return library != nullptr && dlclose(library) == 0; }

bool IsAbsolutePath(const char* path) { return path != nullptr && path[0] == '/'; }

void* OwnModuleHandle() {
  // Any address inside this library names it.
  return reinterpret_cast<void*>(&OwnModuleHandle);
}

// Here module may be any address inside the module, such as the one OwnModuleHandle gives. The
// loader's name for it is taken, replaced by the kernel's for the main program, and made absolute
// if it is still relative.
uint32_t GetModuleFilePath(void* module, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  Dl_info info{};
  link_map* map = nullptr;
  // dladdr1 also yields the loader's link map, whose empty name is how the main program is
  // recognised below.
  if (module == nullptr || dladdr1(module, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      info.dli_fname == nullptr) {
    buffer[0] = '\0';
    return 0;
  }
  std::string path = info.dli_fname;
  if (map != nullptr && map->l_name != nullptr && map->l_name[0] == '\0') {
    // The main program: dladdr names it by argv[0], which may be relative to
    // a directory left long ago or found through PATH; the kernel knows the
    // file itself.
    char resolved[4096];
    ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved);
    if (n > 0 && static_cast<size_t>(n) < sizeof resolved) path.assign(resolved, static_cast<size_t>(n));
  }
  if (!path.empty() && path[0] != '/') {
    // dladdr reports the name the loader was given; make it absolute.
    char resolved[4096];
    // realpath works from the current directory. If it fails the relative name stays, so a caller
    // that needs an absolute path must check, as GetModuleDirectory does.
    if (realpath(info.dli_fname, resolved) != nullptr) path = resolved;
  }
  size_t n = path.size();
  // The terminator needs a byte too: a path of 10 characters fits a buffer of 11, but with 10 all
  // bytes are filled, none is a terminator, and 10 is returned.
  if (n >= size) {
    std::memcpy(buffer, path.data(), size);
    return size;
  }
  std::memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
  return static_cast<uint32_t>(n);
}

// Reads the file from the start on each call and stops at the first matching key. Section and key
// names are compared without regard to case or surrounding blanks.
uint32_t ReadProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                           uint32_t size, const char* file) {
  const char* fallback = defaultValue != nullptr ? defaultValue : "";
  if (section == nullptr || key == nullptr || file == nullptr) return CopyOut(fallback, buffer, size);
  FILE* stream = std::fopen(file, "r");
  if (stream == nullptr) return CopyOut(fallback, buffer, size);
  std::string line;
  bool inSection = false;
  char chunk[512];
  std::string value;
  bool found = false;
  while (!found && std::fgets(chunk, sizeof chunk, stream) != nullptr) {
    // fgets delivers at most 511 characters at a time, so a longer line is gathered here piece by
    // piece before it is examined.
    line += chunk;
    if (line.empty() || (line.back() != '\n' && !std::feof(stream))) continue;
    std::string text = Trim(line);
    line.clear();
    // Only whole lines are comments; in "a=1 ; note" the value is "1 ; note".
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;
    if (text.front() == '[') {
      size_t close = text.find(']');
      // Every header decides anew, so keys after another section's header are ignored, and a
      // header without "]" belongs to no section. For "[Video]" close is 6 and the five characters
      // from index 1 are the name.
      inSection = close != std::string::npos && EqualNoCase(Trim(text.substr(1, close - 1)), section);
      continue;
    }
    // The first equals sign splits the line, so "k = a=b" has the value "a=b".
    size_t equals = text.find('=');
    if (!inSection || equals == std::string::npos) continue;
    if (EqualNoCase(Trim(text.substr(0, equals)), key)) {
      value = Trim(text.substr(equals + 1));
      // A separate flag is needed because "key=" is a match with an empty value, and then the
      // default must not be used.
      found = true;
    }
  }
  std::fclose(stream);
  return CopyOut(found ? value.c_str() : fallback, buffer, size);
}

namespace {

// The descriptor travels inside the handle, offset by one so that descriptor
// 0 is not a null handle.
int Descriptor(void* file) { return static_cast<int>(reinterpret_cast<intptr_t>(file)) - 1; }

}  // namespace

void* FileOpen(const char* path, FileAccess access, bool create) {
  if (path == nullptr) return nullptr;
  // Keeps the descriptor from leaking into programs the process starts with exec.
  int flags = O_CLOEXEC;
  switch (access) {
    case FILE_READ: flags |= O_RDONLY; break;
    case FILE_WRITE: flags |= O_WRONLY; break;
    case FILE_READ_WRITE: flags |= O_RDWR; break;
    default: return nullptr;
  }
  // Creating also empties a file that already exists. For reading, create is ignored.
  if (create && access != FILE_READ) flags |= O_CREAT | O_TRUNC;
  // Without O_NONBLOCK the open of a FIFO waits for a writer; reads block
  // again once it is open.
  int fd = ::open(path, flags | O_NONBLOCK, 0644);
  if (fd < 0) return nullptr;
  struct stat info {};
  int status = ::fcntl(fd, F_GETFL);
  // A directory can be opened for reading on POSIX systems, so it is refused here. Clearing only
  // O_NONBLOCK leaves the other status flags as they were.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || status < 0 ||
      ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  return reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
}

bool FileClose(void* file) { return file != nullptr && ::close(Descriptor(file)) == 0; }

// Repeats read until length bytes have come, since one call may deliver fewer, as on a pipe. An
// error after some bytes returns the count so far; 0 means the end was reached or length was 0.
int64_t FileRead(void* file, void* buffer, int64_t length) {
  if (file == nullptr || buffer == nullptr || length < 0) return -1;
  int64_t done = 0;
  while (done < length) {
    ssize_t n = ::read(Descriptor(file), static_cast<char*>(buffer) + done, static_cast<size_t>(length - done));
    // A signal interrupted the call before any data moved, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done > 0 ? done : -1;
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t FileWrite(void* file, const void* buffer, int64_t length) {
  if (file == nullptr || buffer == nullptr || length < 0) return -1;
  int64_t done = 0;
  while (done < length) {
    ssize_t n = ::write(Descriptor(file), static_cast<const char*>(buffer) + done, static_cast<size_t>(length - done));
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure here, because repeating a write that makes no progress could loop
    // forever.
    if (n <= 0) return done > 0 ? done : -1;
    done += n;
  }
  return done;
}

int64_t FileSeek(void* file, int64_t offset, uint32_t whence) {
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // The upper limit also guards the index into kWhence.
  if (file == nullptr || whence > 2) return -1;
  return static_cast<int64_t>(::lseek(Descriptor(file), static_cast<off_t>(offset), kWhence[whence]));
}

// Asks for the size without moving the file position.
int64_t FileLength(void* file) {
  struct stat info {};
  if (file == nullptr || ::fstat(Descriptor(file), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

bool FileIsRegular(void* file) {
  struct stat info {};
  return file != nullptr && ::fstat(Descriptor(file), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace Quenor::Zolmar::Platform
