// The common face of the video elementary-stream parsers. A container parser
// that has cut one frame (or access unit) hands its bytes to the parser of the
// frame's codec and reads sub-type, picture size and rate back from the
// FrameInfo. The raw elementary-stream parsers also ask where pictures and
// access units begin. Objects are small, hold only the last sequence values
// and belong to one owner on one thread: no locks.
#pragma once

#include <cstdint>

namespace Quenor::Zolmar {

struct FrameInfo;

// Picture structure of a picture (FrameInfo::picturestructure).
enum PictureStructure : uint32_t {
  PictureStructureUnknown = 0,
  PictureStructureTopField = 1,
  PictureStructureBottomField = 2,
  PictureStructureFrame = 3,
};

// What a walk over the NAL units of one buffer collects; the caller clears it.
struct ESPictureRecord {
  uint32_t subtype;
  uint32_t rate;
  uint32_t width;
  uint32_t height;
  uint32_t picturestructure;
};

// Out record of CH264ESParser::GetPicSize; the caller zeroes it first.
struct PicSizeInfo {
  uint32_t width;        // after cropping
  uint32_t height;       // after cropping
  uint32_t reserved;     // left as the caller set it
  uint32_t framembsonly;
  uint32_t codedheight;
  uint32_t codedwidth;
};

// Out record of CH265ESParser::GetSPSInfo; the reader fills only width,
// height, bitdepth, codedwidth and codedheight and leaves the rest as the
// caller set it.
struct SPSInfo {
  uint32_t reserved1;
  uint32_t reserved2;
  uint32_t width;   // after the conformance window
  uint32_t height;  // after the conformance window
  uint32_t reserved5;
  uint32_t reserved6;
  uint32_t reserved7;
  uint32_t bitdepth;  // luma
  uint32_t reserved9;
  uint32_t reserved10;
  uint32_t codedwidth;
  uint32_t codedheight;
};

// Out record of the MPEG-4 Part 2 and JPEG size readers.
struct PicSize {
  uint32_t width;
  uint32_t height;
};

class CESParser {
 public:
  virtual ~CESParser() = default;

  // Writes the frame's sub-type, rate, size and the codec's own fields into
  // frame; 0 or -1 (callers mostly read the record and ignore the result).
  virtual int32_t Parse(uint8_t* data, uint32_t length, FrameInfo* frame) = 0;
  // As Parse, for a picture whose container delimits its NAL units: units
  // holds, in order, the offset in data of each unit's three-byte start code,
  // so a parser that can use them need not search the picture. The others
  // search it as Parse does.
  virtual int32_t ParseUnits(uint8_t* data, uint32_t length, const uint32_t* units, uint32_t count,
                             FrameInfo* frame);
  // 0 I, 1 P, 2 B, -1 unknown or none.
  virtual int32_t GetFrameType(uint8_t* data, uint32_t length) = 0;
  // Encode type of the parser's codec.
  virtual uint32_t GetEncodeType() = 0;
  // True when the buffer holds the first coded unit of a new picture.
  virtual bool IsFrameStart(uint8_t* data, uint32_t length) = 0;
  // True when a new access unit may begin in the buffer: sequence-level
  // headers, delimiters, or the first unit of a new picture.
  virtual bool IsFrameBoundary(uint8_t* data, uint32_t length) = 0;
  // Sanity check of a NAL unit header; codecs without one accept anything.
  virtual bool IsValidNALHeader(uint8_t* header, uint32_t length);
};

// Results of DetectVideoCodec.
constexpr int32_t DETECT_CODEC_NONE = -1;
constexpr int32_t DETECT_CODEC_MPEG4 = 0;
constexpr int32_t DETECT_CODEC_H264 = 1;
constexpr int32_t DETECT_CODEC_H265 = 2;
constexpr int32_t DETECT_CODEC_MPEG2 = 3;

// Codec of the first start code in data that names one: 0 MPEG-4 Part 2,
// 1 H.264, 2 H.265, 3 MPEG-2 video, -1 none (also for null data or fewer
// than 4 bytes). At one start code the tests run in that order, so a header
// byte that reads as both H.264 and H.265 counts as H.264.
int32_t DetectVideoCodec(const uint8_t* data, uint32_t length);

// Offset of the first 00 00 01 at or after from whose three bytes lie below
// end, or end when there is none. Tests many places at a time over
// contiguous memory, so that long slice payloads cost a vector scan, not a
// loop of byte reads.
uint32_t FindStartCode(const uint8_t* data, uint32_t from, uint32_t end);

// Offset of the first 00 00 01 at or after from, below end as for
// FindStartCode, at which found(offset) holds; end when there is none.
template <typename Found>
uint32_t FindStartCodeWhere(const uint8_t* data, uint32_t from, uint32_t end, Found found) {
  uint32_t p = FindStartCode(data, from, end);
  while (p < end && !found(p)) {
    p = FindStartCode(data, p + 1, end);
  }
  return p;
}

// Whether found(offset) holds at any 00 00 01 in data that has at least
// following bytes after it; false for null data.
template <typename Found>
bool AnyStartCode(const uint8_t* data, uint32_t length, uint32_t following, Found found) {
  if (data == nullptr || length < 3 + following) {
    return false;
  }
  const uint32_t end = length - following;
  return FindStartCodeWhere(data, 0, end, found) < end;
}

// Offset of the first 00 00 01 type at or after from whose four bytes lie
// below end, or end when there is none.
uint32_t FindStartCodeOfType(const uint8_t* data, uint32_t from, uint32_t end, uint8_t type);

// The start-code searches run on the widest vector unit the CPU has, chosen
// once at load; the portable one serves every other CPU. Both give the same
// offsets; the setter (false for a unit this CPU lacks) lets each be run.
enum class CodeSearchUnit { Portable, Avx2 };
bool CodeSearchUnitAvailable(CodeSearchUnit unit);
bool SetCodeSearchUnit(CodeSearchUnit unit);

// Copies an escaped NAL payload into dst, dropping each emulation-prevention
// byte (the 03 of 00 00 03), until dst holds capacity bytes or src is used
// up; returns the bytes written.
uint32_t EBSPToRBSP(const uint8_t* src, uint32_t srcLength, uint8_t* dst, uint32_t capacity);

}  // namespace Quenor::Zolmar
