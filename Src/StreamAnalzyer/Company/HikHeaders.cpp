/*
 * Decides whether bytes are a plausible group or packet header of the Hik private format and works
 * out a video group's picture size. That size then bounds the payloads of the group's video
 * packets, so the group check has to come first. Nothing is kept between calls.
 */
#include "StreamAnalzyer/Company/HikHeaders.h"

#include "BoundedReader.h"

namespace Quenor::Zolmar::HikPrivate {

namespace {

constexpr uint16_t kPal = 4097;
constexpr uint16_t kNtsc = 4098;

struct CodedSize {
  int32_t width;
  int32_t palHeight;   // 0: not defined for PAL
  int32_t ntscHeight;
};

// Resolution codes 4097 to 4104.
constexpr CodedSize kCodedSizes[] = {
    {352, 288, 240}, {176, 144, 128}, {704, 576, 480}, {704, 288, 240},
    {96, 80, 64},    {320, 0, 240},   {160, 0, 128},   {528, 384, 320},
};

bool IsPacketType(uint32_t type) {
  return (type >= 4097 && type <= 4101) || type == 8193 || type == 8194 || (type >= 12289 && type <= 12291);
}

}  // namespace

bool IsValidGroupHeader(const uint8_t* group, const uint8_t* mediaHeader, int32_t* width, int32_t* height) {
  if (group == nullptr || LoadLE32(group) != 1) return false;
  uint32_t kind = LoadLE32(group + 12);
  // Counts are stored with 4096 added. One below 4096 wraps to a huge unsigned value and fails the
  // limits below, while 4099 gives 3 and passes.
  uint64_t packets = static_cast<uint64_t>(LoadLE32(group + 16)) - 4096;
  if (kind == 4096) {
    if (packets > 3) return false;
  } else if (kind == 4097) {
    if (packets > 6) return false;
  } else {
    return false;
  }
  uint32_t frameKind = LoadLE32(group + 24);
  if (!((frameKind >= 4097 && frameKind <= 4103) || (frameKind >= 8193 && frameKind <= 12289))) return false;
  // Groups of kind 4097 leave width and height as the caller set them.
  if (kind != 4096) return true;

  uint32_t code = LoadLE32(group + 20) & 0xFFFF;
  if (mediaHeader != nullptr && LoadLE32(mediaHeader + 8) == 0x20020302u) code = LoadLE32(mediaHeader + 28) & 0xFFFF;
  // Outside the table the group's two 16-bit halves are the size itself, such as 704 and 576.
  if (code < 4097 || code > 4104) {
    if (width != nullptr) *width = LoadLE16(group + 20);
    if (height != nullptr) *height = LoadLE16(group + 22);
    return true;
  }
  // Streams that begin with only an "IMKH" header carry no video standard;
  // their coded sizes are read as PAL, the standard such devices write.
  uint16_t standard = mediaHeader != nullptr ? LoadLE16(mediaHeader + 18) : kPal;
  // Code 4099 picks entry 2: 704 wide, 576 high for PAL and 480 for NTSC.
  const CodedSize& size = kCodedSizes[code - 4097];
  int32_t h = standard == kPal ? size.palHeight : standard == kNtsc ? size.ntscHeight : 0;
  if (h == 0) return false;
  if (width != nullptr) *width = size.width;
  if (height != nullptr) *height = h;
  return true;
}

bool IsValidPacketHeader(const uint8_t* packet, int32_t width, int32_t height) {
  if (packet == nullptr) return false;
  uint32_t type = LoadLE32(packet);
  if (!IsPacketType(type)) return false;
  uint64_t payload = LoadLE32(packet + 16);
  if (type >= 4099 && type <= 4101) {
    // At 352x288 a video payload may hold 152064 bytes. The product is taken in 64 bits because
    // 16-bit sides can overflow 32.
    int64_t limit = static_cast<int64_t>(width) * height * 3 / 2;
    return limit >= 0 && payload <= static_cast<uint64_t>(limit);
  }
  if (type == 4097 || type == 4098) return payload <= 1024;
  return payload <= 5120;
}

}  // namespace Quenor::Zolmar::HikPrivate
