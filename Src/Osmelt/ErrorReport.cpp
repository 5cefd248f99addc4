/*
 * Keeps the last error number apart for each thread, so setting it needs no lock, while the
 * message texts sit in one mutex-guarded table shared by all threads.
 */
#include "Osmelt/ErrorReport.h"

#include <map>
#include <mutex>

namespace Quenor {

namespace {

thread_local uint32_t t_lastError = 0;

struct MessageTable {
  std::mutex mutex;
  std::map<uint32_t, flex_string> texts;
};

MessageTable& Messages() {
  // Built on the first call, so it is ready even for a static initialiser in another source file.
  static MessageTable table;
  return table;
}

}  // namespace

void setLastError(uint32_t number) { t_lastError = number; }

uint32_t getLastError() { return t_lastError; }

void setErrorMessage(uint32_t number, const char* text) {
  MessageTable& table = Messages();
  std::lock_guard<std::mutex> lock(table.mutex);
  try {
    table.texts[number] = text != nullptr ? text : "";
  } catch (...) {
    // Out of memory: the number keeps the text it had.
  }
}

flex_string getErrorMessage(uint32_t number) {
  MessageTable& table = Messages();
  std::lock_guard<std::mutex> lock(table.mutex);
  // A lookup with find, unlike operator[], adds no entry for an unknown number.
  auto found = table.texts.find(number);
  try {
    return found != table.texts.end() ? found->second : flex_string();
  } catch (...) {
    return flex_string();
  }
}

}  // namespace Quenor
