// H.265 video in the Annex B byte-stream form: frame sub-type, picture size
// after the conformance window, frame rate (VPS or VUI timing, 25 when
// neither gives one) and luma bit depth, with the last key picture's values
// kept for pictures that carry no SPS. Enough of the SPS and PPS is kept to
// read slice segment headers, whose picture order counts tell where pictures
// begin. Only NAL headers, parameter sets and slice headers are read.
#pragma once

#include <cstdint>

#include "ESParse/ESParser.h"
#include "Tools/BitReader.h"

namespace Quenor::Zolmar {

class CH265ESParser : public CESParser {
 public:
  // What ParseSliceHeader reads; the caller clears it.
  struct SliceHeaderInfo {
    uint32_t subtype;
    uint32_t firstslicesegmentinpic;
    uint32_t slicetype;
    int32_t picordercnt;
    uint32_t dependentslicesegment;  // 1: the header stops early and has no count
  };

  CH265ESParser() = default;
  ~CH265ESParser() override = default;

  // The walk's result: -1 for null data or length 0 or when a NAL reader
  // failed, else 0.
  int32_t Parse(uint8_t* data, uint32_t length, FrameInfo* frame) override;
  // The same record as Parse, with the units' start codes taken from units
  // instead of a search: a listed unit whose header fails IsValidNALHeader
  // or lies past the buffer is passed over, as the search passes it over.
  // A start code that begins inside the two header bytes of a unit may be
  // left out of the list (a scan that steps over the header finds none
  // there): those two places are looked at here.
  int32_t ParseUnits(uint8_t* data, uint32_t length, const uint32_t* units, uint32_t count,
                     FrameInfo* frame) override;
  // Runs the walk of Parse (the parameter sets it meets are kept) and gives
  // its sub-type: 0, 1, 2, or -1 when no slice was read.
  int32_t GetFrameType(uint8_t* data, uint32_t length) override;
  uint32_t GetEncodeType() override { return 12; }
  bool IsFrameStart(uint8_t* data, uint32_t length) override;
  bool IsFrameBoundary(uint8_t* data, uint32_t length) override;
  bool IsValidNALHeader(uint8_t* header, uint32_t length) override;

  static bool IsVCLNal(uint8_t nalType);
  // Size and bit depth of the first SPS in data; the parser's state stays.
  bool GetSPSInfo(uint8_t* data, uint32_t length, SPSInfo* info);

 private:
  // Steps of the SPS shared by ParseSPS and GetSPSInfo.
  struct SpsHead {
    uint32_t maxsublayersminus1 = 0;
    uint32_t chromaarraytype = 0;
    uint32_t separatecolourplane = 0;
    uint32_t codedwidth = 0;
    uint32_t codedheight = 0;
    uint32_t width = 0;
    uint32_t height = 0;
  };

  int32_t Parse_ZM(uint8_t* data, uint32_t length, ESPictureRecord* record);
  // The walk of Parse_ZM over the units that next(from) gives: the first
  // start code at or after from whose header passes, or length.
  template <typename Next>
  int32_t WalkUnits(uint8_t* data, uint32_t length, ESPictureRecord* record, Next next);
  // Writes the walk's record into frame, keeping the values that pictures
  // without a parameter set report.
  int32_t ReportPicture(const ESPictureRecord& record, int32_t result, FrameInfo* frame);
  // Whether a start code at p has both header bytes in the buffer and a
  // header that passes.
  bool IsUnitAt(uint8_t* data, uint32_t length, uint32_t p);
  int32_t ParseNAL(const uint8_t* nal, uint32_t length, ESPictureRecord* record);
  int32_t ParseVPS(const uint8_t* payload, uint32_t length, ESPictureRecord* record);
  int32_t ParseSPS(const uint8_t* payload, uint32_t length, ESPictureRecord* record);
  int32_t ParsePPS(const uint8_t* payload, uint32_t length);
  int32_t ParseSlice(const uint8_t* payload, uint32_t length, uint8_t nalType, ESPictureRecord* record);
  // nal points at the two-byte NAL header.
  bool ParseSliceHeader(const uint8_t* nal, uint32_t length, SliceHeaderInfo* result);
  int32_t ComputePOC(int32_t prevTid0Poc, uint32_t lsb, uint8_t nalType) const;
  // Reads the slice segment header fields before slice_type; false for a
  // dependent segment, which carries none of the fields after them.
  bool ReadSliceStart(CBitReader& reader, uint8_t nalType, uint32_t* firstSliceSegment) const;
  // The slice scan of IsFrameStart and IsFrameBoundary at start code p.
  bool IsNewPicture(uint8_t* data, uint32_t length, uint32_t p);

  static bool ReadSpsHead(CBitReader& reader, const char* function, SpsHead* head);
  static void ParseProfileTierLevel(CBitReader& reader, bool profilePresent, uint32_t maxSubLayersMinus1);
  static void ParseScalingListData(CBitReader& reader);
  static bool ParseShortTermRefPicSets(CBitReader& reader, uint32_t count, int64_t availableBits);

  // Values reported for pictures that are not key pictures.
  uint32_t m_nCachedRate = 0;
  uint32_t m_nCachedWidth = 0;
  uint32_t m_nCachedHeight = 0;
  uint32_t m_nCachedPicStructure = 0;
  // Of the last good SPS.
  uint32_t m_nPicWidth = 0;
  uint32_t m_nPicHeight = 0;
  uint32_t m_nLog2MinCbMinus3 = 0;
  uint32_t m_nLog2DiffMaxMinCb = 0;
  uint32_t m_nSeparateColourPlane = 0;
  uint32_t m_nBitDepthLuma = 0;
  uint32_t m_nLog2MaxPocLsb = 0;
  uint32_t m_nSliceAddressBits = 0;  // derived from the fields above
  // Of the last good PPS.
  uint32_t m_nDependentSliceSegmentsEnabled = 0;
  uint32_t m_nOutputFlagPresent = 0;
  uint32_t m_nNumExtraSliceHeaderBits = 0;
  int32_t m_nPrevTid0Poc = 0;
  int32_t m_nLastPoc = -1;
};

}  // namespace Quenor::Zolmar
