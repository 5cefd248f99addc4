/*
 * Answers every file call with a fixed failure value and holds no state, so callers need no null
 * test.
 */
#include "Tools/NullFileManip.h"

namespace Quenor::Zolmar {

bool CNullFileManip::Open(const char*, uint32_t) { return false; }
bool CNullFileManip::Close() { return false; }
bool CNullFileManip::IsOpen() { return false; }
int64_t CNullFileManip::Write(const void*, int64_t) { return 0; }
int64_t CNullFileManip::Read(void*, int64_t) { return 0; }
// The size is 1 although Read gives nothing; only IsOpen tells this object apart.
int64_t CNullFileManip::GetSize() { return 1; }
bool CNullFileManip::Seek(int64_t, uint32_t) { return false; }
int64_t CNullFileManip::Tell() { return 0; }
const char* CNullFileManip::GetFileName() { return "Null"; }
IFileManipulate* CNullFileManip::Reopen() { return nullptr; }

}  // namespace Quenor::Zolmar
