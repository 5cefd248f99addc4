#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "ESParse/ESParserTable.h"
#include "FrameInfo.h"

using namespace Quenor::Zolmar;

namespace {

struct TableCase {
  uint32_t encodeType;
  // The encode type the created parser reports; 0: no parser.
  uint32_t commonParser;
  uint32_t listedParser;
};

// Every label of the table: what the containers' form gives, and what a
// caller that lists the label gets. The further H.264 labels and JPEG are
// read only where a caller names them, so that no container gains a parser
// it did not have.
constexpr TableCase kCases[] = {
    {ENCODE_TYPE_MPEG4, ENCODE_TYPE_MPEG4, ENCODE_TYPE_MPEG4},
    {ENCODE_TYPE_H264, ENCODE_TYPE_H264, ENCODE_TYPE_H264},
    {ENCODE_TYPE_MPEG2, ENCODE_TYPE_MPEG2, ENCODE_TYPE_MPEG2},
    {ENCODE_TYPE_H265, ENCODE_TYPE_H265, ENCODE_TYPE_H265},
    {ENCODE_TYPE_SVAC, ENCODE_TYPE_SVAC, ENCODE_TYPE_SVAC},
    {ENCODE_TYPE_SVAC_13, ENCODE_TYPE_SVAC, ENCODE_TYPE_SVAC},
    {ENCODE_TYPE_SORENSON_H263, ENCODE_TYPE_SORENSON_H263, ENCODE_TYPE_SORENSON_H263},
    {ENCODE_TYPE_H264_2, 0, ENCODE_TYPE_H264},
    {ENCODE_TYPE_H264_8, 0, ENCODE_TYPE_H264},
    {ENCODE_TYPE_MJPEG, 0, ENCODE_TYPE_MJPEG},
    {ENCODE_TYPE_H263, 0, 0},
    {ENCODE_TYPE_AAC, 0, 0},
};

uint32_t EncodeTypeOf(CESParser* parser) {
  std::unique_ptr<CESParser> owned(parser);
  return owned != nullptr ? owned->GetEncodeType() : 0;
}

TEST(ESParserTable, EachLabelGetsItsParser) {
  for (const TableCase& c : kCases) {
    SCOPED_TRACE(c.encodeType);
    EXPECT_EQ(EncodeTypeOf(CreateESParser(c.encodeType)), c.commonParser);
    const uint32_t listed[] = {c.encodeType};
    EXPECT_EQ(EncodeTypeOf(CreateESParser(c.encodeType, listed)), c.listedParser);
  }
}

TEST(ESParserTable, AnUnlistedLabelGetsNone) {
  const uint32_t onlyH264[] = {ENCODE_TYPE_H264};
  EXPECT_EQ(CreateESParser(ENCODE_TYPE_H265, onlyH264), nullptr);
  EXPECT_EQ(CreateESParser(ENCODE_TYPE_H264, {}), nullptr);
}

}  // namespace
