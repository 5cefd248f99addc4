/*
 * Expands the run-length table of an stts box into per-sample deltas. Parse copies the runs and
 * adds up totals, GetCurItem walks them with a cursor, and GetDurationByIndex sums any range
 * without touching that cursor, so the two can be mixed freely.
 */
#include "FileAnalzyer/MP4/SttsBox.h"

#include "FileAnalzyer/MP4/MP4Box.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kSource = "Src\\FileAnalzyer\\MP4\\sttsbox";
constexpr uint32_t kHeader = 16;
constexpr uint32_t kWidth = 8;

}  // namespace

uint32_t CSttsBox::Parse(const uint8_t* box, uint32_t available) {
  const TableLog log{kSource, "Quenor::Zolmar::CSttsBox::Parse", "Stts box is error"};
  TableBox table{};
  if (!OpenTable(box, available, kHeader, 12, kWidth, log, &table)) {
    m_bRefused = true;
    m_nEntryCount = 0;
    return table.size;
  }
  m_nEntryCount = 0;
  if (!AllocTableEntries(m_lsEntry, table.count, log)) return available;
  for (uint32_t i = 0; i < table.count; ++i) {
    const uint8_t* entry = table.entries + uint64_t{i} * kWidth;
    m_lsEntry[i] = Entry{LoadBE32(entry), LoadBE32(entry + 4)};
    m_nTotalSamples += m_lsEntry[i].count;
    // One factor is widened first, because a 32-bit product of count and delta could wrap.
    m_nTotalDuration += uint64_t{m_lsEntry[i].count} * m_lsEntry[i].delta;
  }
  m_nEntryCount = table.count;
  m_nCurEntry = 0;
  m_nTakenOfEntry = 0;
  m_nTaken = 0;
  return table.size;
}

int64_t CSttsBox::GetCurItem() {
  if (m_lsEntry == nullptr) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CSttsBox::GetCurItem", "m_lsEntry is empty!\n");
    return -1;
  }
  // A loop rather than a single step, so that runs with a count of 0 are passed over. Runs of (2,
  // 1000), (0, 5) and (1, 500) give 1000, 1000, 500.
  while (m_nCurEntry < m_nEntryCount && m_nTakenOfEntry >= m_lsEntry[m_nCurEntry].count) {
    ++m_nCurEntry;
    m_nTakenOfEntry = 0;
  }
  if (m_nCurEntry >= m_nEntryCount) {
    if (m_nTaken + 1 != m_nTotalSamples) {
      ZM_LOG(3, kSource, "Quenor::Zolmar::CSttsBox::GetCurItem", "stts sampleCount error!\n");
    }
    return -1;
  }
  ++m_nTakenOfEntry;
  ++m_nTaken;
  return m_lsEntry[m_nCurEntry].delta;
}

int64_t CSttsBox::GetDurationByIndex(uint32_t from, uint32_t to) const {
  if (m_lsEntry == nullptr) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CSttsBox::GetDurationByIndex", "m_lsEntry is empty!\n");
    return -1;
  }
  if (to <= from) return -1;
  uint64_t sum = 0;
  uint64_t total = 0;
  uint64_t first = from;
  for (uint32_t i = 0; i < m_nEntryCount; ++i) {
    total += m_lsEntry[i].count;
    if (total < first) continue;
    // With runs (3, 10) and (2, 20), the range 2 to 5 takes samples 2 and 3 from the first run for
    // 20, moves first to 4, and adds one delta of 20 here: 40 in total.
    if (total >= to) return static_cast<int64_t>(sum + (to - first) * m_lsEntry[i].delta);
    sum += (total - first + 1) * m_lsEntry[i].delta;
    first = total + 1;
  }
  // Reached when the range goes past the last run: only the samples that exist are counted.
  return static_cast<int64_t>(sum);
}

}  // namespace Quenor::Zolmar
