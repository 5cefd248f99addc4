// The exported functions of file mode: thin shells over the file analyzer
// behind a handle. The parse runs on the analyzer's worker thread; these may
// be called from any host thread meanwhile.
#include <cstdint>

#include "ErrorCode.h"
#include "FileAnalzyer/IndexList.h"
#include "FrameInfo.h"
#include "ParserMethod/FileAnalyzer.h"
#include "ZMLog.h"
#include "Zolmar/ExportGuard.h"
#include "Zolmar/HandleMgr.h"
#include "Zolmar/HostFileReport.h"
#include "Zolmar/PublicFrame.h"
#include "zolmar/zolmar.h"

using namespace Quenor::Zolmar;

namespace {

constexpr const char* kPath = "Src\\Zolmar";

// The library's own index record and the host's are one layout.
Quenor::Zolmar::IndexInfo* Inner(::IndexInfo* entry) {
  // Nothing is copied: the analyzer works on the host's own record through this pointer, so a
  // field changed in one of the two types must change in the other. A null pointer stays null.
  return reinterpret_cast<Quenor::Zolmar::IndexInfo*>(entry);
}

// Turns an exception from creation into 0, so none crosses the C boundary. The handle table also
// answers 0 when a creation fails and hands out numbers from 1 up, so 0 cannot be mistaken for a
// live handle.
template <class Create>
ZM_HANDLE Guarded(Create create) {
  try {
    return static_cast<ZM_HANDLE>(create());
  } catch (...) {
    return 0;
  }
}

}  // namespace

extern "C" {

// Passes stream type 0 and no info callback. The worker is started before the handle is returned,
// so the callback may run before the host has stored the handle.
ZM_API ZM_HANDLE ZM_CALL ZM_CreateFileParser(const char* file, ZM_FileFrameCallback callback, void* user) {
  ZM_LOG(5, kPath, "ZM_CreateFileParser", "ZM_CreateFileParser.\n");
  return Guarded([&] { return CHandleMgr::Instance().CreateFileParser(0, file, callback, nullptr, user); });
}

ZM_API ZM_HANDLE ZM_CALL ZM_CreateFileParserEx(int32_t nType, const char* file, ZM_FileFrameCallback callback,
                                               void* user) {
  ZM_LOG(5, kPath, "ZM_CreateFileParserEx", "ZM_CreateFileParserEx nType %d.\n", nType);
  return Guarded([&] {
    // The cast keeps the bits: an nType of -1 reaches the table as 0xFFFFFFFF, not as an error.
    return CHandleMgr::Instance().CreateFileParser(static_cast<uint32_t>(nType), file, callback, nullptr, user);
  });
}

ZM_API ZM_HANDLE ZM_CALL ZM_CreateFileParserEx1(int32_t nType, const char* file, ZM_FileFrameCallback callback,
                                                ZM_FileInfoCallback infoCallback, void* user) {
  ZM_LOG(5, kPath, "ZM_CreateFileParserEx1", "ZM_CreateFileParserEx1 %d.\n", nType);
  return Guarded([&] {
    return CHandleMgr::Instance().CreateFileParser(static_cast<uint32_t>(nType), file, callback, infoCallback,
                                                   user);
  });
}

// The table sets the range on the analyzer before the file is opened and the worker starts, so
// parsing cannot begin without it. There is no info callback in this form.
ZM_API ZM_HANDLE ZM_CALL ZM_CreateSliceParser(const char* file, ZM_FileFrameCallback callback, void* user,
                                              int64_t start, int64_t length) {
  ZM_LOG(5, kPath, "ZM_CreateSliceParser", "ZM_CreateSliceParser.\n");
  return Guarded(
      [&] { return CHandleMgr::Instance().CreateSliceParser(0, file, callback, user, start, length); });
}

// Opens without starting a worker, which leaves the host time to call ZM_FileEncryptKey before
// ZM_FileParser starts the parse. The table registers the object only after the open succeeded.
ZM_API ZM_HANDLE ZM_CALL ZM_CreateFileHandle(int32_t nType, const char* file) {
  ZM_LOG(5, kPath, "ZM_CreateFileHandle", "ZM_CreateFileHandle nType %d.\n", nType);
  return Guarded([&] { return CHandleMgr::Instance().CreateFileHandle(static_cast<uint32_t>(nType), file); });
}

ZM_API uint32_t ZM_CALL ZM_FileParser(ZM_HANDLE handle, ZM_FileFrameCallback callback,
                                      ZM_FileInfoCallback infoCallback, void* user) {
  ZM_LOG(5, kPath, "ZM_FileParser", "ZM_FileParser %ld.\n", LogHandle(handle));
  return WithFile(handle, [&](CFileAnalyzer& analyzer) {
    return analyzer.StartParse(MakeHostFileReport(callback, infoCallback, user));
  });
}

ZM_API uint32_t ZM_CALL ZM_FileEncryptKey(ZM_HANDLE handle, uint32_t keyType, const void* key, uint32_t keyLen) {
  // The log gets the address and length of the key, not its bytes.
  ZM_LOG(5, kPath, "ZM_FileEncryptKey", "ZM_FileEncryptKey handle %ld, nType %d, key %p, keylen %d.\n",
         LogHandle(handle), static_cast<int>(keyType), key, static_cast<int>(keyLen));
  return WithFile(handle, [&](CFileAnalyzer& analyzer) { return analyzer.SetExtInfo(keyType, key, keyLen); });
}

ZM_API uint32_t ZM_CALL ZM_GetProcess(ZM_HANDLE handle, uint32_t* percent) {
  // Answered before the handle is looked up: with a null percent and a bad handle, the host hears
  // ZM_ERR_NULL_PARAMETER.
  if (percent == nullptr) return ZM_ERR_NULL_PARAMETER;
  return WithFile(handle, [&](CFileAnalyzer& analyzer) {
    int rc = analyzer.GetProgress(percent);
    // Read only after a success, as a failing call need not have written *percent.
    if (rc == 0) ZM_LOG(5, kPath, "ZM_GetProcess", "ZM_GetProcess %d.\n", static_cast<int>(*percent));
    return rc;
  });
}

ZM_API uint32_t ZM_CALL ZM_GetIndexCount(ZM_HANDLE handle, uint32_t mask, uint32_t* count) {
  return WithFile(handle, [&](CFileAnalyzer& analyzer) { return analyzer.GetIndexCount(mask, count); });
}

ZM_API uint32_t ZM_CALL ZM_GetOneIndex(ZM_HANDLE handle, uint32_t number, ::IndexInfo* entry) {
  return WithFile(handle, [&](CFileAnalyzer& analyzer) -> int {
    if (entry == nullptr) return ZM_ERR_NULL_PARAMETER;
    // Scratch records the analyzer's call asks for; they end with the callable, and the host gets
    // the index record alone.
    FrameInfo frame{};
    FrameExtInfo ext{};
    return analyzer.GetOneIndex(number, Inner(entry), &frame, &ext);
  });
}

ZM_API uint32_t ZM_CALL ZM_GetAllIndex(ZM_HANDLE handle, uint32_t mask, ::IndexInfo* list, void* /*reserved*/,
                                       int32_t max, uint32_t* got) {
  ZM_LOG(5, kPath, "ZM_GetAllIndex", "ZM_GetAllIndex handle %ld, flags %d.\n", LogHandle(handle),
         static_cast<int>(mask));
  return WithFile(handle, [&](CFileAnalyzer& analyzer) {
    // The host's reserved pointer is not passed on. The list and its limit max go to the analyzer
    // as given.
    return analyzer.GetAllIndex(mask, Inner(list), nullptr, max, got);
  });
}

ZM_API uint32_t ZM_CALL ZM_GetFrameByIndex(ZM_HANDLE handle, ::IndexInfo* entry, ZM_FrameInfo* out) {
  FrameInfo frame{};
  FrameExtInfo ext{};
  // Set once both host pointers are known to be non-null, before the analyzer answers. It
  // therefore guards the copy against a null out and says nothing about whether a frame was read.
  // The two records stand outside the callables because the first fills them and the second copies
  // from them.
  bool found = false;
  return WithFile(
      handle,
      [&](CFileAnalyzer& analyzer) -> int {
        if (entry == nullptr || out == nullptr) return ZM_ERR_NULL_PARAMETER;
        found = true;
        return analyzer.GetFrameByIndex(Inner(entry), &frame, &ext);
      },
      [&] {
        if (found) CopyToPublicFrame(frame, ext, out);
      });
}

ZM_API uint32_t ZM_CALL ZM_GetFileStreamType(ZM_HANDLE handle, uint32_t* streamType) {
  if (streamType == nullptr) return ZM_ERR_NULL_PARAMETER;
  // Looked up here rather than through WithFile, so that a handle without a live file object can
  // be noticed and the host's value set to 0 before WithObject answers.
  CFileAnalyzer* found = CHandleMgr::Instance().GetFileAnalyzer(handle);
  if (found == nullptr) *streamType = 0;
  return WithObject(handle, found, [&](CFileAnalyzer& analyzer) {
    *streamType = analyzer.GetStreamType();
    ZM_LOG(5, kPath, "ZM_GetFileStreamType", "ZM_GetFileStreamType %ld, streamType %d.\n", LogHandle(handle),
           static_cast<int>(*streamType));
    return ZM_OK;
  });
}

}  // extern "C"
