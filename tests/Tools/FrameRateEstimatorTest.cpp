/*
 * Feeds made-up frame sequences to the estimator and checks the rate it returns after each frame.
 * Small builders append runs with a chosen time step, sequence start and frame order; the feeding
 * helpers turn them into frames and collect one result per frame, so an index in the results is
 * also an index in the input. The sequences cover steady streams, lost frames, time jumps,
 * reordered B frames and failing allocations. State builds up inside an estimator, so each
 * scenario starts with a new one.
 */
#include "Tools/FrameRateEstimator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FrameInfo.h"
#include "fixtures/AllocatorHook.h"

// Lets a test make every allocation of its own thread fail, to show what
// the estimator does when memory runs out.
namespace {
thread_local bool g_bFailAllocations = false;
}  // namespace

bool ZolmarTest::AllocationAllowed() { return !g_bFailAllocations; }

namespace Quenor::Zolmar {
namespace {

struct Frame {
  uint32_t timestamp;
  uint32_t seq;
  uint32_t subtype;
};

// Everything but the frame type and the three listed values is zero, so the estimate can rest only
// on those.
float Feed(CFrameRateEstimator& estimator, const Frame& f) {
  FrameInfo frame;
  std::memset(&frame, 0, sizeof frame);
  frame.frametype = FRAME_TYPE_VIDEO;
  frame.timestamp = f.timestamp;
  frame.frameseq = f.seq;
  frame.framesubtype = f.subtype;
  return estimator.Update(&frame);
}

std::vector<float> FeedAll(CFrameRateEstimator& estimator, const std::vector<Frame>& frames) {
  std::vector<float> results;
  for (const Frame& f : frames) results.push_back(Feed(estimator, f));
  return results;
}

// count P frames `step` ms apart from (ts, seq).
void AppendRun(std::vector<Frame>& frames, uint32_t ts, uint32_t seq, uint32_t step, int count) {
  for (int i = 0; i < count; ++i) frames.push_back({ts + i * step, seq + i, FRAME_SUBTYPE_P});
}

// An IBBP stream at 40 ms per picture in decode order: I0 P3 B1 B2 P6 B4 B5 ...
void AppendIbbp(std::vector<Frame>& frames, uint32_t ts, uint32_t seq, int groups) {
  frames.push_back({ts, seq++, FRAME_SUBTYPE_I});
  for (int g = 0; g < groups; ++g) {
    // With ts 1000 the first group is P at 1120, then B at 1040 and 1080: sequence numbers rise in
    // decode order while the timestamps step back.
    const uint32_t base = ts + 120 * g;
    frames.push_back({base + 120, seq++, FRAME_SUBTYPE_P});
    frames.push_back({base + 40, seq++, FRAME_SUBTYPE_B});
    frames.push_back({base + 80, seq++, FRAME_SUBTYPE_B});
  }
}

// Zero means that no estimate has been published yet, so this finds the first published one, or
// gives 0 if there was none.
float FirstNonZero(const std::vector<float>& results) {
  for (float r : results) {
    if (r != 0) return r;
  }
  return 0;
}

// The upper bound leaves room for the 26 that a first window can give at 40 ms per frame; the
// start index skips the frames before an estimate exists.
void ExpectSettledNear25(const std::vector<float>& results, size_t from) {
  for (size_t i = from; i < results.size(); ++i) {
    EXPECT_GE(results[i], 24.0f) << "frame " << i;
    EXPECT_LE(results[i], 26.5f) << "frame " << i;
  }
}

// At 40 ms, one second has 25 intervals but 26 frames when both ends are counted, which fits a
// first result of 26 and 25 afterwards.
TEST(FrameRateEstimator, SteadyRunFirstWindowCountsOneFrameMore) {
  CFrameRateEstimator estimator;
  std::vector<Frame> frames;
  AppendRun(frames, 5000, 100, 40, 150);
  const std::vector<float> results = FeedAll(estimator, frames);
  EXPECT_EQ(results[0], 0.0f);
  EXPECT_FLOAT_EQ(FirstNonZero(results), 26.0f);
  EXPECT_FLOAT_EQ(results.back(), 25.0f);
}

TEST(FrameRateEstimator, OtherSteadyRates) {
  struct Case {
    uint32_t step;
    float rate;
  } cases[] = {{20, 50.0f}, {100, 10.0f}, {500, 2.0f}};
  for (const Case& c : cases) {
    CFrameRateEstimator estimator;
    std::vector<Frame> frames;
    // Six seconds of stream whatever the step: 300, 60 or 12 frames.
    AppendRun(frames, 0, 0, c.step, static_cast<int>(6000 / c.step));
    EXPECT_FLOAT_EQ(FeedAll(estimator, frames).back(), c.rate) << c.step;
  }
}

TEST(FrameRateEstimator, SequenceGapRestartsTheWindow) {
  CFrameRateEstimator estimator;
  std::vector<Frame> frames;
  AppendRun(frames, 0, 0, 20, 150);        // 50 per second
  // The first run ends at 2980 ms with sequence 149, so the timestamps go on smoothly and only the
  // sequence jump to 200 reveals the gap.
  AppendRun(frames, 3000, 200, 40, 150);   // after the gap, 25 per second
  const std::vector<float> results = FeedAll(estimator, frames);
  EXPECT_FLOAT_EQ(results[149], 50.0f);
  // A window that mixed both rates would publish something in between.
  for (size_t i = 150; i < results.size(); ++i) {
    EXPECT_TRUE(results[i] == 50.0f || (results[i] >= 25.0f && results[i] <= 26.0f)) << i << " " << results[i];
  }
  EXPECT_FLOAT_EQ(results.back(), 25.0f);
}

TEST(FrameRateEstimator, JumpInTheTimeLineIsSkipped) {
  CFrameRateEstimator estimator;
  std::vector<Frame> frames;
  AppendRun(frames, 0, 0, 40, 60);
  // Here the sequence goes on from 59 to 60 while the time leaps from 2360 to 12400 ms. Counted as
  // elapsed time, those ten seconds would pull the rate far below 24.
  AppendRun(frames, 60 * 40 + 10000, 60, 40, 60);
  const std::vector<float> results = FeedAll(estimator, frames);
  ExpectSettledNear25(results, 30);
}

TEST(FrameRateEstimator, BFramesNeitherResetNorMeasure) {
  CFrameRateEstimator estimator;
  std::vector<Frame> frames;
  AppendIbbp(frames, 1000, 0, 40);
  const std::vector<float> results = FeedAll(estimator, frames);
  for (size_t i = 1; i < frames.size(); ++i) {
    // A B frame must return exactly the estimate that the frame before it got.
    if (frames[i].subtype == FRAME_SUBTYPE_B) {
      EXPECT_EQ(results[i], results[i - 1]) << i;
    }
  }
  EXPECT_FLOAT_EQ(FirstNonZero(results), 26.0f);
  EXPECT_FLOAT_EQ(results.back(), 25.0f);
}

TEST(FrameRateEstimator, GapInsideAnIbbpRunKeepsTheRate) {
  CFrameRateEstimator estimator;
  std::vector<Frame> frames;
  AppendIbbp(frames, 0, 0, 30);
  // Frames lost: the run resumes at a P frame whose B frames lie before it.
  const uint32_t resume = 30 * 120 + 480;
  for (int g = 0; g < 30; ++g) {
    const uint32_t base = resume + 120 * g;
    const uint32_t seq = 500 + 3 * g;
    frames.push_back({base + 120, seq, FRAME_SUBTYPE_P});
    frames.push_back({base + 40, seq + 1, FRAME_SUBTYPE_B});
    frames.push_back({base + 80, seq + 2, FRAME_SUBTYPE_B});
  }
  const std::vector<float> results = FeedAll(estimator, frames);
  ExpectSettledNear25(results, 40);
}

TEST(FrameRateEstimator, OutOfMemoryKeepsThePreviousEstimate) {
  CFrameRateEstimator estimator;
  std::vector<Frame> frames;
  AppendRun(frames, 0, 0, 40, 100);
  ASSERT_FLOAT_EQ(FeedAll(estimator, frames).back(), 25.0f);
  // B frames collect until the next P frame, so the pending list must grow.
  std::vector<float> starved;
  // Room for all 64 results is taken beforehand, since push_back must not allocate while
  // allocations fail.
  starved.reserve(64);
  g_bFailAllocations = true;
  // Continues the run without a gap, from 3960 ms and sequence 99 to 4000 and 100, so nothing but
  // the failing memory can disturb the estimate.
  for (uint32_t i = 0; i < 64; ++i) starved.push_back(Feed(estimator, {4000 + 40 * i, 100 + i, FRAME_SUBTYPE_B}));
  // Allocations must work again before the checks, because reporting a failure needs memory.
  g_bFailAllocations = false;
  for (float r : starved) EXPECT_FLOAT_EQ(r, 25.0f);
}

}  // namespace
}  // namespace Quenor::Zolmar
