/*
 * Finds the directory that holds a module's file and loads companion libraries from it.
 * GetModuleDirectory cuts the file name after its last separator; LoadLibraryBesideModule does
 * this for the stored handle, appends the library's name and passes the result to LoadDll, which
 * checks the path before loading. The stored handle is the only shared state and is atomic.
 */
#include "Platform/ModuleDirectory.h"

#include <atomic>
#include <cstring>

#include "Platform/Platform.h"

namespace Quenor::Zolmar {

namespace {

constexpr size_t kMaxPath = 1024;

std::atomic<void*> g_module{nullptr};

}  // namespace

bool GetModuleDirectory(void* module, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return false;
  std::memset(buffer, 0, static_cast<size_t>(size));
  uint32_t length = Platform::GetModuleFilePath(module, buffer, static_cast<uint32_t>(size));
  // A length equal to size means the name was cut, perhaps without a terminator, so the last byte
  // is then forced to zero.
  bool complete = length > 0 && length < static_cast<uint32_t>(size);
  if (!complete) buffer[size - 1] = '\0';
  if (buffer[0] == '\0') {
    if (size >= 3) std::memcpy(buffer, "./", 3);
    return false;
  }
  char* cut = nullptr;
  for (char* p = buffer; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') cut = p;
  }
  if (cut == nullptr) {
    buffer[0] = '\0';
    return false;
  }
  // "/opt/app/libx.so" becomes "/opt/app/". The byte after cut is at worst the old terminator, so
  // this stays inside the buffer.
  cut[1] = '\0';
  return complete && Platform::IsAbsolutePath(buffer);
}

void* LoadLibraryBesideModule(const char* name) {
  if (name == nullptr) return nullptr;
  size_t nameLength = std::strlen(name);
  // Bounding the name first keeps the sum below from wrapping around.
  if (nameLength > kMaxPath) return nullptr;
  char path[kMaxPath];
  if (!GetModuleDirectory(GetStoredModuleHandle(), path, static_cast<int32_t>(sizeof path))) return nullptr;
  size_t directoryLength = std::strlen(path);
  if (directoryLength + nameLength + 1 > sizeof path) return nullptr;
  std::memcpy(path + directoryLength, name, nameLength + 1);
  return LoadDll(path);
}

void* LoadDll(const char* path) {
  if (path == nullptr) return nullptr;
  size_t length = std::strlen(path);
  if (length < 4 || std::strcmp(path + length - 4, ".dll") != 0) return nullptr;
  if (!Platform::IsAbsolutePath(path)) return nullptr;
  return Platform::LoadLibraryAbsolute(path);
}

bool SetModuleHandle(void* module) {
  g_module.store(module);
  return true;
}

void* GetStoredModuleHandle() {
  void* module = g_module.load();
  return module != nullptr ? module : Platform::OwnModuleHandle();
}

}  // namespace Quenor::Zolmar
