#include "FileAnalzyer/RangedFrameFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Quenor::Zolmar {
namespace {

// A ranged file parser with no format of its own, to drive the progress.
class ProgressProbe : public CRangedFrameFile {
 public:
  uint32_t Report(int64_t done, int64_t total) {
    SetProgress(done, total);
    uint32_t percent = 0;
    GetProcess(&percent);
    return percent;
  }

 protected:
  void Walk(int64_t, int64_t, bool) override {}
  void ResetWalk() override {}
  uint32_t ExtractPayload(const uint8_t*, uint32_t, uint8_t*) override { return 0; }
};

uint32_t Expected(int64_t done, int64_t total, uint32_t before) {
  if (total <= 0 || done < 1) return before;
  return static_cast<uint32_t>(std::min(static_cast<double>(done) * 100.0 / static_cast<double>(total), 99.0));
}

// The walks report their place per packet and the percent is worked out
// only when it may have grown: every report must still read as the plain
// division gives it, around each whole percent, going back, and when the
// total changes.
TEST(RangedFrameFile, ProgressIsTheWholePercentOfEveryReport) {
  ProgressProbe probe;
  uint32_t percent = 0;
  auto check = [&](int64_t done, int64_t total) {
    percent = Expected(done, total, percent);
    ASSERT_EQ(probe.Report(done, total), percent) << "done " << done << " total " << total;
  };
  for (const int64_t total : {int64_t{1}, int64_t{7}, int64_t{100}, int64_t{188 * 5000 + 3},
                              (int64_t{1} << 40) + 7, INT64_MAX / 64}) {
    std::vector<int64_t> dones;
    for (int64_t k = 0; k <= 101; ++k) {
      const int64_t at = total / 100 * k + (total % 100) * k / 100;
      for (int64_t d = -3; d <= 3; ++d) dones.push_back(at + d);
    }
    for (const int64_t done : dones) check(done, total);
    check(total / 3, total);  // back
    check(total / 2, total);
    check(total / 2, total / 2 + 1);  // another total
    check(total / 2, total);
  }
}

}  // namespace
}  // namespace Quenor::Zolmar
