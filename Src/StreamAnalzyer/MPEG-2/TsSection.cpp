#include "StreamAnalzyer/MPEG-2/TsSection.h"

#include <array>
#include <cstring>

namespace Quenor::Zolmar {
namespace {

constexpr uint32_t kHeader = 3;
// A section with the syntax of tables: five header bytes after the length,
// and the CRC_32.
constexpr uint32_t kMinSection = kHeader + 5 + 4;
constexpr uint8_t kStuffing = 0xFF;

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t CalcSectionCRC32(const uint8_t* data, uint32_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < length; ++i) crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ data[i]) & 0xFF];
  return crc;
}

void CTsSectionAssembler::Input(const uint8_t* payload, uint32_t length, bool unitStart, const SectionSink& sink) {
  if (payload == nullptr || length == 0) return;
  if (!unitStart) {
    if (m_bPending) Continue(payload, length, sink);
    return;
  }
  // The pointer field counts the bytes that still belong to the section
  // begun in an earlier packet.
  const uint32_t pointer = payload[0];
  if (1 + pointer > length) {
    Reset();
    return;
  }
  if (m_bPending) Continue(payload + 1, pointer, sink);
  Reset();
  StartSections(payload + 1 + pointer, length - 1 - pointer, sink);
}

// Sections back to back until the stuffing that fills the packet.
void CTsSectionAssembler::StartSections(const uint8_t* data, uint32_t length, const SectionSink& sink) {
  while (length > 0 && data[0] != kStuffing) {
    m_bPending = true;
    m_nHave = 0;
    m_nNeed = 0;
    const uint32_t used = Continue(data, length, sink);
    if (m_bPending) return;  // goes on in a later packet, or was damaged
    data += used;
    length -= used;
  }
}

// Takes bytes of the pending section; the bytes used. A section that is
// complete is checked and handed on; one that cannot be a section is
// dropped with the rest of the packet.
uint32_t CTsSectionAssembler::Continue(const uint8_t* data, uint32_t length, const SectionSink& sink) {
  uint32_t used = 0;
  while (used < length) {
    const uint32_t want = (m_nNeed != 0 ? m_nNeed : kHeader) - m_nHave;
    const uint32_t take = want < length - used ? want : length - used;
    std::memcpy(m_Section + m_nHave, data + used, take);
    m_nHave += take;
    used += take;
    if (m_nNeed == 0 && m_nHave == kHeader) {
      m_nNeed = kHeader + (((m_Section[1] & 0x0Fu) << 8) | m_Section[2]);
      if (m_nNeed > kMaxSection || m_nNeed < kMinSection) {
        Reset();
        return length;
      }
      continue;
    }
    if (m_nNeed != 0 && m_nHave == m_nNeed) {
      m_bPending = false;
      if (Checks()) sink(m_Section, m_nNeed);
      return used;
    }
  }
  return used;
}

bool CTsSectionAssembler::Checks() {
  if (m_nNeed == m_nChecked && std::memcmp(m_Section, m_Checked, m_nNeed) == 0) return true;
  if (CalcSectionCRC32(m_Section, m_nNeed) != 0) return false;
  std::memcpy(m_Checked, m_Section, m_nNeed);
  m_nChecked = m_nNeed;
  return true;
}

}  // namespace Quenor::Zolmar
