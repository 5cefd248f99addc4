/*
 * Formats each log line in stack buffers on the calling thread, then appends it to one file under
 * a mutex, so lines of different threads do not mix. The print level is an atomic outside that
 * mutex, which lets a filtered call return without locking. Nothing is written until a path has
 * been set; the file itself is opened by the first line that needs it.
 */
#include "Osmelt/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <algorithm>
#include <string>

#include "Platform/Platform.h"
#include "Platform/PlatformTime.h"

namespace Quenor {

namespace {

// Default limit until the library sets its own: 50 MiB.
constexpr uint64_t kDefaultLimitKiB = 51200;

struct LogState {
  std::mutex mutex;
  std::string path;
  uint64_t limitBytes = kDefaultLimitKiB * 1024;
  FILE* file = nullptr;
  // Bytes in the current file, counting those already there when it was opened.
  uint64_t written = 0;

  ~LogState() {
    if (file != nullptr) std::fclose(file);
  }

  // Opens the file on first use; when it has reached the limit, the old log
  // moves aside to "<path>.1" and a new one starts.
  bool Ready(size_t next) {
    if (path.empty()) return false;
    // With a limit of 1024 and 1000 bytes written, a line of 24 still fits and one of 25 moves the
    // log aside. Only an open file is tested, so one found full at opening takes a line first.
    if (file != nullptr && written + next > limitBytes) {
      std::fclose(file);
      file = nullptr;
      std::string old = path + ".1";
      // Renaming onto an existing file fails on some platforms, so the previous old log goes
      // first; one old log is kept.
      std::remove(old.c_str());
      std::rename(path.c_str(), old.c_str());
    }
    if (file == nullptr) {
      file = std::fopen(path.c_str(), "a");
      if (file == nullptr) return false;
      std::fseek(file, 0, SEEK_END);
      long at = std::ftell(file);
      written = at > 0 ? static_cast<uint64_t>(at) : 0;
    }
    return true;
  }
};

std::atomic<int> g_printLevel{1};

LogState& State() {
  static LogState state;
  return state;
}

const char* LevelName(int level) {
  static const char* const names[] = {"FATAL", "ALARM", "CRIT", "ERROR", "NOTICE", "TRACE", "DETAIL"};
  return level >= 0 && level <= 6 ? names[level] : "DEBUG";
}

}  // namespace

void logFilter(int level, const char* module, const char* file, const char* function, int line,
               const char* unknown, const char* format, ...) {
  (void)file;
  (void)line;
  (void)unknown;
  if (level > g_printLevel.load(std::memory_order_relaxed) || format == nullptr) return;

  char message[2048];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (n < 0) return;

  std::time_t now = std::time(nullptr);
  std::tm parts{};
  Zolmar::Platform::LocalTime(static_cast<int64_t>(now), &parts);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &parts);

  char lineText[2300];
  // A newline is added only if the message lacks one. The index is clipped because n is the full
  // length wanted: for 3000 characters the last one kept is message[2046].
  int total = std::snprintf(lineText, sizeof lineText, "%s [%s] [%s] %s: %s%s", stamp, module ? module : "",
                            LevelName(level), function ? function : "", message,
                            (n > 0 && message[std::min<size_t>(n, sizeof message - 1) - 1] == '\n') ? "" : "\n");
  if (total < 0) return;
  // snprintf also returns the untruncated length, so the count is cut to the bytes really in the
  // buffer.
  size_t length = std::min<size_t>(static_cast<size_t>(total), sizeof lineText - 1);

  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.Ready(length)) return;
  std::fwrite(lineText, 1, length, state.file);
  std::fflush(state.file);
  state.written += length;
}

bool setLogFilter(const char* option, const char* value) {
  if (option == nullptr || value == nullptr) return false;
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (std::strcmp(option, "-logpath") == 0) {
    // Closing here makes the next line open the new path; an empty path stops the writing.
    if (state.file != nullptr) std::fclose(state.file);
    state.file = nullptr;
    state.path = value;
    return true;
  }
  if (std::strcmp(option, "-logsize") == 0) {
    char* end = nullptr;
    unsigned long long kib = std::strtoull(value, &end, 10);
    // No digits were read, so the limit stays as it was.
    if (end == value) return false;
    state.limitBytes = kib * 1024;
    return true;
  }
  return false;
}

void setPrintLogLevel(int level) { g_printLevel.store(level, std::memory_order_relaxed); }

int getPrintLogLevel() { return g_printLevel.load(std::memory_order_relaxed); }

uint32_t CThread::getCurrentThreadID() { return Zolmar::Platform::CurrentThreadId(); }

}  // namespace Quenor
