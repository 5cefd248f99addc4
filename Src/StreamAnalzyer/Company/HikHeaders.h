// Header checks of the Hik private format: a 48-byte group header followed by
// 20-byte packet headers. The stream-type judge uses them to recognise the
// format; the format's own parser uses them to walk it.
#pragma once

#include <cstdint>

namespace Quenor::Zolmar::HikPrivate {

constexpr uint32_t kGroupHeaderSize = 48;
constexpr uint32_t kPacketHeaderSize = 20;
constexpr uint32_t kMediaHeaderSize = 40;

// Checks 48 bytes of group header. For a video group the picture size is
// written to width and height; resolution codes are read with the video
// standard of the "HKH4"/"HSM4" media header (40 bytes; null while none was
// seen: then PAL).
bool IsValidGroupHeader(const uint8_t* group, const uint8_t* mediaHeader, int32_t* width, int32_t* height);

// Checks 20 bytes of packet header against the picture size of its group.
bool IsValidPacketHeader(const uint8_t* packet, int32_t width, int32_t height);

}  // namespace Quenor::Zolmar::HikPrivate
