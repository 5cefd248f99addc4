/*
 * Finds boxes by their type, opens sample tables with their counts checked, maps container codes
 * to encode types and turns length-prefixed NAL units into start-code units. The functions keep no
 * state and work on bytes the caller owns; LengthPrefixToStartCode is the one that writes to them.
 * Sizes and counts come from the file, so they are compared with the bytes at hand before they
 * steer a read.
 */
#include "FileAnalzyer/MP4/MP4Box.h"

#include <cstring>

#include "FrameInfo.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

struct CodeRow {
  uint32_t encodeType;
  uint32_t code;
};

// A linear search in which the first matching row wins. 0 means not listed, so no row may use 0 as
// its encode type.
uint32_t LookUp(const CodeRow* rows, uint32_t count, uint32_t code) {
  for (uint32_t i = 0; i < count; ++i) {
    if (rows[i].code == code) return rows[i].encodeType;
  }
  return 0;
}

// Takes the row count from the array type, so a table can grow without a count to keep in step.
template <uint32_t N>
uint32_t LookUp(const CodeRow (&rows)[N], uint32_t code) {
  return LookUp(rows, N, code);
}

constexpr CodeRow kVideoFourCCs[] = {
    {3, MakeFourCC("jpeg")},  {3, MakeFourCC("mjpa")},  {3, MakeFourCC("dmb1")},  {3, MakeFourCC("mjpb")},
    {1, MakeFourCC("mp4v")},  {1, MakeFourCC("DIVX")},  {1, MakeFourCC("XVID")},  {1, MakeFourCC("3IV2")},
    {35, MakeFourCC("h263")}, {35, MakeFourCC("s263")}, {35, MakeFourCC("H263")}, {12, MakeFourCC("hev1")},
    {12, MakeFourCC("hvc1")}, {4, MakeFourCC("avc1")},  {4, MakeFourCC("ai5p")},  {4, MakeFourCC("ai5q")},
    {4, MakeFourCC("ai52")},  {4, MakeFourCC("ai53")},  {4, MakeFourCC("ai55")},  {4, MakeFourCC("ai56")},
    {4, MakeFourCC("ai1p")},  {4, MakeFourCC("ai1q")},  {4, MakeFourCC("ai12")},  {4, MakeFourCC("ai13")},
    {4, MakeFourCC("ai15")},  {4, MakeFourCC("ai16")},  {4, MakeFourCC("AVin")},  {4, MakeFourCC("aivx")},
    {4, MakeFourCC("rv64")},  {9, MakeFourCC("m2v1")},  {9, MakeFourCC("hdv1")},  {9, MakeFourCC("hdv2")},
    {9, MakeFourCC("hdv3")},  {9, MakeFourCC("hdv4")},  {9, MakeFourCC("hdv5")},  {9, MakeFourCC("hdv6")},
    {9, MakeFourCC("hdv7")},  {9, MakeFourCC("hdv8")},  {9, MakeFourCC("hdv9")},  {9, MakeFourCC("hdva")},
    {9, MakeFourCC("mx5n")},  {9, MakeFourCC("mx5p")},  {9, MakeFourCC("mx4n")},  {9, MakeFourCC("mx4p")},
    {9, MakeFourCC("mx3n")},  {9, MakeFourCC("mx3p")},  {9, MakeFourCC("xd51")},  {9, MakeFourCC("xd54")},
    {9, MakeFourCC("xd55")},  {9, MakeFourCC("xd59")},  {9, MakeFourCC("xd5a")},  {9, MakeFourCC("xd5b")},
    {9, MakeFourCC("xd5c")},  {9, MakeFourCC("xd5d")},  {9, MakeFourCC("xd5e")},  {9, MakeFourCC("xd5f")},
    {9, MakeFourCC("xdv1")},  {9, MakeFourCC("xdv2")},  {9, MakeFourCC("xdv3")},  {9, MakeFourCC("xdv4")},
    {9, MakeFourCC("xdv5")},  {9, MakeFourCC("xdv6")},  {9, MakeFourCC("xdv7")},  {9, MakeFourCC("xdv8")},
    {9, MakeFourCC("xdv9")},  {9, MakeFourCC("xdva")},  {9, MakeFourCC("xdvb")},  {9, MakeFourCC("xdvc")},
    {9, MakeFourCC("xdvd")},  {9, MakeFourCC("xdve")},  {9, MakeFourCC("xdvf")},  {9, MakeFourCC("xdhd")},
    {9, MakeFourCC("xdh2")},  {9, MakeFourCC("AVmp")},  {9, MakeFourCC("mp2v")},  {6, MakeFourCC("mjp2")},
    {39, MakeFourCC("3IVD")},
};

// Encode types are not unique across tables: 9 stands here for ima4 and in the video table for
// m2v1. A result therefore has to be kept together with the kind of stream it came from.
constexpr CodeRow kAudioFourCCs[] = {
    {26, MakeFourCC("mp4a")}, {49, MakeFourCC("ac-3")}, {49, MakeFourCC("sac3")}, {9, MakeFourCC("ima4")},
    {15, MakeFourCC("samr")}, {15, MakeFourCC("sawb")}, {31, MakeFourCC(".mp2")}, {33, MakeFourCC(".mp3")},
    {14, MakeFourCC("alaw")}, {16, MakeFourCC("sowt")},
};

constexpr CodeRow kWaveFormatTags[] = {
    {9, 0x0011},  {26, 0x706D}, {26, 0x4143}, {31, 0x0050}, {33, 0x0055},
    {9, 0x0069},  {26, 0x00FF}, {26, 0x1600}, {49, 0x2000}, {26, 0xA106},
};

constexpr CodeRow kAudioObjectTypes[] = {
    {26, 0x66}, {26, 0x67}, {26, 0x68}, {31, 0x69}, {ENCODE_TYPE_MPEG1_AUDIO_UNSETTLED, 0x6B},
};

constexpr CodeRow kVideoObjectTypes[] = {
    {1, 0x20}, {4, 0x21}, {9, 0x60}, {9, 0x61}, {9, 0x62}, {9, 0x63}, {9, 0x64}, {9, 0x65}, {3, 0x6C}, {3, 0x6E},
};

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr uint8_t kH264NalSps = 7;

}  // namespace

int32_t FindBox(uint32_t type, const uint8_t* buf, int32_t len) {
  if (buf == nullptr || len < 4) return -1;
  const auto first = static_cast<uint8_t>(type >> 24);
  // The last offset at which 4 bytes still fit. Limiting memchr to it keeps LoadBE32 from reading
  // past len.
  const int32_t last = len - 4;
  for (int32_t i = 0; i <= last;) {
    const void* hit = std::memchr(buf + i, first, static_cast<size_t>(last - i + 1));
    if (hit == nullptr) return -1;
    i = static_cast<int32_t>(static_cast<const uint8_t*>(hit) - buf);
    // The size field sits in the 4 bytes before the type: a match at 12 gives 8. A match at 2 has
    // no room for a size and gives -1 at once, without a look at later matches.
    if (LoadBE32(buf + i) == type) return i < 4 ? -1 : i - 4;
    ++i;
  }
  return -1;
}

// Each byte adds 7 bits below those read so far: 81 05 gives 1 * 128 + 5 = 133, and the padded
// form 80 80 80 05 gives 5. Four bytes make at most 28 bits, so the value cannot overflow.
uint32_t ReadDescriptorLength(CBoundedReader* reader) {
  uint32_t value = 0;
  for (int i = 0; i < 4 && reader->Has(1); ++i) {
    const uint8_t byte = reader->U8();
    value = (value << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

uint32_t VideoFourCCToEncodeType(uint32_t fourcc) { return LookUp(kVideoFourCCs, fourcc); }
uint32_t AudioFourCCToEncodeType(uint32_t fourcc) { return LookUp(kAudioFourCCs, fourcc); }
uint32_t WaveFormatTagToMP4EncodeType(uint32_t tag) { return LookUp(kWaveFormatTags, tag); }
uint32_t AudioObjectTypeToEncodeType(uint32_t objectType) { return LookUp(kAudioObjectTypes, objectType); }
uint32_t VideoObjectTypeToEncodeType(uint32_t objectType) { return LookUp(kVideoObjectTypes, objectType); }

// The caller's layout must have width above 0 and countOffset + 4 within header, since only header
// bytes are known to be there when the count is read. Until the checks pass, out holds no entries
// and a size of available.
bool OpenTable(const uint8_t* box, uint32_t available, uint32_t header, uint32_t countOffset, uint32_t width,
               const TableLog& log, TableBox* out) {
  *out = TableBox{nullptr, 0, available};
  if (box == nullptr || available < header) return false;
  uint32_t size = LoadBE32(box);
  uint64_t count = LoadBE32(box + countOffset);
  // The count is worked out anew from the bytes present: with 100 available, a header of 16 and a
  // width of 8, 84 / 8 leaves 10 whole entries.
  if (size > available) {
    size = available;
    count = (available - header) / width;
  }
  // A size below the header would put the entries before the count; the
  // entries must lie inside the box itself, not merely inside its parent.
  if (size < header || count * width > size - header) {
    ZM_LOG(3, log.source, log.function, "%s\xA3\xA1\n", log.error);
    return false;
  }
  *out = TableBox{box + header, static_cast<uint32_t>(count), size};
  return true;
}

bool LengthPrefixToStartCode(uint8_t* begin, uint8_t* end, NalTypesSeen* seen) {
  uint8_t* p = begin;
  while (end - p >= 4) {
    const uint32_t length = LoadBE32(p);
    // The loop condition keeps end - p - 4 from going negative, so the cast is exact. A length of
    // at least 1 that fits also guarantees that p[4], read below, belongs to this unit. Units
    // before a bad length stay converted.
    if (length < 1 || length > static_cast<uint64_t>(end - p - 4)) return false;
    // Start code and length field are both 4 bytes, so the sample keeps its size and no payload
    // has to move.
    std::memcpy(p, kStartCode, sizeof kStartCode);
    if (seen != nullptr) {
      // The codec is not known here, so both readings are recorded. A first byte of 0x67 sets bit
      // 7 in h264; 0x42 sets bit 33 in h265.
      seen->h264 |= uint64_t{1} << (p[4] & 0x1F);
      seen->h265 |= uint64_t{1} << ((p[4] >> 1) & 0x3F);
    }
    p += 4 + static_cast<size_t>(length);
  }
  // Fewer than 4 bytes left over cannot be a length field.
  return p == end;
}

bool HasH264CodecInfo(const uint8_t* buf, uint32_t len) {
  if (buf == nullptr || len < 6) return false;
  uint64_t offset = 0;
  // Five bytes are the length and the type byte behind it. The 64-bit offset cannot wrap when a
  // huge length is added, so such a length simply ends the loop.
  while (offset + 5 <= len) {
    const uint32_t length = LoadBE32(buf + offset);
    if (length < 1) {
      ZM_LOG(3, "Src\\FileAnalzyer\\MP4\\MP4File", "Quenor::Zolmar::CMP4File::HasH264CodecInfo",
             "AVC NAL has error length! %d\n", static_cast<int>(length));
      return false;
    }
    if ((buf[offset + 4] & 0x1F) == kH264NalSps) return true;
    offset += 4 + uint64_t{length};
  }
  return false;
}

}  // namespace Quenor::Zolmar
