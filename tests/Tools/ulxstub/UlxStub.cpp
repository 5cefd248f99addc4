// A stand-in for the storage adapter library, for tests only: it serves the
// files of a local folder, remembers the logins it was given, and can be
// told to misbehave. Built once whole and once without each of a few entry
// points (ULXSTUB_OMIT_<name>).
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>

#if defined(_WIN32)
// Serves the adapter's calls from one State that the whole library shares. A test sets it up with
// ulxStubReset and ulxStubSet, the code under test then creates a session, opens a file on it,
// reads, seeks and closes, and ulxStubGet reports what was seen. Handles are raw pointers
// registered in sets, and a call looks its handle up there before using it, so an unknown or
// closed handle gets a refusal instead of a crash.
#define ULXSTUB_API extern "C" __declspec(dllexport)
#else
// C linkage keeps the names unmangled, so they can be looked up by string; default visibility
// exports them even when the build hides symbols.
#define ULXSTUB_API extern "C" __attribute__((visibility("default")))
#endif

namespace {

// The library's login record: 152 bytes, pointers at 0, 16 and 24.
struct Login {
  const char* host;
  int32_t port;
  uint8_t reserved12[4];
  const char* user;
  const char* password;
  uint8_t reserved32[120];
};
// 8 + 4 + 4 + 8 + 8 + 120 = 152, which holds only with 8-byte pointers; a 32-bit build stops here.
static_assert(sizeof(Login) == 152);

// Carries no data: only its address matters, as the handle.
struct Session {
  int unused = 0;
};

struct File {
  std::ifstream stream;
  // Bytes handed out over all reads. Seeking does not change it, so error_after and extra_after
  // count traffic, not file position.
  int64_t delivered = 0;
};

// The lock guards every other member. The two sets own their pointers: an object is inserted when
// created and deleted once its handle is erased.
struct State {
  std::mutex lock;
  std::string root;
  std::map<std::string, int64_t> controls;
  std::map<std::string, std::string> texts;
  std::map<std::string, int64_t> counters;
  std::set<void*> sessions;
  std::set<void*> files;
};

State& Shared() {
  static State state;
  return state;
}

// Expects the caller to hold the lock, which is not recursive. A key that was never set reads as
// 0, which leaves its switch off, and looking it up adds no entry.
int64_t Control(State& state, const char* key) {
  auto found = state.controls.find(key);
  return found == state.controls.end() ? 0 : found->second;
}

// A std::string must not be built from a null pointer, so null is recorded as a visible marker.
const char* Text(const char* text) { return text != nullptr ? text : "(null)"; }

}  // namespace

// Test control: forget everything and serve the files under root.
ULXSTUB_API void ulxStubReset(const char* root) {
  State& state = Shared();
  std::lock_guard<std::mutex> guard(state.lock);
  state.root = root != nullptr ? root : "";
  // Sessions and files are not touched, so handles opened before a reset still count and can still
  // be closed.
  state.controls.clear();
  state.texts.clear();
  state.counters.clear();
}

// Test control: "fail_create", "fail_open", "fail_seek" (non-zero: refuse);
// "max_read" (deliver at most this many bytes a call); "extra" (answer this
// many bytes more than asked, once "extra_after" bytes were delivered);
// "error_after" with "error_code" (once this
// many bytes were delivered, answer error_code).
ULXSTUB_API void ulxStubSet(const char* key, int64_t value) {
  State& state = Shared();
  std::lock_guard<std::mutex> guard(state.lock);
  state.controls[key] = value;
}

// Test query: counters ("creates", "reads", "seeks", "last_ask",
// "largest_ask", "sessions", "files", "port") as the result; texts ("host", "user",
// "password", "path") copied into text.
ULXSTUB_API int64_t ulxStubGet(const char* key, char* text, int32_t size) {
  State& state = Shared();
  std::lock_guard<std::mutex> guard(state.lock);
  std::string name = key;
  // Taken from the live sets, so a handle that was not closed shows up as a count above zero.
  if (name == "sessions") return static_cast<int64_t>(state.sessions.size());
  if (name == "files") return static_cast<int64_t>(state.files.size());
  auto found = state.texts.find(name);
  if (found != state.texts.end()) {
    if (text != nullptr && size > 0) {
      // Copies at most size - 1 characters and then terminates. With size 4, "abcdef" arrives as
      // "abc", yet the result is the full length 6.
      std::strncpy(text, found->second.c_str(), static_cast<size_t>(size) - 1);
      text[size - 1] = '\0';
    }
    return static_cast<int64_t>(found->second.size());
  }
  auto counter = state.counters.find(name);
  return counter == state.counters.end() ? 0 : counter->second;
}

#if !defined(ULXSTUB_OMIT_ulxCreate)
ULXSTUB_API void* ulxCreate(const Login* login) {
  State& state = Shared();
  std::lock_guard<std::mutex> guard(state.lock);
  ++state.counters["creates"];
  if (login != nullptr) {
    state.texts["host"] = Text(login->host);
    state.texts["user"] = Text(login->user);
    state.texts["password"] = Text(login->password);
    state.counters["port"] = login->port;
  }
  // Checked after recording, so a refused login can still be inspected and counts in "creates".
  if (Control(state, "fail_create") != 0) return nullptr;
  auto* session = new Session;
  state.sessions.insert(session);
  return session;
}
#endif

ULXSTUB_API int32_t ulxClose(void* handle) {
  State& state = Shared();
  std::lock_guard<std::mutex> guard(state.lock);
  // Erasing first means a null, unknown or already closed handle returns 0 and is never deleted.
  // Files opened through the session stay open.
  if (state.sessions.erase(handle) == 0) return 0;
  delete static_cast<Session*>(handle);
  return 1;
}

ULXSTUB_API void* ulxOpenFile(void* handle, const char* path, int32_t) {
  State& state = Shared();
  std::lock_guard<std::mutex> guard(state.lock);
  // Recorded before any refusal, so a test sees the path even when the open fails.
  state.texts["path"] = Text(path);
  if (state.sessions.count(handle) == 0 || path == nullptr || Control(state, "fail_open") != 0) return nullptr;
  auto* file = new File;
  file->stream.open(state.root + "/" + path, std::ios::binary);
  if (!file->stream.is_open()) {
    delete file;
    return nullptr;
  }
  state.files.insert(file);
  return file;
}

#if !defined(ULXSTUB_OMIT_ulxRead)
ULXSTUB_API int32_t ulxRead(void* handle, void* buffer, uint32_t count) {
  State& state = Shared();
  std::lock_guard<std::mutex> guard(state.lock);
  ++state.counters["reads"];
  state.counters["last_ask"] = count;
  if (count > state.counters["largest_ask"]) state.counters["largest_ask"] = count;
  if (state.files.count(handle) == 0) return -1;
  auto* file = static_cast<File*>(handle);
  int64_t errorAfter = Control(state, "error_after");
  // With error_after 10 and reads of 8, the calls deliver 8, then 2, then answer error_code.
  if (errorAfter > 0 && file->delivered >= errorAfter) return static_cast<int32_t>(Control(state, "error_code"));
  int64_t want = count;
  if (int64_t limit = Control(state, "max_read"); limit > 0 && want > limit) want = limit;
  if (errorAfter > 0 && want > errorAfter - file->delivered) want = errorAfter - file->delivered;
  // A read that hit the end of the file leaves the stream failed; without clearing, later reads
  // would deliver nothing.
  file->stream.clear();
  file->stream.read(static_cast<char*>(buffer), want);
  int64_t got = file->stream.gcount();
  file->delivered += got;
  // Compares the bytes delivered before this call, so extra_after 0 affects the first read that
  // gets data. The answer is then count + extra, although the buffer holds only got bytes.
  bool overAnswer = got > 0 && file->delivered - got >= Control(state, "extra_after");
  if (int64_t extra = Control(state, "extra"); extra > 0 && overAnswer) return static_cast<int32_t>(count + extra);
  return static_cast<int32_t>(got);
}
#endif

#if !defined(ULXSTUB_OMIT_ulxSeek)
ULXSTUB_API int32_t ulxSeek(void* handle, int64_t offset, int32_t whence) {
  State& state = Shared();
  std::lock_guard<std::mutex> guard(state.lock);
  ++state.counters["seeks"];
  if (state.files.count(handle) == 0 || Control(state, "fail_seek") != 0 || whence < 0 || whence > 2) return 0;
  auto* file = static_cast<File*>(handle);
  file->stream.clear();
  // Must be taken before the jump to the end, which moves the position.
  int64_t here = file->stream.tellg();
  file->stream.seekg(0, std::ios::end);
  int64_t end = file->stream.tellg();
  // Whence 0 counts from the start, 1 from the current position, 2 from the end: offset -10 with
  // whence 2 in a 100-byte file gives 90. A negative target restores the old position and returns
  // 0.
  int64_t target = offset + (whence == 0 ? 0 : whence == 1 ? here : end);
  file->stream.seekg(target < 0 ? here : target);
  return target >= 0 && file->stream ? 1 : 0;
}
#endif

#if !defined(ULXSTUB_OMIT_ulxTell)
ULXSTUB_API int64_t ulxTell(void* handle) {
  State& state = Shared();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.files.count(handle) == 0) return -1;
  auto* file = static_cast<File*>(handle);
  // tellg answers -1 on a failed stream, as after a short read at the end of the file.
  file->stream.clear();
  return file->stream.tellg();
}
#endif

ULXSTUB_API int32_t ulxCloseFile(void* handle) {
  State& state = Shared();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.files.erase(handle) == 0) return 0;
  delete static_cast<File*>(handle);
  return 1;
}

ULXSTUB_API int32_t isULXHandleValid(void* handle) {
  State& state = Shared();
  std::lock_guard<std::mutex> guard(state.lock);
  // Looks among sessions only, so a file handle is not valid here.
  return state.sessions.count(handle) != 0 ? 1 : 0;
}

#if !defined(ULXSTUB_OMIT_isULXFileHandleValid)
ULXSTUB_API int32_t isULXFileHandleValid(void* handle) {
  State& state = Shared();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.files.count(handle) != 0 ? 1 : 0;
}
#endif

// Stays 0 even after a read answered error_code; that code reaches the caller only as the read's
// result.
ULXSTUB_API int32_t ulxGetLastError() { return 0; }

ULXSTUB_API const char* ulxGetErrorMsg() { return ""; }
