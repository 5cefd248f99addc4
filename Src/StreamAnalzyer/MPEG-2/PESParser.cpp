/*
 * Takes PES packets apart by byte offset: length from bytes 4 and 5, flags from byte 7, optional
 * header size from byte 8, payload after that. No state is kept between calls, so a caller steps
 * through a buffer using the returned byte count. GetPayloadWithParse does most of the work and
 * falls back on FindNextStartCode when a packet claims more bytes than are there. GetPTS and
 * ParsePESHeader both read the time stamp but differ in width and in how they treat marker bits.
 */
#include "StreamAnalzyer/MPEG-2/PESParser.h"

#include <algorithm>
#include <cstring>

#include "ErrorCode.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

namespace {

constexpr const char* kSource = "Src\\StreamAnalzyer\\MPEG-2\\PESParser";
constexpr uint32_t kFixedHeader = 9;
constexpr uint32_t kLimitedSearch = 200;

uint32_t PacketLength(const uint8_t* pes) { return (static_cast<uint32_t>(pes[4]) << 8) | pes[5]; }
// 2 means a PTS alone, 3 a PTS followed by a DTS; byte 7 must be present.
uint32_t PtsDtsFlags(const uint8_t* pes) { return pes[7] >> 6; }

// The last header byte carries the private marker only when the header
// holds at least one byte beyond its time stamps.
bool HasMarkerByte(uint32_t flags, uint32_t headerDataLen) {
  switch (flags) {
    case 0:
      return headerDataLen > 0;
    case 2:
      return headerDataLen > 5;
    case 3:
      return headerDataLen > 10;
    default:
      return false;
  }
}

}  // namespace

// A length field of 500 gives 506 when that many bytes are there, else 4. Real totals start at 6,
// so 4 cannot be mistaken for one.
int32_t CPESParser::GetPESLength(const uint8_t* pes, int32_t len) {
  if (pes == nullptr || len < 6) return PES_ERR_MALFORMED;
  const int32_t total = static_cast<int32_t>(PacketLength(pes)) + 6;
  return len < total ? 4 : total;
}

bool CPESParser::GetPTS(const uint8_t* pes, uint32_t len, uint64_t* pts) {
  if (pes == nullptr || len < kFixedHeader) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CPESParser::GetPTS", "PES header must more than %d bytes, actual:%d.\n",
           static_cast<int>(kFixedHeader), static_cast<int>(len));
    return false;
  }
  const uint32_t flags = PtsDtsFlags(pes);
  if (flags != 2 && flags != 3) return false;
  const uint32_t headerDataLen = pes[8];
  // The whole optional header must be present, not just the five bytes of the stamp.
  if (kFixedHeader + headerDataLen > len || headerDataLen < 5) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CPESParser::GetPTS",
           "PES header is not enough to get PTS, need:%d, actual:%d,headerLen:%d, PTS-DTS.\n",
           static_cast<int>(kFixedHeader + headerDataLen), static_cast<int>(len), static_cast<int>(headerDataLen));
    return false;
  }
  // The 33 bits lie in pieces of 3, 8, 7, 8 and 7 with marker bits between them. Bytes 21 00 05 BF
  // 21 give 65536 + 24448 + 16 = 90000, one second. The casts to 64 bits keep bit 32.
  if (pts != nullptr) {
    *pts = (static_cast<uint64_t>(pes[9] & 0x0E) << 29) | (static_cast<uint64_t>(pes[10]) << 22) |
           (static_cast<uint64_t>(pes[11] & 0xFE) << 14) | (static_cast<uint64_t>(pes[12]) << 7) |
           (static_cast<uint64_t>(pes[13]) >> 1);
  }
  return true;
}

uint32_t CPESParser::FindNextStartCode(const uint8_t* buf, uint32_t len, uint32_t from) {
  if (buf == nullptr || from >= len) return len;
  // Starting with all ones keeps a match from completing before four bytes are read, so q - 3
  // never falls before from.
  uint32_t code = 0xFFFFFFFF;
  for (uint32_t q = from; q < len; ++q) {
    code = (code << 8) | buf[q];
    if (IsPSStartCode(static_cast<int32_t>(code))) return q - 3;
  }
  return len;
}

int32_t CPESParser::GetPayloadWithParse(const uint8_t* pes, uint32_t len, PESPayload* out, uint32_t* headerLen,
                                        bool limited) {
  static constexpr const char* kFn = "Quenor::Zolmar::CPESParser::GetPayloadWithParse";
  if (pes == nullptr || len < kFixedHeader || out == nullptr) {
    ZM_LOG(3, kSource, kFn, "PES header must more than %d bytes, actual:%d.\n", static_cast<int>(kFixedHeader),
           static_cast<int>(len));
    return PES_ERR_MALFORMED;
  }
  const uint32_t headerDataLen = pes[8];
  // Equality fails too: at least one byte must follow the header.
  if (len <= kFixedHeader + headerDataLen) {
    out->truncated = 1;
    ZM_LOG(3, kSource, kFn, "Get PayLoad from PES fail, pes_len: %d, pes_header_data_len: %d.\n",
           static_cast<int>(len), static_cast<int>(headerDataLen));
    return PES_ERR_MALFORMED;
  }
  uint64_t end = static_cast<uint64_t>(PacketLength(pes)) + 6;
  if (end > len) {
    out->truncated = 1;
    ZM_LOG(3, kSource, kFn, "PES_packet_length(%d) is above than THE input buffer len(%d).\n",
           static_cast<int>(end - 6), static_cast<int>(len));
    // The search starts at 6 to pass over the packet's own start code and length. When limited, a
    // miss in the first 200 bytes gives the packet the whole buffer: with len 5000 and a claim of
    // 6000, end becomes 5000.
    end = limited ? FindNextStartCode(pes, std::min(kLimitedSearch, len), 6) : FindNextStartCode(pes, len, 6);
    if (limited && end == std::min(kLimitedSearch, len)) end = len;
  }
  out->priority = (pes[6] >> 3) & 1;
  if (HasMarkerByte(PtsDtsFlags(pes), headerDataLen)) out->privateMarker = 0x80 | (pes[8 + headerDataLen] & 3);
  const uint32_t header = kFixedHeader + headerDataLen;
  if (headerLen != nullptr) *headerLen = header;
  out->data = pes + header;
  // With a length field of 100 and a 14-byte header, end is 106 and the payload 92 bytes. A start
  // code found inside the header puts end before the payload and takes the other path.
  if (header <= end) {
    out->length = static_cast<uint32_t>(end - header);
    return static_cast<int32_t>(end);
  }
  // Unbounded packets (PES_packet_length 0) end here too: all that is
  // there belongs to them.
  out->truncated = 1;
  ZM_LOG(3, kSource, kFn, "Get PayLoad from PES fail, pes_len: %d, pes_header_data_len: %d.\n",
         static_cast<int>(len), static_cast<int>(headerDataLen));
  out->length = len - header;
  return static_cast<int32_t>(len);
}

uint32_t CPESParser::ParsePESHeader(const uint8_t* pes, uint32_t len, PESHeaderInfo* out) {
  if (pes == nullptr || out == nullptr) return ZM_ERR_NO_DATA;
  if (len < 12 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1) return ZM_ERR_NULL_PARAMETER;
  *out = PESHeaderInfo{};
  // Memory order: on a little-endian machine 00 00 01 E0 becomes 0xE0010000, which the stream-id
  // tests do not accept.
  std::memcpy(&out->startCode, pes, sizeof out->startCode);
  const uint32_t packetLength = PacketLength(pes);
  out->headerLength = kFixedHeader + pes[8];
  if (packetLength != 0) {
    out->totalLength = packetLength + 6;
    out->payloadLength = out->totalLength > out->headerLength ? out->totalLength - out->headerLength : 0;
  }
  // The time stamp is read only when its five bytes are there (a 12-byte
  // header would otherwise be read past its end).
  const uint32_t flags = PtsDtsFlags(pes);
  if ((flags == 2 || flags == 3) && pes[8] >= 5 && len >= 14) {
    // Each piece counts only if its own marker bit is set; otherwise its bits stay 0. Bit 32 of
    // the stamp is lost in 32 bits.
    uint32_t pts = 0;
    if (pes[9] & 1) pts |= (static_cast<uint32_t>(pes[9] & 0x0E) << 29) | (static_cast<uint32_t>(pes[10]) << 22);
    if (pes[11] & 1) pts |= (static_cast<uint32_t>(pes[11] & 0xFE) << 14) | (static_cast<uint32_t>(pes[12]) << 7);
    if (pes[13] & 1) pts |= static_cast<uint32_t>(pes[13]) >> 1;
    out->pts = pts;
  }
  return 0;
}

}  // namespace Quenor::Zolmar
