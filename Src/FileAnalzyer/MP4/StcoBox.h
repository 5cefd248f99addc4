// The chunk offsets of a track (stco, or co64 with 64-bit entries), widened
// to 64 bits once at parse time and handed out chunk by chunk.
#pragma once

#include <cstdint>
#include <memory>

namespace Quenor::Zolmar {

class CStcoBox {
 public:
  CStcoBox() = default;
  ~CStcoBox() = default;
  CStcoBox(const CStcoBox&) = delete;
  CStcoBox& operator=(const CStcoBox&) = delete;

  // box: the box's first byte; available: the bytes from there to the end
  // of the enclosing stbl. Returns how far the caller moves on.
  uint32_t Parse(const uint8_t* box, uint32_t available);
  // The box's count does not fit its bytes: the track cannot be walked.
  bool IsRefused() const { return m_bRefused; }
  // The next chunk's file offset; -1 past the last or without a table.
  int64_t GetCurItem();
  uint32_t GetEntryCount() const { return m_nEntryCount; }

 private:
  uint32_t m_nWidth = 4;
  std::unique_ptr<uint64_t[]> m_lsEntry;
  uint32_t m_nEntryCount = 0;
  uint32_t m_nIndex = 0;
  bool m_bRefused = false;
};

}  // namespace Quenor::Zolmar
