// The DLL's entry point. The loader lock is held here: the process-attach
// set-up only, no thread is started or waited for, and the other reasons
// need nothing.
#include <windows.h>

#include "Zolmar/StartUp.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) Quenor::Zolmar::OnProcessAttach(module);
  return TRUE;
}
