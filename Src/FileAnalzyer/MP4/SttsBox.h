// The decode-time deltas of a track: runs of samples of one delta, handed
// out sample by sample, and the duration of any range of samples.
#pragma once

#include <cstdint>
#include <memory>

namespace Quenor::Zolmar {

class CSttsBox {
 public:
  CSttsBox() = default;
  ~CSttsBox() = default;
  CSttsBox(const CSttsBox&) = delete;
  CSttsBox& operator=(const CSttsBox&) = delete;

  uint32_t Parse(const uint8_t* box, uint32_t available);
  // The box's count does not fit its bytes: the track cannot be walked.
  bool IsRefused() const { return m_bRefused; }
  // The next sample's delta; -1 past the last run or without a table.
  int64_t GetCurItem();
  // Sum of the deltas of samples from to to - 1 (numbered from 1); -1 when
  // to is not above from or without a table, 0 without entries.
  int64_t GetDurationByIndex(uint32_t from, uint32_t to) const;
  // Totals in 64 bits: every count and delta may take all 32 bits.
  uint64_t GetTotalSampleCount() const { return m_nTotalSamples; }
  uint64_t GetTotalDuration() const { return m_nTotalDuration; }

 private:
  struct Entry {
    uint32_t count;
    uint32_t delta;
  };

  std::unique_ptr<Entry[]> m_lsEntry;
  uint32_t m_nEntryCount = 0;
  uint64_t m_nTotalSamples = 0;
  uint64_t m_nTotalDuration = 0;
  uint32_t m_nCurEntry = 0;
  uint32_t m_nTakenOfEntry = 0;
  uint64_t m_nTaken = 0;
  bool m_bRefused = false;
};

}  // namespace Quenor::Zolmar
