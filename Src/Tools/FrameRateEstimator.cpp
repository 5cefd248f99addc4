#include "Tools/FrameRateEstimator.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "FrameInfo.h"

namespace Quenor::Zolmar {
namespace {

// A window of at least this many ms is measured.
constexpr uint32_t kWindowMs = 1000;
// A delta beyond this many times the previous one is a jump in the time line.
constexpr int64_t kJumpFactor = 10;
// A stream of B frames only would never be measured; past this many pending
// time stamps the window starts again rather than grow without bound.
constexpr size_t kMaxPending = 512;

}  // namespace

float CFrameRateEstimator::Update(const FrameInfo* frame) {
  if (frame == nullptr) return m_fEstimate;
  const uint32_t timestamp = frame->timestamp;
  const uint32_t seq = frame->frameseq;
  const uint32_t subtype = frame->framesubtype;
  const bool isB = subtype == FRAME_SUBTYPE_B;

  if (m_nLastSeq != kUnset) {
    const bool consecutive = seq == m_nLastSeq + 1;
    if (!consecutive || (timestamp < m_nLastTimestamp && !isB) || m_Pending.size() >= kMaxPending) {
      ResetWindow(timestamp);
    }
    if (!isB && m_Pending.size() >= 3) Measure();
  }
  if (!Record(static_cast<int32_t>(timestamp), subtype)) return m_fEstimate;
  m_nLastSeq = seq;
  m_nLastTimestamp = timestamp;
  return m_fEstimate;
}

void CFrameRateEstimator::ResetWindow(uint32_t timestamp) {
  m_nFrameCount = 0;
  m_nWindowBase = timestamp;
  m_nAccumulated = 0;
  m_Pending.clear();
}

void CFrameRateEstimator::Measure() {
  for (const auto& entry : m_Pending) {
    const uint32_t t = static_cast<uint32_t>(entry.first);
    if (m_nWindowBase == kUnset) m_nWindowBase = t;
    ++m_nFrameCount;
    // Signed: after a reset the B frames that follow lie before the new base.
    const int32_t delta = static_cast<int32_t>(t - m_nWindowBase);
    m_nWindowBase = t;
    // Counted, but without a duration: the first frame of a window, or one
    // that lies before the base.
    if (delta <= 0) continue;
    if (m_nLastDelta != 0 && delta > kJumpFactor * m_nLastDelta) {
      m_nLastDelta = static_cast<uint32_t>(delta);
      continue;
    }
    m_nAccumulated += static_cast<uint32_t>(delta);
    m_nLastDelta = static_cast<uint32_t>(delta);
    if (m_nAccumulated >= kWindowMs) {
      Publish(static_cast<float>(m_nFrameCount) * 1000.0f / static_cast<float>(m_nAccumulated));
      m_nFrameCount = 0;
      m_nAccumulated = 0;
    }
  }
  m_Pending.clear();
}

void CFrameRateEstimator::Publish(float rate) {
  if (static_cast<uint32_t>(rate) == 0) {
    m_fEstimate = rate + 1;
    return;
  }
  if (m_nPrevWholeRate != 0) rate += rate * m_fPrevFraction / static_cast<float>(m_nPrevWholeRate);
  m_fEstimate = rate;
  m_nPrevWholeRate = static_cast<uint32_t>(rate);
  m_fPrevFraction = rate - std::floor(rate);
}

bool CFrameRateEstimator::Record(int32_t timestamp, uint32_t subtype) {
  auto at = std::lower_bound(m_Pending.begin(), m_Pending.end(), timestamp,
                             [](const std::pair<int32_t, uint32_t>& entry, int32_t key) { return entry.first < key; });
  if (at != m_Pending.end() && at->first == timestamp) {
    at->second = subtype;
    return true;
  }
  try {
    m_Pending.insert(at, {timestamp, subtype});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace Quenor::Zolmar
