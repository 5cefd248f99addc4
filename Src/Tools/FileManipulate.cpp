#include "Tools/FileManipulate.h"

#include <cstring>
#include <new>

#include "Tools/NullFileManip.h"
#include "Tools/ULXFile.h"
#include "Tools/ZMFile.h"

namespace Quenor::Zolmar {

namespace {

CZMSmartPtr<IFileManipulate> NullFile() { return CZMSmartPtr<IFileManipulate>(new (std::nothrow) CNullFileManip); }

// Counts the object at once, so a failed open destroys it through the same
// holder that would have kept it.
CZMSmartPtr<IFileManipulate> OpenedOrNull(IFileManipulate* file, const char* path, uint32_t mode) {
  CZMSmartPtr<IFileManipulate> held(file);
  if (file == nullptr || !file->Open(path, mode)) return NullFile();
  return held;
}

CZMSmartPtr<IFileManipulate> OpenULXFile(const char* path) {
  ULXPathParts parts;
  // An unsplittable path never reaches the adapter: with no login there is
  // nothing to make a session with.
  if (!SplitULXPath(path, &parts)) return NullFile();
  ULXLoginRecord login{};
  login.host = parts.host.c_str();
  login.port = parts.port;
  login.user = parts.user.c_str();
  login.password = parts.password.c_str();
  return OpenedOrNull(new (std::nothrow) CULXFile(&login), path, 0);
}

}  // namespace

CZMSmartPtr<IFileManipulate> OpenFileManipulate(const char* path, uint32_t mode) {
  try {
    if (path == nullptr) return NullFile();
    if (std::strncmp(path, "ulx://", 6) != 0) return OpenedOrNull(new (std::nothrow) CZMFile, path, mode);
    if (mode != 0) return NullFile();
    return OpenULXFile(path);
  } catch (...) {
    return NullFile();
  }
}

CZMSmartPtr<IFileManipulate> ReopenFileManipulate(const CZMSmartPtr<IFileManipulate>& file) {
  if (!file) return NullFile();
  CZMSmartPtr<IFileManipulate> other(file->Reopen());
  if (!other) return NullFile();
  return other;
}

}  // namespace Quenor::Zolmar
