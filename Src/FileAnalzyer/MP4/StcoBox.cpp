/*
 * Loads a track's chunk offsets into a 64-bit array and hands them out in order through a cursor.
 * Parse must come first and puts the cursor back to the start; each GetCurItem call then uses up
 * one entry.
 */
#include "FileAnalzyer/MP4/StcoBox.h"

#include "FileAnalzyer/MP4/MP4Box.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kSource = "Src\\FileAnalzyer\\MP4\\StcoBox";
constexpr uint32_t kHeader = 16;

}  // namespace

uint32_t CStcoBox::Parse(const uint8_t* box, uint32_t available) {
  if (box == nullptr || available < kHeader) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CStcoBox::Parse", "Stco has no enough data. %d\n",
           static_cast<int>(available));
    return available;
  }
  // Any tag other than co64 is read as 4-byte entries.
  m_nWidth = LoadBE32(box + 4) == MakeFourCC("co64") ? 8 : 4;
  const TableLog log{kSource, "Quenor::Zolmar::CStcoBox::Parse", "stco box error"};
  TableBox table{};
  if (!OpenTable(box, available, kHeader, 12, m_nWidth, log, &table)) {
    m_bRefused = true;
    m_nEntryCount = 0;
    return table.size;
  }
  m_nEntryCount = 0;
  m_nIndex = 0;
  // The count is still 0 here, so a failed allocation leaves an empty table and not a refused one.
  if (!AllocTableEntries(m_lsEntry, table.count, log)) return available;
  for (uint32_t i = 0; i < table.count; ++i) {
    const uint8_t* entry = table.entries + uint64_t{i} * m_nWidth;
    m_lsEntry[i] = m_nWidth == 8 ? LoadBE64(entry) : LoadBE32(entry);
  }
  m_nEntryCount = table.count;
  return table.size;
}

int64_t CStcoBox::GetCurItem() {
  if (m_lsEntry == nullptr) {
    ZM_LOG(6, kSource, "Quenor::Zolmar::CStcoBox::GetCurItem", "m_lsEntry is empty!\n");
    return -1;
  }
  if (m_nIndex >= m_nEntryCount) {
    ZM_LOG(6, kSource, "Quenor::Zolmar::CStcoBox::GetCurItem", "Stco end nIndex = %d, EntryCount = %d\n",
           static_cast<int>(m_nIndex), static_cast<int>(m_nEntryCount));
    return -1;
  }
  // Offsets beyond what a signed position holds are no offset in any file.
  const uint64_t offset = m_lsEntry[m_nIndex++];
  // The cursor has already moved on, so an unusable offset costs one chunk and the next call gives
  // the following entry.
  return offset > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(offset);
}

}  // namespace Quenor::Zolmar
