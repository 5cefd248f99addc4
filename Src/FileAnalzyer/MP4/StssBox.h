// The sync samples (key frames) of a track, by sample number from 1.
#pragma once

#include <cstdint>
#include <memory>

namespace Quenor::Zolmar {

class CStssBox {
 public:
  CStssBox() = default;
  ~CStssBox() = default;
  CStssBox(const CStssBox&) = delete;
  CStssBox& operator=(const CStssBox&) = delete;

  uint32_t Parse(const uint8_t* box, uint32_t available);
  // The box's count does not fit its bytes: the track cannot be walked.
  bool IsRefused() const { return m_bRefused; }
  // The next sync sample number; 0 past the last or without a table.
  uint32_t GetCurItem();
  uint32_t GetEntryCount() const { return m_nEntryCount; }

 private:
  std::unique_ptr<uint32_t[]> m_lsEntry;
  uint32_t m_nEntryCount = 0;
  uint32_t m_nIndex = 0;
  bool m_bRefused = false;
};

}  // namespace Quenor::Zolmar
