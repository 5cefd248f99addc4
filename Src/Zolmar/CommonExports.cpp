// The exported functions common to every kind of handle, and the module
// set-up.
#include <cstring>
#include <string>

#include "ErrorCode.h"
#include "Osmelt/Log.h"
#include "ParserMethod/FileAnalyzer.h"
#include "ParserMethod/StreamTypeTable.h"
#include "Platform/ModuleDirectory.h"
#include "ZMLog.h"
#include "Zolmar/ExportGuard.h"
#include "Zolmar/HandleMgr.h"
#include "Zolmar/StartUp.h"
#include "zolmar/zolmar.h"

using namespace Quenor::Zolmar;

namespace {

constexpr const char* kPath = "Src\\Zolmar";
constexpr int32_t kPrintLogDirectorySize = 256;

}  // namespace

extern "C" {

ZM_API uint32_t ZM_CALL ZM_Destroy(ZM_HANDLE handle) {
  ZM_LOG(5, kPath, "ZM_Destroy", "ZM_Destroy handle %ld.\n", LogHandle(handle));
  try {
    return CHandleMgr::Instance().ReleaseCreation(handle) ? ZM_OK : ZM_ERR_INVALID_HANDLE;
  } catch (...) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
}

ZM_API uint32_t ZM_CALL ZM_GetLastError(ZM_HANDLE handle) { return CHandleMgr::Instance().GetLastError(handle); }

ZM_API uint32_t ZM_CALL ZM_ErrorToString(uint32_t code, const char** text) {
  if (text == nullptr) return ZM_ERR_NULL_PARAMETER;
  *text = ErrorText(code);
  return ZM_OK;
}

ZM_API uint32_t ZM_CALL ZM_GetParseType(int32_t streamType, uint32_t* parseType) {
  ZM_LOG(5, kPath, "ZM_GetParseType", "ZM_GetParseType streamType %d, parseType pointer %p.\n", streamType,
         static_cast<void*>(parseType));
  if (parseType == nullptr) return ZM_ERR_NULL_PARAMETER;
  *parseType = ParseTypeOfStream(static_cast<uint32_t>(streamType));
  ZM_LOG(5, kPath, "ZM_GetParseType", "ZM_GetParseType streamType %d, parseType %d.\n", streamType,
         static_cast<int>(*parseType));
  return ZM_OK;
}

ZM_API const char* ZM_CALL ZM_GetVersion(void) { return kZolmarVersion; }

ZM_API uint32_t ZM_CALL ZM_LoadLibrary(const void* info) {
  if (info == nullptr) return ZM_OK;
  void* module = nullptr;
  std::memcpy(&module, static_cast<const uint8_t*>(info) + sizeof(void*), sizeof module);
  SetModuleHandle(module);
  return ZM_OK;
}

// The host's last chance to destroy objects whose destruction waits for a
// thread: the loader's teardown must not. A call still running keeps its
// object until it returns. Called from inside a file callback it cannot wait
// for the worker running it: that object ends when its worker returns.
ZM_API uint32_t ZM_CALL ZM_ReleaseLibrary(void) {
  try {
    CHandleMgr::Instance().ReleaseAll();
    CFileAnalyzer::WaitForDeferredDestructions();
  } catch (...) {
  }
  return ZM_OK;
}

ZM_API uint32_t ZM_CALL ZM_CreatePrintLog(const char* directory, void* /*reserved*/, void* module, int32_t level) {
  if (!IsLogReady()) {
    std::string path;
    if (module != nullptr) {
      char buffer[kPrintLogDirectorySize];
      GetModuleDirectory(module, buffer, kPrintLogDirectorySize);
      path = buffer;
    } else if (directory != nullptr) {
      path = directory;
    }
    path += "Trevimo.log";
    Quenor::setLogFilter("-logpath", path.c_str());
    Quenor::setLogFilter("-logsize", "51200");
  }
  Quenor::setPrintLogLevel(level);
  return ZM_OK;
}

}  // extern "C"
