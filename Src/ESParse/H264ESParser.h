// H.264 video in the Annex B byte-stream form: frame sub-type, picture size
// after cropping, frame rate from the VUI timing and picture structure, with
// the last key picture's and the last SPS's values kept for pictures that
// carry no SPS. Only NAL headers, sequence parameter sets and the first
// fields of slice headers are read.
#pragma once

#include <cstdint>

#include "ESParse/ESParser.h"
#include "Tools/BitReader.h"

namespace Quenor::Zolmar {

class CH264ESParser : public CESParser {
 public:
  // What ParseSliceHeader reads; the caller clears it.
  struct SliceHeaderInfo {
    uint32_t subtype;  // 0 I, 1 P, 2 B, -1 switching or unknown slice types
    uint32_t firstmbinslice;
    uint32_t slicetype;
    uint32_t framenum;
    uint32_t picturestructure;  // 1 top field, 2 bottom field, 3 frame
  };

  // What ParseSPS reads; cleared by ParseSPS.
  struct SPSResult {
    uint32_t width;
    uint32_t height;
    uint32_t rate;
    uint32_t fieldcoding;  // 1 when frame_mbs_only_flag is 0
    uint32_t reserved1;
    uint32_t reserved2;
  };

  CH264ESParser() = default;
  ~CH264ESParser() override = default;

  // -1 for null data or length 0 (frame untouched), else 0.
  int32_t Parse(uint8_t* data, uint32_t length, FrameInfo* frame) override;
  // The same record as Parse, found from the units' start codes instead of
  // a search: a unit whose header fails IsValidNALHeader belongs to the
  // unit before it, as it does for the search.
  int32_t ParseUnits(uint8_t* data, uint32_t length, const uint32_t* units, uint32_t count,
                     FrameInfo* frame) override;
  int32_t GetFrameType(uint8_t* data, uint32_t length) override;
  uint32_t GetEncodeType() override { return 4; }
  bool IsFrameStart(uint8_t* data, uint32_t length) override;
  bool IsFrameBoundary(uint8_t* data, uint32_t length) override;
  bool IsValidNALHeader(uint8_t* header, uint32_t length) override;

  // The three readers below take the NAL unit from its start code on.
  virtual int32_t ParseNAL(uint8_t* nal, uint32_t length, uint8_t nalType, ESPictureRecord* record);
  virtual int32_t ParseSPS(uint8_t* nal, uint32_t length, SPSResult* result);
  virtual int32_t ParseSliceHeader(uint8_t* nal, int32_t length, SliceHeaderInfo* result);
  // 3 frame, 1 top field, 2 bottom field, 0 when no slice is found. Reads
  // the slice with the values of the last SPS, so run GetPicSize first.
  virtual uint32_t GetPictureStructure(uint8_t* data, uint32_t length);
  // Size of the first valid SPS in data; the VUI is not read and neither the
  // last SPS values nor the cached picture values change.
  virtual bool GetPicSize(uint8_t* data, uint32_t length, PicSizeInfo* info);

  // Hands every NAL unit of the buffer to ParseNAL; -1 for null data or
  // length 0, else 0.
  int32_t ParseNALUnits(uint8_t* data, uint32_t length, ESPictureRecord* record);

 private:
  // The sequence fields that slice headers and sizes depend on.
  struct SequenceFields {
    uint32_t codedwidth = 0;
    uint32_t codedheight = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t framembsonly = 1;
    uint32_t log2maxframenumminus4 = 0;
    uint32_t separatecolourplane = 0;
  };

  // Reads an SPS payload up to the cropping fields; false on a malformed SPS.
  static bool ReadSequenceFields(CBitReader& reader, int64_t payloadBits, const char* function,
                                 SequenceFields* fields);
  // The first slice of a picture is read by the frame-start test, the parse
  // and the frame-type read in turn. The last slice header read is kept with
  // the bytes and the sequence fields it was read with, so that the unescape
  // and the bit reads run once while a later read finds the same unit.
  //
  // The fields a slice header is read for (three ue(v) of at most 63 bits,
  // colour_plane_id, frame_num of at most 16 bits, two field flags) end
  // within 209 bits, and the reader looks no further than 32 bits past a
  // code's start: 48 escaped bytes give at least 32 unescaped ones, so the
  // fields read from them are those read from the whole unit.
  static constexpr uint32_t kSliceHeaderBytes = 48;
  // What a slice read looks at: the start code, the header byte and those.
  static constexpr uint32_t kSliceKeyBytes = 4 + kSliceHeaderBytes;
  struct SliceRead {
    uint32_t keyLength = 0;  // 0 while nothing is kept
    uint8_t key[kSliceKeyBytes] = {};
    uint32_t framembsonly = 0;
    uint32_t log2maxframenumminus4 = 0;
    uint32_t separatecolourplane = 0;
    int32_t result = -1;
    bool typeRead = false;    // first_mb_in_slice and slice_type lay within the payload
    bool fieldsRead = false;  // the fields after pic_parameter_set_id were read
    SliceHeaderInfo info{};
  };

  // Reads the slice header fields of a payload into read; -1 when malformed.
  int32_t ReadSliceFields(const uint8_t* payload, uint32_t length, SliceRead* read) const;
  // The slice header of the unit that begins with a start code at nal, as
  // kept or read now; null when the unit has no start code at its first byte
  // or is too short to hold a header byte and a payload.
  const SliceRead* ReadSlice(const uint8_t* nal, uint32_t length);
  // Writes the record of a picture into frame, keeping the values that
  // pictures without a parameter set report.
  int32_t ReportPicture(const ESPictureRecord& record, int32_t result, FrameInfo* frame);
  // Offset of the first start code at or after from whose header byte lies
  // before end and passes IsValidNALHeader; length when there is none.
  uint32_t FindValidNAL(uint8_t* data, uint32_t length, uint32_t from, uint32_t end);
  // Offset of the first start code of a slice (type 1 or 5) with at least one
  // payload byte, for the readers that look at one slice only.
  static uint32_t FindSlice(const uint8_t* data, uint32_t length);

  // Values reported for pictures that are not key pictures.
  uint32_t m_nCachedRate = 0;
  uint32_t m_nCachedWidth = 0;
  uint32_t m_nCachedHeight = 0;
  uint32_t m_nCachedPicStructure = 0;
  // Of the last good SPS.
  uint32_t m_nFrameMbsOnly = 1;
  uint32_t m_nLog2MaxFrameNumMinus4 = 0;
  uint32_t m_nSeparateColourPlane = 0;
  uint32_t m_nLastSPSRate = 0;
  uint32_t m_nLastSPSWidth = 0;
  uint32_t m_nLastSPSHeight = 0;
  int32_t m_nLastFrameNum = -1;
  SliceRead m_LastSlice;
};

}  // namespace Quenor::Zolmar
