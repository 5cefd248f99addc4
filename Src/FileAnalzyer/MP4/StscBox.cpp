/*
 * Turns the sample-to-chunk table into runs of chunks and walks them. Each GetCurItem call enters
 * the next chunk and returns its sample count; GetSampleInChunk then counts through the samples of
 * that chunk, so it relies on GetCurItem having been called.
 */
#include "FileAnalzyer/MP4/StscBox.h"

#include <algorithm>

#include "FileAnalzyer/MP4/MP4Box.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kSource = "Src\\FileAnalzyer\\MP4\\StscBox";
constexpr uint32_t kHeader = 16;
constexpr uint32_t kWidth = 12;
constexpr uint32_t kEndlessRun = 0xFFFFFFFFu;

}  // namespace

uint32_t CStscBox::Parse(const uint8_t* box, uint32_t available) {
  const TableLog log{kSource, "Quenor::Zolmar::CStscBox::Parse", "Stsc Box is Error"};
  TableBox table{};
  if (!OpenTable(box, available, kHeader, 12, kWidth, log, &table)) {
    m_bRefused = true;
    m_nEntryCount = 0;
    return table.size;
  }
  // An empty table is not a refusal.
  if (table.count == 0) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CStscBox::Parse", "Stsc Box Sample Count Error\xA3\xA1\n");
    return table.size;
  }
  m_nEntryCount = 0;
  if (!AllocTableEntries(m_lsEntry, table.count, log)) return available;
  for (uint32_t i = 0; i < table.count; ++i) {
    const uint8_t* entry = table.entries + uint64_t{i} * kWidth;
    m_lsEntry[i] = Entry{LoadBE32(entry), LoadBE32(entry + 4), LoadBE32(entry + 8)};
  }
  // First chunks become run lengths; runs that do not go forward hold no
  // chunk.
  for (uint32_t i = 0; i + 1 < table.count; ++i) {
    // First chunks 1, 4 and 10 give runs of 3 and 6. Going forward matters: entry i + 1 must still
    // hold its first chunk when entry i is worked out.
    const uint32_t first = m_lsEntry[i].chunks;
    const uint32_t next = m_lsEntry[i + 1].chunks;
    m_lsEntry[i].chunks = next > first ? next - first : 0;
  }
  // No later entry ends the last run, so it lasts for as long as chunks are asked for.
  m_lsEntry[table.count - 1].chunks = kEndlessRun;
  m_nEntryCount = table.count;
  m_nCurEntry = 0;
  m_nChunksOfEntry = 0;
  m_nChunksTaken = 0;
  m_nSampleInChunk = 0;
  m_nSamplesOfChunk = 0;
  return table.size;
}

int32_t CStscBox::GetCurItem() {
  if (m_lsEntry == nullptr) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CStscBox::GetCurItem", "m_lsEntry is empty!\n");
    return -1;
  }
  while (m_nCurEntry + 1 < m_nEntryCount && m_lsEntry[m_nCurEntry].chunks == 0) ++m_nCurEntry;
  const Entry& entry = m_lsEntry[m_nCurEntry];
  m_nSamplesOfChunk = entry.samplesPerChunk;
  m_nSampleInChunk = 0;
  ++m_nChunksTaken;
  // In a run of 3, the third call moves to the next entry for the call after it; the last entry is
  // never left.
  if (++m_nChunksOfEntry >= entry.chunks && m_nCurEntry + 1 < m_nEntryCount) {
    ++m_nCurEntry;
    m_nChunksOfEntry = 0;
  }
  return static_cast<int32_t>(std::min<uint32_t>(m_nSamplesOfChunk, INT32_MAX));
}

// Returns the position before the step and wraps at the chunk's end: 3 samples give 0, 1, 2, then
// 0.
uint32_t CStscBox::GetSampleInChunk() {
  const uint32_t position = m_nSampleInChunk;
  if (++m_nSampleInChunk >= m_nSamplesOfChunk) m_nSampleInChunk = 0;
  return position;
}

}  // namespace Quenor::Zolmar
