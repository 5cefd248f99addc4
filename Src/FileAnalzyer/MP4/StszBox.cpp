/*
 * Reads the sample sizes of an stsz box and hands them out in order. Parse either keeps one
 * constant size without allocating, or copies the table and finds its largest size on the way;
 * GetCurItem serves both forms from the same cursor and count.
 */
#include "FileAnalzyer/MP4/StszBox.h"

#include <algorithm>

#include "FileAnalzyer/MP4/MP4Box.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kSource = "Src\\FileAnalzyer\\MP4\\StszBox";
constexpr uint32_t kHeader = 20;

}  // namespace

uint32_t CStszBox::Parse(const uint8_t* box, uint32_t available) {
  if (box == nullptr || available < kHeader) return available;
  const uint32_t constant = LoadBE32(box + 12);
  // A nonzero size applies to every sample and no table follows, so the count here is not checked
  // against the box.
  if (constant != 0) {
    m_lsEntry.reset();
    m_nConstantSize = constant;
    m_nMaxSize = constant;
    m_nSampleCount = LoadBE32(box + 16);
    m_nIndex = 0;
    return std::min(LoadBE32(box), available);
  }
  const TableLog log{kSource, "Quenor::Zolmar::CStszBox::Parse", "stsz box is error"};
  TableBox table{};
  if (!OpenTable(box, available, kHeader, 16, 4, log, &table)) {
    m_bRefused = true;
    m_nSampleCount = 0;
    return table.size;
  }
  m_nSampleCount = 0;
  m_nConstantSize = 0;
  m_nIndex = 0;
  if (!AllocTableEntries(m_lsEntry, table.count, log)) return available;
  m_nMaxSize = 0;
  for (uint32_t i = 0; i < table.count; ++i) {
    m_lsEntry[i] = LoadBE32(table.entries + uint64_t{i} * 4);
    m_nMaxSize = std::max(m_nMaxSize, m_lsEntry[i]);
  }
  // Set only once the table is filled, so a failed allocation leaves no samples to hand out.
  m_nSampleCount = table.count;
  return table.size;
}

// The 64-bit result keeps -1 apart from a size of 0xFFFFFFFF.
int64_t CStszBox::GetCurItem() {
  if (m_nIndex >= m_nSampleCount) return -1;
  if (m_nConstantSize != 0) {
    ++m_nIndex;
    return m_nConstantSize;
  }
  if (m_lsEntry == nullptr) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CStszBox::GetCurItem", "m_lsEntry is empty!\n");
    return -1;
  }
  return m_lsEntry[m_nIndex++];
}

}  // namespace Quenor::Zolmar
