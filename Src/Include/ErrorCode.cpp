/*
 * Turns a numeric status code into a static English text that the caller must not free.
 */
#include "ErrorCode.h"

namespace Quenor::Zolmar {

const char* ErrorText(uint32_t code) {
  // The position is the code, 0 to 17: index 13 is the out-of-memory text, so removing an entry
  // shifts all later ones.
  static const char* const kTexts[] = {
      "Success!",
      "Invalid handle!",
      "File type no supported!",
      "Stream type no supported!",
      "Create thread failed!",
      "Close thread failed!",
      "Null parameters",
      "Index out of range",
      "File size is 0",
      "File bad formatted!",
      "File read error!",
      "File open error!",
      "Buffer inside dll is overflow!",
      "System is out of memory!",
      "list is empty",
      "IVS version is wrong!",
      "IVS object count out of range!",
      "IVS parse type is not supported!",
  };
  return code < sizeof kTexts / sizeof kTexts[0] ? kTexts[code] : "Unknown error!";
}

}  // namespace Quenor::Zolmar
