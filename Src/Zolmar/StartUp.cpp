#include "Zolmar/StartUp.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Osmelt/Log.h"
#include "Platform/ModuleDirectory.h"
#include "Platform/Platform.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

namespace {

constexpr int32_t kDirectorySize = 1024;
constexpr uint32_t kLevelTextSize = 64;
constexpr int kDefaultLogLevel = 1;

std::atomic<bool> g_logReady{false};

// atoi's reading (leading blanks, a sign, the digits that follow; none give
// 0), without its undefined overflow.
int LeadingNumber(const char* text) {
  long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

int ReadLogLevel(const std::string& directory) {
  std::string file = directory + "MediaConfig.ini";
  char text[kLevelTextSize] = {};
  uint32_t copied = Platform::ReadProfileString("DEBUG", "loglevel", "", text, sizeof text, file.c_str());
  return copied > 0 ? LeadingNumber(text) : kDefaultLogLevel;
}

}  // namespace

void OnProcessAttach(void* module) {
  SetModuleHandle(module);
  char directory[kDirectorySize];
  // An unknown directory still leaves "./" or nothing in the buffer; the log
  // goes there rather than nowhere.
  GetModuleDirectory(module, directory, kDirectorySize);
  std::string base = directory;
  setLogFilter("-logpath", (base + "Trevimo.log").c_str());
  setLogFilter("-logsize", "51200");
  setPrintLogLevel(ReadLogLevel(base));
  SetLogReady(true);
  ZM_LOG(4, "Src\\Zolmar", "DllMain", "ZM_GetVersion handle %s.\n", kZolmarVersion);
}

void SetLogReady(bool ready) { g_logReady.store(ready); }

bool IsLogReady() { return g_logReady.load(); }

}  // namespace Quenor::Zolmar
