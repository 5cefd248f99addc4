// Estimates the video frame rate from time stamps, for streams that do not
// state one. Fed one video frame at a time in decode order; B frames sort
// themselves into display order before a batch is measured.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace Quenor::Zolmar {

struct FrameInfo;

class CFrameRateEstimator {
 public:
  CFrameRateEstimator() = default;
  ~CFrameRateEstimator() = default;

  // Feeds one frame (time stamp in ms, sequence number, sub-type) and
  // returns the current estimate: 0 until the first window completes.
  float Update(const FrameInfo* frame);

 private:
  static constexpr uint32_t kUnset = 0xFFFFFFFFu;

  void ResetWindow(uint32_t timestamp);
  void Measure();
  void Publish(float rate);
  // false when memory ran out; the estimator is then unchanged.
  bool Record(int32_t timestamp, uint32_t subtype);

  uint32_t m_nWindowBase = kUnset;
  uint32_t m_nFrameCount = 0;
  uint32_t m_nLastSeq = kUnset;
  uint32_t m_nLastTimestamp = 0;
  uint32_t m_nPrevWholeRate = 0;
  float m_fPrevFraction = 0;
  float m_fEstimate = 0;
  uint32_t m_nAccumulated = 0;
  // Pending time stamps with their sub-types, ascending. A sorted vector:
  // it holds a handful of entries and, once grown, allocates no more.
  std::vector<std::pair<int32_t, uint32_t>> m_Pending;
  uint32_t m_nLastDelta = 0;
};

}  // namespace Quenor::Zolmar
