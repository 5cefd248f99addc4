/*
 * Checks how the helper completes video frames: a frame that counts as key is remembered, and
 * other frames have their picture values overwritten from the remembered one. Order matters,
 * because the result for a frame depends on what the same helper was given before. The tests
 * therefore feed a helper in sequence and look both at the changed frame and at the remembered
 * copy.
 */
#include "Tools/FrameHelper.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Quenor::Zolmar {
namespace {

// Fields that are not set here stay zero. The deinterlace value of 1 is deliberately not zero, so
// a test can see it being overwritten.
FrameInfo VideoFrame(uint32_t subtype, uint32_t width, uint32_t height, uint32_t rate, uint32_t encodetype) {
  FrameInfo frame;
  std::memset(&frame, 0, sizeof frame);
  frame.frametype = FRAME_TYPE_VIDEO;
  frame.framesubtype = subtype;
  frame.width = width;
  frame.height = height;
  frame.rate = rate;
  frame.encodetype = encodetype;
  frame.deinterlace = 1;
  return frame;
}

// A rate that is zero, or negative when read as signed, becomes 25, in the frame and in the
// remembered copy alike; 1 is the smallest rate kept.
TEST(FrameHelper, IFrameRateDefaultsTo25) {
  struct Case {
    uint32_t rate;
    uint32_t reported;
  } cases[] = {{0, 25}, {static_cast<uint32_t>(-5), 25}, {1, 1}, {30, 30}};
  for (const Case& c : cases) {
    CFrameHelper helper;
    FrameInfo frame = VideoFrame(FRAME_SUBTYPE_I, 704, 576, c.rate, 4);
    helper.FillVideoInfo(&frame);
    EXPECT_EQ(uint32_t{frame.rate}, c.reported) << c.rate;
    EXPECT_EQ(uint32_t{helper.m_LastIFrame.rate}, c.reported) << c.rate;
  }
}

TEST(FrameHelper, LaterFramesTakeTheLastIFramesPicture) {
  CFrameHelper helper;
  EXPECT_EQ(helper.m_nVideoCount + helper.m_nAudioCount + helper.m_nPrivateCount, 0u);

  FrameInfo early = VideoFrame(FRAME_SUBTYPE_P, 352, 288, 12, 4);
  helper.FillVideoInfo(&early);
  EXPECT_EQ(uint32_t{early.encodetype}, 0u);
  EXPECT_EQ(uint32_t{early.width}, 0u);
  EXPECT_EQ(uint32_t{early.height}, 0u);
  EXPECT_EQ(uint32_t{early.rate}, 0u);
  EXPECT_EQ(uint32_t{early.deinterlace}, 0u);

  FrameInfo key = VideoFrame(FRAME_SUBTYPE_I, 1920, 1080, 25, 12);
  key.deinterlace = 2;
  helper.FillVideoInfo(&key);
  for (uint32_t subtype : {FRAME_SUBTYPE_P, FRAME_SUBTYPE_B}) {
    FrameInfo later = VideoFrame(subtype, 640, 480, 60, 1);
    // Only the picture values are taken over; the timestamp and the subtype must remain the
    // frame's own.
    later.timestamp = 1234;
    helper.FillVideoInfo(&later);
    EXPECT_EQ(uint32_t{later.width}, 1920u);
    EXPECT_EQ(uint32_t{later.height}, 1080u);
    EXPECT_EQ(uint32_t{later.rate}, 25u);
    EXPECT_EQ(uint32_t{later.encodetype}, 12u);
    EXPECT_EQ(uint32_t{later.deinterlace}, 2u);
    EXPECT_EQ(uint32_t{later.timestamp}, 1234u);
    EXPECT_EQ(uint32_t{later.framesubtype}, subtype);
  }
}

// The rule decides which frames are remembered; a frame that is not takes
// the remembered values, so its own width shows which way it went.
TEST(FrameHelper, KeyRuleDecidesWhichFramesAreRemembered) {
  using Rule = CFrameHelper::KeyRule;
  // Under AnyKeyFrame the rate is passed on untouched, even 0 or 0x80000000; the default of 25
  // belongs to the other rule.
  struct Case {
    Rule rule;
    uint32_t subtype;
    uint32_t rate;
    bool remembered;
    uint32_t reportedRate;
  } cases[] = {
      {Rule::IFrameDefaultRate, FRAME_SUBTYPE_I, 0, true, 25},
      {Rule::IFrameDefaultRate, FRAME_SUBTYPE_KEY_8, 30, false, 12},
      {Rule::IFrameDefaultRate, FRAME_SUBTYPE_KEY_20, 30, false, 12},
      {Rule::AnyKeyFrame, FRAME_SUBTYPE_I, 0, true, 0},
      {Rule::AnyKeyFrame, FRAME_SUBTYPE_KEY_8, 0x80000000u, true, 0x80000000u},
      {Rule::AnyKeyFrame, FRAME_SUBTYPE_KEY_18, 30, true, 30},
      {Rule::AnyKeyFrame, FRAME_SUBTYPE_P, 30, false, 12},
  };
  for (const Case& c : cases) {
    CFrameHelper helper;
    // Remembered under both rules, this frame supplies the 352 and the 12 that show up whenever
    // the second frame is not remembered.
    FrameInfo first = VideoFrame(FRAME_SUBTYPE_I, 352, 288, 12, 4);
    helper.FillVideoInfo(&first, c.rule);
    FrameInfo frame = VideoFrame(c.subtype, 1920, 1080, c.rate, 12);
    helper.FillVideoInfo(&frame, c.rule);
    EXPECT_EQ(uint32_t{frame.width}, c.remembered ? 1920u : 352u) << c.subtype;
    EXPECT_EQ(uint32_t{frame.rate}, c.reportedRate) << c.subtype;
    EXPECT_EQ(uint32_t{helper.m_LastIFrame.width}, c.remembered ? 1920u : 352u) << c.subtype;
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
