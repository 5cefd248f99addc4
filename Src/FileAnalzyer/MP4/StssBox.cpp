/*
 * Copies the stss table into host-order numbers and hands them out one at a time through a cursor
 * that only moves forward. Parse must run first and sets the cursor back to the start.
 */
#include "FileAnalzyer/MP4/StssBox.h"

#include "FileAnalzyer/MP4/MP4Box.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kSource = "Src\\FileAnalzyer\\MP4\\StssBox";
constexpr uint32_t kHeader = 16;

}  // namespace

uint32_t CStssBox::Parse(const uint8_t* box, uint32_t available) {
  const TableLog log{kSource, "Quenor::Zolmar::CStssBox::Parse", "stss box is error"};
  TableBox table{};
  if (!OpenTable(box, available, kHeader, 12, 4, log, &table)) {
    m_bRefused = true;
    m_nEntryCount = 0;
    return table.size;
  }
  m_nEntryCount = 0;
  m_nIndex = 0;
  // Without memory the count stays 0 and the returned step covers all the remaining bytes.
  if (!AllocTableEntries(m_lsEntry, table.count, log)) return available;
  for (uint32_t i = 0; i < table.count; ++i) m_lsEntry[i] = LoadBE32(table.entries + uint64_t{i} * 4);
  m_nEntryCount = table.count;
  return table.size;
}

uint32_t CStssBox::GetCurItem() {
  if (m_lsEntry == nullptr) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CStssBox::GetCurItem", "m_lsEntry is empty!\n");
    return 0;
  }
  // Sample numbers start at 1, so the 0 returned at the end cannot match a real sample.
  return m_nIndex < m_nEntryCount ? m_lsEntry[m_nIndex++] : 0;
}

}  // namespace Quenor::Zolmar
