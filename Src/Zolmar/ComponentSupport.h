// What the component objects share: their version record, the way results
// become the support library's last error, and the frame data they hand out.
#pragma once

#include "Osmelt/SharedPtr.h"
#include "Osmelt/Version.h"
#include "Zolmar/ZolmarComponent.h"

namespace Quenor::Zolmar {

// "Zolmar" 1.3.44, build "47121", "Sep  7 2020".
CVersion ComponentVersion();
// Sets the component error number of the library code as the last error;
// true for 0.
bool ReportResult(int code);
// Sets number as the last error; false.
bool ReportFailure(uint32_t number);
// What an interface slot that nothing fills does: the reserved-slot error,
// false.
bool ReservedSlot();
// Points data at a new copy of holder; false (last error 9) when memory is
// short.
bool HandOutData(const CZolmarDataImpl& holder, TSharedPtr<IZolmarData>& data);

}  // namespace Quenor::Zolmar
