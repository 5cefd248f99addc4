/*
 * Compares ErrorText's wording by content, not by pointer, for selected codes. Code 17 still has
 * its own text, while 18 and the largest uint32_t share the unknown text.
 */
#include "ErrorCode.h"

#include <gtest/gtest.h>

namespace Quenor::Zolmar {
namespace {

TEST(ErrorText, FixedTextsAndUnknown) {
  struct Case {
    uint32_t code;
    const char* text;
  } cases[] = {
      {0, "Success!"},
      {3, "Stream type no supported!"},
      {6, "Null parameters"},
      {13, "System is out of memory!"},
      {17, "IVS parse type is not supported!"},
      {18, "Unknown error!"},
      {4294967295u, "Unknown error!"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ErrorText(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace Quenor::Zolmar
