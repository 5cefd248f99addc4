// Where this library lives, and loading companion libraries from there.
// Built on the platform calls alone, so that every layer (the storage
// adapter file among them) may use it.
#pragma once

#include <cstdint>

namespace Quenor::Zolmar {

// Fills buffer with the directory of the module's file, final separator
// included. When the module's name is empty the buffer holds "./"; a name
// without any separator leaves it empty. True only when the buffer holds the
// complete, absolute directory: a failure, a relative name or a name cut
// short by size give false, and such a directory must not be used to find
// code.
bool GetModuleDirectory(void* module, char* buffer, int32_t size);

// Loads name from the directory of the stored module; null when that
// directory is not known for certain or the joined path is too long.
void* LoadLibraryBesideModule(const char* name);

// Loads a library by its absolute path, which must end in ".dll" (exactly
// so, on every platform: the companion libraries keep their Windows names).
void* LoadDll(const char* path);

// The module handle from which the library finds its own directory. Until it
// is set, the module that holds this code.
bool SetModuleHandle(void* module);
void* GetStoredModuleHandle();

}  // namespace Quenor::Zolmar
