// The shared object's counterpart of a DLL's process-attach call: runs once
// when the loader maps the library, before the host can call into it.
#include "Platform/Platform.h"
#include "Zolmar/StartUp.h"

namespace {

__attribute__((constructor)) void AttachToProcess() {
  Quenor::Zolmar::OnProcessAttach(Quenor::Zolmar::Platform::OwnModuleHandle());
}

}  // namespace
