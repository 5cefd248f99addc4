// The component interface's last error (per thread) and the texts registered
// for its error numbers.
#pragma once

#include <cstdint>

#include "Osmelt/FlexString.h"

namespace Quenor {

void setLastError(uint32_t number);
uint32_t getLastError();

// Registers (or replaces) the text of an error number.
void setErrorMessage(uint32_t number, const char* text);
// The registered text, or an empty string.
flex_string getErrorMessage(uint32_t number);

}  // namespace Quenor
