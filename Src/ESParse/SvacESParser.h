// SVAC video: NAL units behind 00 00 01 with the NAL type in bits 2 to 5 of
// the header byte. Two variants, told apart by the top bit of the header
// bytes (encode type 13 when any is set, else 11), with different sequence
// headers; variant 13 frames may carry extension units, which the parser
// keeps in fixed records that the frame record points to.
#pragma once

#include <cstdint>

#include "ESParse/ESParser.h"

namespace Quenor::Zolmar {

#pragma pack(push, 1)
// One extension unit of a frame, as the host receives it.
struct SvacExtRecord {
  uint8_t type;  // always 18
  uint8_t info[10];
  uint8_t length;  // L
  uint8_t reserved[3];
  uint8_t data[243];  // the L data bytes when 1 <= L <= 243
};
#pragma pack(pop)
static_assert(sizeof(SvacExtRecord) == 258);

class CSvacESParser : public CESParser {
 public:
  // What ParseSPS writes; fields after these stay as the caller set them.
  struct SequenceInfo {
    uint32_t width;
    uint32_t height;
    uint32_t rate;
  };

  struct SliceHeaderInfo {
    uint32_t subtype;       // 0 I, 1 P, 2 B, 0xFFFFFFFF none
    uint32_t sliceaddress;  // non-zero: the slice does not begin its picture
    uint32_t slicetype;
    uint32_t framenum;
    uint32_t picturestructure;  // 1 top field, 2 bottom field, 3 frame
  };

  static constexpr uint32_t kMaxExtRecords = 7;

  // Sub-type, size and rate (the last non-zero ones, or 25, when the frame
  // has none), encode type with a sequence header, and the extension
  // records of a variant-13 frame. Always 0.
  int32_t Parse(uint8_t* data, uint32_t length, FrameInfo* frame) override;
  // 0 when the first slice is an IDR slice, 1 otherwise (also without one).
  int32_t GetFrameType(uint8_t* data, uint32_t length) override;
  // The variant the last Parse detected; 11 before any.
  uint32_t GetEncodeType() override;
  bool IsFrameStart(uint8_t* data, uint32_t length) override;
  bool IsFrameBoundary(uint8_t* data, uint32_t length) override;

  // The raw SVAC stream's readers; both take the unit from its start code
  // on and read at most its first 256 bytes. Always 0.
  virtual int32_t ParseSPS(uint8_t* nal, int32_t length, SequenceInfo* result);
  virtual int32_t ParseSliceHeader(uint8_t* nal, int32_t length, SliceHeaderInfo* result);

  // Copies source to destination without the 03 of each 00 00 03; returns
  // the bytes written, at most capacity.
  static uint32_t EBSPToRBSP(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t capacity);

 private:
  void ParseExtensionUnits(FrameInfo* frame, const uint8_t* data, uint32_t length);
  int32_t ParseExtensionUnit(FrameInfo* frame, const uint8_t* unit, uint32_t length);

  uint32_t m_uFrameCoding = 0;  // 0: field flags follow in slice headers
  uint32_t m_uWidth = 0;
  uint32_t m_uHeight = 0;
  uint32_t m_uFrameRate = 0;
  SvacExtRecord m_ExtRecords[kMaxExtRecords] = {};
  uint32_t m_uExtCount = 0;
  uint32_t m_uEncodeType = 0;
};

}  // namespace Quenor::Zolmar
