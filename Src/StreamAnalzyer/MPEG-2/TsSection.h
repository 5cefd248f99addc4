// The program association and program map sections of a transport stream,
// gathered from the packets of their PID: a section may begin in one packet
// and end in a later one (a PMT of many streams does), and one packet may
// end a section and begin the next. Only whole sections whose CRC_32 holds
// are handed on, so a damaged one changes nothing.
#pragma once

#include <cstdint>
#include <functional>

namespace Quenor::Zolmar {

// The CRC_32 of MPEG-2 sections (polynomial 0x04C11DB7, not reflected,
// starting from all ones). Over a whole section, its own CRC_32 included,
// it is 0.
uint32_t CalcSectionCRC32(const uint8_t* data, uint32_t length);

// The payload of a transport packet of 188 bytes: none for
// adaptation_field_control 0 or 2, nor when the adaptation field fills the
// packet.
inline void TsPacketPayload(const uint8_t* packet, const uint8_t** payload, uint32_t* length) {
  constexpr uint32_t kPacketSize = 188;
  *payload = nullptr;
  *length = 0;
  const uint32_t control = (packet[3] >> 4) & 3;
  if (control == 1) {
    *payload = packet + 4;
    *length = kPacketSize - 4;
  } else if (control == 3 && packet[4] + 1u < kPacketSize - 4) {
    *payload = packet + 5 + packet[4];
    *length = kPacketSize - 5 - packet[4];
  }
}

class CTsSectionAssembler {
 public:
  // Three header bytes and a section_length of at most 1021.
  static constexpr uint32_t kMaxSection = 1024;
  using SectionSink = std::function<void(const uint8_t* section, uint32_t length)>;

  // Takes the payload of the PID's next packet; every section completed by
  // it goes to sink.
  void Input(const uint8_t* payload, uint32_t length, bool unitStart, const SectionSink& sink);
  // Forgets a section begun.
  void Reset() { m_bPending = false; }

 private:
  uint32_t Continue(const uint8_t* data, uint32_t length, const SectionSink& sink);
  void StartSections(const uint8_t* data, uint32_t length, const SectionSink& sink);

  // Whether the whole section has a CRC_32 that holds.
  bool Checks();

  uint8_t m_Section[kMaxSection] = {};
  // The last section whose CRC_32 held: the tables repeat every few
  // packets, and a repeat, byte for byte, holds without being worked out.
  uint8_t m_Checked[kMaxSection] = {};
  uint32_t m_nChecked = 0;
  uint32_t m_nHave = 0;
  uint32_t m_nNeed = 0;  // the whole section, once its header is in
  bool m_bPending = false;
};

}  // namespace Quenor::Zolmar
