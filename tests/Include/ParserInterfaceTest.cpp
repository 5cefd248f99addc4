/*
 * Checks what a stream parser inherits when it overrides only ParseData and GetStreamType, calling
 * it through a reference to the base, and that a CError starts at code 0 and keeps the code it is
 * given.
 */
#include "ParserInterface.h"

#include <gtest/gtest.h>

namespace Quenor::Zolmar {
namespace {

class CBareParser : public IStreamAnalzyer {
 public:
  int ParseData(CLogicData*, IFrameCallBack*) override { return 0; }
  uint32_t GetStreamType() override { return 8; }
};

TEST(ParserInterface, StreamParserDefaultsAcceptEverything) {
  CBareParser parser;
  IStreamAnalzyer& analyzer = parser;
  // Preset so the test can tell that GetParam returns true while leaving the output as it was.
  int64_t value = 12345;
  EXPECT_TRUE(analyzer.GetParam("rtp_encode_type", &value));
  EXPECT_EQ(value, 12345);
  EXPECT_TRUE(analyzer.GetParam("no such key", &value));
  EXPECT_TRUE(analyzer.SetParam("anything", 7));
  EXPECT_EQ(analyzer.Init(), 0);
  EXPECT_EQ(analyzer.FlushBuffer(nullptr, nullptr), 0);
  EXPECT_EQ(analyzer.SetDecryptKey(1, "0123456789abcdef", 16), 0);
}

TEST(ParserInterface, ErrorStartsAtSuccess) {
  CError error;
  EXPECT_EQ(error.GetErrorCode(), 0u);
  error.SetErrorCode(13);
  EXPECT_EQ(error.GetErrorCode(), 13u);
}

}  // namespace
}  // namespace Quenor::Zolmar
