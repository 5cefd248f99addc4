// Logging of the support library: one file, a level filter and a size limit.
#pragma once

#include <cstdint>

namespace Quenor {

// Writes one line when level is at or below the print level.
void logFilter(int level, const char* module, const char* file, const char* function, int line,
               const char* unknown, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 7, 8)))
#endif
    ;

// Options: "-logpath" (file path) and "-logsize" (limit in KiB, decimal).
// Returns false for an unknown option or a null argument.
bool setLogFilter(const char* option, const char* value);

// Lines of a level above this are dropped before they are formatted.
void setPrintLogLevel(int level);
int getPrintLogLevel();

class CThread {
 public:
  static uint32_t getCurrentThreadID();
};

}  // namespace Quenor
