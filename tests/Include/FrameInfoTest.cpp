#include "FrameInfo.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Quenor::Zolmar {
namespace {

struct SubTypeCase {
  uint32_t subtype;
  bool key;
  bool iFrame;
  bool dependent;
  bool ownExtension;
};

TEST(FrameInfo, SubTypeSetsEachHoldTheirMeaning) {
  const SubTypeCase cases[] = {
      {FRAME_SUBTYPE_I, true, true, false, true},         {FRAME_SUBTYPE_P, false, false, true, false},
      {FRAME_SUBTYPE_B, false, false, true, false},       {FRAME_SUBTYPE_KEY_8, true, false, false, true},
      {FRAME_SUBTYPE_KEY_18, true, true, false, true},    {FRAME_SUBTYPE_EXT_P_19, false, false, true, true},
      {FRAME_SUBTYPE_KEY_20, true, true, false, true},    {3, false, false, false, false},
      {21, false, false, false, false},
  };
  for (const SubTypeCase& c : cases) {
    EXPECT_EQ(IsKeyFrameSubType(c.subtype), c.key) << c.subtype;
    EXPECT_EQ(IsIFrameSubType(c.subtype), c.iFrame) << c.subtype;
    EXPECT_EQ(IsDependentFrameSubType(c.subtype), c.dependent) << c.subtype;
    EXPECT_EQ(HasOwnExtensionSubType(c.subtype), c.ownExtension) << c.subtype;
  }
}

TEST(FrameInfo, IndexKeepsOnlyGoodAndCheckFailedStatuses) {
  const uint32_t kept[] = {0, 4, 8, 13};
  const uint32_t refused[] = {2, 3, 5, 7, 9, 11, 17};
  for (uint32_t status : kept) EXPECT_TRUE(IsIndexableStatus(status)) << status;
  for (uint32_t status : refused) EXPECT_FALSE(IsIndexableStatus(status)) << status;
}

// The pointers of a record sit at odd offsets; writing and reading them back
// through the packed record must not be torn.
TEST(FrameInfo, PackedPointersRoundTrip) {
  uint8_t body[4] = {};
  FrameInfo info;
  std::memset(&info, 0, sizeof info);
  info.framebody = body;
  info.svacext = body + 1;
  info.tagb8value = 0xA1B2C3D4u;
  FrameInfo copy;
  std::memcpy(&copy, &info, sizeof info);
  // Read packed fields by value: a reference to one may be misaligned.
  uint8_t* framebody = copy.framebody;
  uint8_t* svacext = copy.svacext;
  uint32_t tagb8value = copy.tagb8value;
  EXPECT_EQ(framebody, body);
  EXPECT_EQ(svacext, body + 1);
  EXPECT_EQ(tagb8value, 0xA1B2C3D4u);
}

// A record read back from an index carries no pointer into the parse's
// buffers, nor a count that would make a host follow one.
TEST(FrameInfo, ClearBorrowedPointersDropsEveryPointerWithItsCount) {
  uint8_t bytes[8] = {};
  for (bool keepLengths : {false, true}) {
    FrameInfo info;
    std::memset(&info, 0, sizeof info);
    info.framebody = bytes;
    info.framebodylen = 5;
    info.framedata = bytes;
    info.framedatalen = 8;
    info.auxdata = bytes;
    info.auxdatalen = 2;
    info.svacext = bytes;
    info.svacextcount = 1;
    info.packetcount = 3;
    info.width = 704;
    ClearBorrowedPointers(&info, keepLengths);
    const void* pointers[] = {info.framebody, info.framedata, info.auxdata, info.svacext, info.packetlist};
    for (const void* p : pointers) EXPECT_EQ(p, nullptr);
    EXPECT_EQ(uint32_t{info.auxdatalen} + info.svacextcount + info.packetcount, 0u);
    EXPECT_EQ(uint32_t{info.framebodylen}, keepLengths ? 5u : 0u);
    EXPECT_EQ(uint32_t{info.framedatalen}, keepLengths ? 8u : 0u);
    EXPECT_EQ(uint32_t{info.width}, 704u);
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
