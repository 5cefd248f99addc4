// What the library does when it is attached to a process: the log beside the
// library, its level from the configuration file beside it, and the version
// line. The platform's load hook (a DLL entry point, a shared-object
// constructor) calls OnProcessAttach with the library's own module handle.
#pragma once

namespace Quenor::Zolmar {

// The version text reported by ZM_GetVersion and logged at start-up.
constexpr const char* kZolmarVersion = "1.3.44.47121";

// Stores the module handle, points the log at "Trevimo.log" in the module's
// directory with its size limit, and takes the log level from "loglevel" in
// section "DEBUG" of "MediaConfig.ini" there (1 when missing or empty). It may
// run again, for instance after the configuration file changed.
void OnProcessAttach(void* module);

// Set once the process-attach set-up has run; ZM_CreatePrintLog only changes
// the level from then on.
void SetLogReady(bool ready);
bool IsLogReady();

}  // namespace Quenor::Zolmar
