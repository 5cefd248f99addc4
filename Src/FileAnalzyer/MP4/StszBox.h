// The sample sizes of a track: one constant size for every sample, or a
// table of sizes.
#pragma once

#include <cstdint>
#include <memory>

namespace Quenor::Zolmar {

class CStszBox {
 public:
  CStszBox() = default;
  ~CStszBox() = default;
  CStszBox(const CStszBox&) = delete;
  CStszBox& operator=(const CStszBox&) = delete;

  uint32_t Parse(const uint8_t* box, uint32_t available);
  // The box's count does not fit its bytes: the track cannot be walked.
  bool IsRefused() const { return m_bRefused; }
  // The next sample's size; -1 past the last sample or without sizes.
  int64_t GetCurItem();
  uint32_t GetSampleCount() const { return m_nSampleCount; }
  uint32_t GetMaxSampleSize() const { return m_nMaxSize; }
  // 0 when the sizes come from a table.
  uint32_t GetConstantSize() const { return m_nConstantSize; }

 private:
  std::unique_ptr<uint32_t[]> m_lsEntry;
  uint32_t m_nConstantSize = 0;
  // A count of a constant-size box is the file's word: the track checks it
  // against the bytes its samples may take.
  uint32_t m_nSampleCount = 0;
  uint32_t m_nIndex = 0;
  uint32_t m_nMaxSize = 0;
  bool m_bRefused = false;
};

}  // namespace Quenor::Zolmar
