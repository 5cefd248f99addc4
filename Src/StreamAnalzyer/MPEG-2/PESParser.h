// Readers of MPEG-2 PES packets shared by the program-stream and
// transport-stream parsers: stream-id classes, packet length, time stamp,
// header summary and payload (with the private marker of the maker's and
// Hik's program streams). Stateless: every reader takes a pointer to the
// packet's 00 00 01 start code and the number of bytes there, and reads
// nothing beyond them.
#pragma once

#include <cstdint>

namespace Quenor::Zolmar {

// What the PES readers and the program-stream packet readers return for a
// packet they cannot read (too short, malformed, or no memory to hold it);
// the scan passes over it.
constexpr int32_t PES_ERR_MALFORMED = 4;

// Filled by GetPayloadWithParse; the caller zeroes it first.
struct PESPayload {
  const uint8_t* data;
  uint32_t length;
  // 0 when absent, else 0x80 | (last header byte & 3): bit 1 the packet
  // continues a picture begun earlier, bit 0 more packets of it follow.
  uint8_t privateMarker;
  uint8_t priority;   // PES_priority
  uint8_t skipProbe;  // never set here; read by the packet frame combiner
  uint8_t truncated;  // the payload could not be taken as the header says
};

// Filled by ParsePESHeader.
struct PESHeaderInfo {
  uint32_t startCode;      // the first four bytes as they lie in memory
  uint32_t totalLength;    // PES_packet_length + 6, 0 for an unbounded packet
  uint32_t payloadLength;  // totalLength - headerLength, never below 0
  uint32_t headerLength;   // 9 + PES_header_data_length
  uint32_t pts;            // low 32 bits, 0 without a time stamp
};

class CPESParser {
 public:
  CPESParser() = delete;

  // code is the big-endian value of a 4-byte start code.
  static bool IsAudioStreamId(int32_t code) { return code >= 0x1C0 && code < 0x1E0; }
  static bool IsVideoStreamId(int32_t code) { return code >= 0x1E0 && code < 0x1F0; }
  // Program stream map or any PES stream id.
  static bool IsPSStartCode(int32_t code) { return code >= 0x1BC && code < 0x200; }
  static bool IsPrivateStream1(int32_t code) { return code == 0x1BD; }

  // PES_packet_length + 6; 4 when the packet or its length is not all there.
  static int32_t GetPESLength(const uint8_t* pes, int32_t len);
  // The 33-bit PTS; false without one or when the header is short.
  static bool GetPTS(const uint8_t* pes, uint32_t len, uint64_t* pts);
  // Position of the next code IsPSStartCode accepts, at from or later, or len.
  static uint32_t FindNextStartCode(const uint8_t* buf, uint32_t len, uint32_t from);
  // The payload; returns the bytes the packet occupies (callers advance by
  // it), or 4 when not even the header is there. A packet that claims more
  // than len bytes ends at the next start code (within 200 bytes when
  // limited).
  static int32_t GetPayloadWithParse(const uint8_t* pes, uint32_t len, PESPayload* out, uint32_t* headerLen,
                                     bool limited);
  // 0, 6 when len < 12 or the start code prefix is missing, 16 for null.
  static uint32_t ParsePESHeader(const uint8_t* pes, uint32_t len, PESHeaderInfo* out);
};

}  // namespace Quenor::Zolmar
