/*
 * Reads picture size, frame rate, slice type and field structure from H.264 byte streams with
 * start codes, and detects where frames begin. A unit is located by its start code, its first
 * bytes are unescaped into a small stack buffer, and a bit reader walks the header fields there.
 * Sequence parameters are kept in members because slice headers cannot be decoded without them, so
 * an SPS has to be parsed before the slices that use it. Parse and ParseUnits gather one buffer's
 * findings in a record, which ReportPicture merges with sizes remembered from earlier buffers.
 */
#include "ESParse/H264ESParser.h"

#include <cstring>

#include "FrameInfo.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

// ReadSliceFields stores the PictureStructure values, and ReportPicture hands them to FrameInfo as
// they are, so both sets of constants must keep the same numbers.
static_assert(PictureStructureFrame == PICTURE_STRUCTURE_FRAME && PictureStructureTopField == PICTURE_STRUCTURE_TOP_FIELD &&
              PictureStructureBottomField == PICTURE_STRUCTURE_BOTTOM_FIELD);

namespace {

constexpr const char* kSourcePath = "Src\\ESParse\\H264ESParser";
constexpr const char* kFunctionParseSPS = "Quenor::Zolmar::CH264ESParser::ParseSPS";
constexpr const char* kFunctionGetPicSize = "Quenor::Zolmar::CH264ESParser::GetPicSize";

constexpr uint8_t NAL_SLICE = 1;
constexpr uint8_t NAL_IDR_SLICE = 5;
constexpr uint8_t NAL_SPS = 7;
constexpr uint8_t NAL_PPS = 8;
constexpr uint8_t NAL_AUD = 9;

// Only the first bytes of a parameter set or slice are ever looked at.
constexpr uint32_t kWorkAreaSize = 256;

// What nal_ref_idc must be for each nal_unit_type: non-zero for IDR slices,
// SPS, PPS and SPS extensions, zero for SEI, delimiters and end markers.
enum RefIdcRule : uint8_t { ANY = 0, NONZERO = 1, ZERO = 2 };
constexpr RefIdcRule kRefIdcRule[32] = {
    ANY, ANY, ANY, ANY, ANY, NONZERO, ZERO, NONZERO, NONZERO, ZERO, ZERO, ZERO, ZERO, NONZERO, ANY, ANY,
    ANY, ANY, ANY, ANY, ANY, ANY,     ANY,  ANY,     ANY,     ANY,  ANY,  ANY,  ANY,  ANY,     ANY, ANY};

bool IsSliceType(uint8_t nalType) { return nalType == NAL_SLICE || nalType == NAL_IDR_SLICE; }

// Folds slice_type into the frame sub-type: 0 for I, 1 for P, 2 for B. Values 5 to 7 mean the same
// as 0 to 2 but promise that the whole picture has that type. SP, SI and out-of-range values give
// the all-ones number, which GetFrameType returns as -1.
uint32_t SubTypeOfSliceType(uint32_t sliceType) {
  switch (sliceType) {
    case 0:
    case 5:
      return 1;
    case 1:
    case 6:
      return 2;
    case 2:
    case 7:
      return 0;
    default:
      return static_cast<uint32_t>(-1);
  }
}

// The payload of a NAL unit as LoadPayload unescapes it into a work area;
// truncated tells whether the unit went on beyond what was copied.
struct Payload {
  // Counted after unescaping, so it can be smaller than the number of bytes taken from the unit:
  // 00 00 03 01 in the stream becomes 00 00 01.
  uint32_t length = 0;
  bool truncated = false;
};

// At most the first kWorkAreaSize bytes of the NAL unit that begins with a
// start code at nal, after its header byte, and of those at most limit
// bytes after the header byte; false without start code and header.
bool LoadPayload(const uint8_t* nal, uint32_t length, uint8_t* work, Payload* payload,
                 uint32_t limit = kWorkAreaSize) {
  const uint32_t copied = length < kWorkAreaSize ? length : kWorkAreaSize;
  const uint32_t start = FindStartCode(nal, 0, copied);
  // The header byte at start + 3 must lie within the copied bytes. This also keeps copied - first
  // below from wrapping; a unit with nothing after its header passes with an empty payload.
  if (start + 3 >= copied) {
    return false;
  }
  const uint32_t first = start + 4;  // after the start code and the header byte
  // With the default limit and a start code at offset 0, a 1000-byte unit gives copied 256, first
  // 4 and end 256, so 252 bytes are unescaped and truncated is set.
  const uint32_t end = copied - first > limit ? first + limit : copied;
  payload->length = EBSPToRBSP(nal + first, end - first, work, kWorkAreaSize);
  payload->truncated = length > end;
  return true;
}

// Bits a reader may consume before it has run past the data. A payload that
// was cut at the work area's size has no known end.
int64_t AvailableBits(const Payload& payload) {
  return payload.truncated ? INT64_MAX : 8ll * payload.length;
}

// ParseSliceHeader takes a signed length and refuses values of zero or less, so a huge unsigned
// length must not turn negative. Clamping loses nothing, as only the first kWorkAreaSize bytes are
// used.
int32_t ClampLength(uint32_t length) { return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length); }

// The values are thrown away, but they have to be decoded because the list has no stored length:
// it stops early once nextScale becomes 0. A first delta of -8 gives (8 - 8 + 256) % 256 = 0, so
// just one code is consumed. Reading a fixed number of codes would misalign the fields that
// follow.
void SkipScalingList(CBitReader& reader, uint32_t size) {
  int64_t lastScale = 8;
  int64_t nextScale = 8;
  for (uint32_t j = 0; j < size && nextScale != 0; ++j) {
    const int64_t delta = reader.ReadSE();
    // The second modulo brings the result back into 0 to 255 when a large negative delta makes the
    // first remainder negative.
    nextScale = ((lastScale + delta + 256) % 256 + 256) % 256;
    lastScale = nextScale == 0 ? lastScale : nextScale;
  }
}

// Profiles whose SPS carries chroma format, bit depths and scaling lists. For the others these
// fields are absent and 4:2:0 is implied; a profile on the wrong side of this list would shift the
// reading of all later fields.
bool HasChromaFormatFields(uint32_t profileIdc) {
  switch (profileIdc) {
    case 100:
    case 110:
    case 122:
    case 144:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Walks the SPS up to and including the cropping offsets and leaves the reader at
// vui_parameters_present_flag, where ParseSPS goes on. On failure fields may be partly filled, so
// callers copy them into members only after true. The function argument just names the caller in
// log lines.
bool CH264ESParser::ReadSequenceFields(CBitReader& reader, int64_t payloadBits, const char* function,
                                       SequenceFields* fields) {
  const uint32_t profileIdc = reader.ReadBits(8);
  reader.SkipBits(8);  // constraint flags and reserved bits
  reader.SkipBits(8);  // level_idc
  if (reader.ReadUE() >= 32) {
    ZM_LOG(3, kSourcePath, function, "sps_id out of range\n");
    return false;
  }
  uint32_t chromaFormatIdc = 1;
  if (HasChromaFormatFields(profileIdc)) {
    chromaFormatIdc = reader.ReadUE();
    if (chromaFormatIdc > 3) {
      return false;
    }
    // The flag is present only for 4:4:4. When it is set, each slice header carries two extra
    // bits, which ReadSliceFields skips.
    if (chromaFormatIdc == 3) {
      fields->separatecolourplane = reader.ReadBit();
    }
    const uint32_t bitDepthLuma = reader.ReadUE();
    const uint32_t bitDepthChroma = reader.ReadUE();
    if (bitDepthLuma != bitDepthChroma) {
      ZM_LOG(3, kSourcePath, function, "Different chroma and luma bit depth.\n");
      return false;
    }
    // The coded value is the depth minus 8, so 6 stands for 14 bits, the highest accepted.
    if (bitDepthLuma > 6) {
      ZM_LOG(3, kSourcePath, function, "Illagel bit depth.\n");
      return false;
    }
    reader.SkipBits(1);  // qpprime_y_zero_transform_bypass_flag
    if (reader.ReadBit() != 0) {
      // The first six lists are 4x4 with 16 entries and the rest are 8x8 with 64. 4:4:4 has six of
      // the larger ones instead of two, because Cb and Cr get their own.
      const uint32_t lists = chromaFormatIdc == 3 ? 12 : 8;
      for (uint32_t i = 0; i < lists; ++i) {
        if (reader.ReadBit() != 0) {
          SkipScalingList(reader, i < 6 ? 16 : 64);
        }
      }
    }
  }
  // frame_num is read with this many bits in every slice: keep it to the
  // range the standard allows (4 to 16 bits).
  fields->log2maxframenumminus4 = reader.ReadUE();
  if (fields->log2maxframenumminus4 > 12) {
    ZM_LOG(3, kSourcePath, function, "log2_max_frame_num out of range.\n");
    return false;
  }
  const uint32_t picOrderCntType = reader.ReadUE();
  if (picOrderCntType == 0) {
    if (reader.ReadUE() > 12) {
      ZM_LOG(3, kSourcePath, function, "Out of range.\n");
      return false;
    }
  } else if (picOrderCntType == 1) {
    reader.SkipBits(1);  // delta_pic_order_always_zero_flag
    reader.ReadSE();     // offset_for_non_ref_pic
    reader.ReadSE();     // offset_for_top_to_bottom_field
    const uint32_t cycle = reader.ReadUE();
    if (cycle >= 16) {
      return false;
    }
    for (uint32_t i = 0; i < cycle; ++i) {
      reader.ReadSE();
    }
  } else if (picOrderCntType != 2) {
    return false;
  }
  reader.ReadUE();     // max_num_ref_frames
  reader.SkipBits(1);  // gaps_in_frame_num_value_allowed_flag
  // Widened before adding 1, so that a value of 0xFFFFFFFF does not wrap to 0. The products below
  // stay exact in 64 bits until the range check.
  const uint64_t widthInMbs = static_cast<uint64_t>(reader.ReadUE()) + 1;
  const uint64_t heightInMapUnits = static_cast<uint64_t>(reader.ReadUE()) + 1;
  fields->framembsonly = reader.ReadBit();
  if (fields->framembsonly == 0) {
    reader.SkipBits(1);  // mb_adaptive_frame_field_flag
  }
  reader.SkipBits(1);  // direct_8x8_inference_flag
  const uint64_t codedWidth = 16 * widthInMbs;
  // Without frame_mbs_only a map unit covers two macroblock rows. A 1080-line picture has 68 units
  // when progressive, 16 * 68 * 1 = 1088, or 34 when field coding is allowed, 16 * 34 * 2 = 1088.
  const uint64_t codedHeight = 16 * heightInMapUnits * (2 - fields->framembsonly);
  uint64_t cropX = 0;
  uint64_t cropY = 0;
  if (reader.ReadBit() != 0) {
    const uint64_t left = reader.ReadUE();
    const uint64_t right = reader.ReadUE();
    const uint64_t top = reader.ReadUE();
    const uint64_t bottom = reader.ReadUE();
    // Crop offsets count in chroma sample units (4:2:0 halves both ways,
    // 4:2:2 only across, 4:4:4 and monochrome not at all); field-coded
    // streams count rows in field lines.
    const uint32_t chromaArrayType = fields->separatecolourplane != 0 ? 0 : chromaFormatIdc;
    const uint64_t subWidthC = chromaArrayType == 1 || chromaArrayType == 2 ? 2 : 1;
    const uint64_t subHeightC = chromaArrayType == 1 ? 2 : 1;
    cropX = subWidthC * (left + right);
    // For 4:2:0 with 1088 coded rows, a bottom offset of 4 in a frame-only stream removes 2 * 1 *
    // 4 = 8 rows and leaves 1080. With field coding an offset of 2 does the same: 2 * 2 * 2 = 8.
    cropY = subHeightC * (2 - fields->framembsonly) * (top + bottom);
  }
  // One check at the end covers all reads above, since the position only moves forward. For a
  // truncated payload the limit is INT64_MAX and the check passes.
  if (reader.GetBitPos() > payloadBits) {
    return false;  // the SPS ends before its size does
  }
  // Cropping must leave at least one column and one row; otherwise the subtractions below would
  // give zero or wrap.
  if (codedWidth > UINT32_MAX || codedHeight > UINT32_MAX || cropX >= codedWidth || cropY >= codedHeight) {
    ZM_LOG(3, kSourcePath, function, "Out of range.\n");
    return false;
  }
  fields->codedwidth = static_cast<uint32_t>(codedWidth);
  fields->codedheight = static_cast<uint32_t>(codedHeight);
  fields->width = static_cast<uint32_t>(codedWidth - cropX);
  fields->height = static_cast<uint32_t>(codedHeight - cropY);
  return true;
}

// Clears the result first, so a failure leaves zeros, which ParseNAL passes on and ReportPicture
// takes as no size. Members change only on success, so a damaged SPS does not disturb the
// parameters in use.
int32_t CH264ESParser::ParseSPS(uint8_t* nal, uint32_t length, SPSResult* result) {
  *result = SPSResult{};
  if (nal == nullptr) {
    return -1;
  }
  uint8_t work[kWorkAreaSize];
  Payload payload;
  if (!LoadPayload(nal, length, work, &payload)) {
    return -1;
  }
  CBitReader reader;
  reader.Init(work, static_cast<int32_t>(payload.length));
  SequenceFields fields;
  if (!ReadSequenceFields(reader, AvailableBits(payload), kFunctionParseSPS, &fields)) {
    return -1;
  }
  uint32_t rate = 0;
  if (reader.ReadBit() != 0) {      // vui_parameters_present_flag
    if (reader.ReadBit() != 0) {    // aspect_ratio_info_present_flag
      // 255 is Extended_SAR, the one code followed by an explicit width and height of 16 bits
      // each.
      if (reader.ReadBits(8) == 255) {
        reader.SkipBits(32);        // sar_width, sar_height
      }
    }
    if (reader.ReadBit() != 0) {    // overscan_info_present_flag
      reader.SkipBits(1);
    }
    if (reader.ReadBit() != 0) {    // video_signal_type_present_flag
      reader.SkipBits(4);           // video_format, video_full_range_flag
      if (reader.ReadBit() != 0) {  // colour_description_present_flag
        reader.SkipBits(24);
      }
    }
    if (reader.ReadBit() != 0) {    // chroma_loc_info_present_flag
      reader.ReadUE();
      reader.ReadUE();
    }
    if (reader.ReadBit() != 0) {    // timing_info_present_flag
      const uint64_t numUnitsInTick = reader.ReadBits(32);
      const uint64_t timeScale = reader.ReadBits(32);
      // A timing read that runs past the SPS would be made of filler bits.
      const bool complete = reader.GetBitPos() <= AvailableBits(payload);
      if (complete && numUnitsInTick != 0) {
        // A tick is one field period, hence the factor 2: 50 / (2 * 1) gives 25. The division
        // truncates, so 60000 / (2 * 1001) gives 29. The rate stays 0 when timing is absent, cut
        // short or has a zero tick.
        rate = static_cast<uint32_t>(timeScale / (2 * numUnitsInTick));
      }
    }
  }
  m_nFrameMbsOnly = fields.framembsonly;
  m_nLog2MaxFrameNumMinus4 = fields.log2maxframenumminus4;
  m_nSeparateColourPlane = fields.separatecolourplane;
  m_nLastSPSWidth = fields.width;
  m_nLastSPSHeight = fields.height;
  m_nLastSPSRate = rate;
  result->width = fields.width;
  result->height = fields.height;
  result->rate = rate;
  result->fieldcoding = fields.framembsonly == 0 ? 1 : 0;
  return 0;
}

// Depends on the members set from the last good SPS; with other values the same bits would decode
// differently. Fields are stored as they are read, so an early return leaves the earlier ones
// filled, and typeRead and fieldsRead tell how far the read got.
int32_t CH264ESParser::ReadSliceFields(const uint8_t* payload, uint32_t length, SliceRead* read) const {
  SliceHeaderInfo* result = &read->info;
  CBitReader reader;
  reader.Init(payload, static_cast<int32_t>(length));
  result->firstmbinslice = reader.ReadUE();
  result->slicetype = reader.ReadUE();
  result->subtype = SubTypeOfSliceType(result->slicetype);
  // Judged before the later fields, so the slice type stays usable for GetFrameType even when the
  // header is cut after it.
  read->typeRead = reader.GetBitPos() <= 8ll * length;
  if (reader.ReadUE() >= 256) {  // pic_parameter_set_id
    return -1;
  }
  if (m_nSeparateColourPlane != 0) {
    reader.SkipBits(2);  // colour_plane_id
  }
  read->fieldsRead = true;
  // The width runs from 4 bits for a stored 0 to 16 bits for 12, the upper bound
  // ReadSequenceFields enforces.
  result->framenum = reader.ReadBits(m_nLog2MaxFrameNumMinus4 + 4);
  result->picturestructure = PictureStructureFrame;
  // field_pic_flag exists only when the SPS allows field coding, and bottom_field_flag only when
  // field_pic_flag is set. The order of the conditions keeps absent bits from being consumed.
  if (m_nFrameMbsOnly == 0 && reader.ReadBit() != 0) {
    result->picturestructure = reader.ReadBit() != 0 ? PictureStructureBottomField : PictureStructureTopField;
  }
  // Past the end the reader delivers 1 bits: a header cut short there is
  // not a header.
  return reader.GetBitPos() <= 8ll * length ? 0 : -1;
}

// Keeps the last slice read, so that asking for type, structure and frame start of the same slice
// decodes it once. The sequence parameters belong to the key, because a new SPS changes how the
// same bytes decode. The pointer refers to m_LastSlice and its contents change with the next slice
// read. Null means the unit does not begin with 00 00 01 or has fewer than five bytes.
const CH264ESParser::SliceRead* CH264ESParser::ReadSlice(const uint8_t* nal, uint32_t length) {
  const uint32_t copied = length < kWorkAreaSize ? length : kWorkAreaSize;
  const uint32_t keyLength = copied < kSliceKeyBytes ? copied : kSliceKeyBytes;
  SliceRead& kept = m_LastSlice;
  // The key holds every byte the read looks at.
  if (kept.keyLength == keyLength && kept.framembsonly == m_nFrameMbsOnly &&
      kept.log2maxframenumminus4 == m_nLog2MaxFrameNumMinus4 &&
      kept.separatecolourplane == m_nSeparateColourPlane && std::memcmp(kept.key, nal, keyLength) == 0) {
    return &kept;
  }
  if (copied < 5 || nal[0] != 0 || nal[1] != 0 || nal[2] != 1) {
    return nullptr;
  }
  uint8_t work[kWorkAreaSize];
  Payload payload;
  // The result needs no check: the test above has established a start code at offset 0 and a
  // header byte after it.
  LoadPayload(nal, length, work, &payload, kSliceHeaderBytes);
  kept = SliceRead{};
  // A failed status is kept too, so repeating the question for a broken slice gives the same
  // answer without decoding again.
  kept.result = ReadSliceFields(work, payload.length, &kept);
  kept.framembsonly = m_nFrameMbsOnly;
  kept.log2maxframenumminus4 = m_nLog2MaxFrameNumMinus4;
  kept.separatecolourplane = m_nSeparateColourPlane;
  std::memcpy(kept.key, nal, keyLength);
  kept.keyLength = keyLength;
  return &kept;
}

// Returns 0 only for a header that was read completely. On failure some fields of result may
// already be overwritten, so callers use them only after 0.
int32_t CH264ESParser::ParseSliceHeader(uint8_t* nal, int32_t length, SliceHeaderInfo* result) {
  if (nal == nullptr || length <= 0) {
    return -1;
  }
  const SliceRead* read = ReadSlice(nal, static_cast<uint32_t>(length));
  if (read == nullptr) {
    // A unit whose start code comes later in the bytes is read from there.
    uint8_t work[kWorkAreaSize];
    Payload payload;
    if (!LoadPayload(nal, static_cast<uint32_t>(length), work, &payload, kSliceHeaderBytes)) {
      return -1;
    }
    SliceRead later;
    // Starts from the caller's values, so fields the read does not reach keep them, as in the path
    // below.
    later.info = *result;
    const int32_t status = ReadSliceFields(work, payload.length, &later);
    *result = later.info;
    return status;
  }
  result->firstmbinslice = read->info.firstmbinslice;
  result->slicetype = read->info.slicetype;
  result->subtype = read->info.subtype;
  if (read->fieldsRead) {
    result->framenum = read->info.framenum;
    result->picturestructure = read->info.picturestructure;
  }
  return read->result;
}

// Returns 0 even when the unit itself could not be parsed. A slice changes the record only when
// its header is complete, and a later slice overwrites an earlier one. An SPS also updates the
// members, so units must be passed in stream order.
int32_t CH264ESParser::ParseNAL(uint8_t* nal, uint32_t length, uint8_t nalType, ESPictureRecord* record) {
  if (nal == nullptr || record == nullptr) {
    return -1;
  }
  if (IsSliceType(nalType)) {
    SliceHeaderInfo slice{};
    if (ParseSliceHeader(nal, ClampLength(length), &slice) == 0) {
      record->subtype = slice.subtype;
      record->picturestructure = slice.picturestructure;
    }
  } else if (nalType == NAL_SPS) {
    SPSResult sps;
    ParseSPS(nal, length, &sps);
    record->width = sps.width;
    record->height = sps.height;
    record->rate = sps.rate;
  }
  return 0;
}

uint32_t CH264ESParser::FindValidNAL(uint8_t* data, uint32_t length, uint32_t from, uint32_t end) {
  // end bounds the start code's three bytes; its header byte follows them.
  for (uint32_t p = FindStartCode(data, from, end); p < end; p = FindStartCode(data, p + 1, end)) {
    // A start code with an impossible header is passed over, and its bytes stay part of the unit
    // before it.
    if (IsValidNALHeader(data + p + 3, length - p - 3)) {
      return p;
    }
  }
  return length;
}

int32_t CH264ESParser::ParseNALUnits(uint8_t* data, uint32_t length, ESPictureRecord* record) {
  if (data == nullptr || length == 0) {
    return -1;
  }
  if (length < 4) {
    return 0;
  }
  // The start code must end before the last byte, so that its header fits. With length 1000, the
  // latest start is 996, with the header at 999.
  const uint32_t end = length - 1;
  uint32_t p = FindValidNAL(data, length, 0, end);
  while (p < length) {
    const uint8_t nalType = data[p + 3] & 0x1F;
    const uint32_t next = FindValidNAL(data, length, p + 3, end);
    ParseNAL(data + p, next - p, nalType, record);
    p = next;
  }
  return 0;
}

int32_t CH264ESParser::Parse(uint8_t* data, uint32_t length, FrameInfo* frame) {
  if (data == nullptr || length == 0 || frame == nullptr) {
    return -1;
  }
  // Starts at zero, so a buffer without a readable slice, such as one holding only an SPS, is
  // reported with sub-type 0.
  ESPictureRecord record{};
  return ReportPicture(record, ParseNALUnits(data, length, &record), frame);
}

// Does the work of Parse for a caller that already knows the start code offsets, so the buffer is
// not searched for unit borders again. With p equal to length no unit is open yet; an open unit is
// parsed once the next valid offset gives its end. For length 100 and valid headers at 0, 30, 20
// and 60, the 20 is skipped and the units are 0 to 30, 30 to 60 and 60 to 100.
int32_t CH264ESParser::ParseUnits(uint8_t* data, uint32_t length, const uint32_t* units, uint32_t count,
                                  FrameInfo* frame) {
  if (data == nullptr || length == 0 || frame == nullptr) {
    return -1;
  }
  ESPictureRecord record{};
  if (length >= 4) {
    // Each valid unit runs to the start code of the next valid one, as
    // ParseNALUnits finds them.
    uint32_t p = length;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t q = units[i];
      // Out of order offsets are passed over rather than read as a unit of
      // negative length.
      if (q >= length - 3 || (p < length && q <= p) || !IsValidNALHeader(data + q + 3, length - q - 3)) {
        continue;
      }
      if (p < length) {
        ParseNAL(data + p, q - p, data[p + 3] & 0x1F, &record);
      }
      p = q;
    }
    if (p < length) {
      ParseNAL(data + p, length - p, data[p + 3] & 0x1F, &record);
    }
  }
  return ReportPicture(record, 0, frame);
}

// Sub-type 0 refreshes the cached size and rate, from an SPS in this buffer if it gave a size,
// else from the last one ParseSPS accepted. Other sub-types report the cache unchanged, so a new
// SPS that arrives with a P or B picture shows only from the next sub-type 0 on.
int32_t CH264ESParser::ReportPicture(const ESPictureRecord& record, int32_t result, FrameInfo* frame) {
  frame->framesubtype = record.subtype;
  if (record.subtype != 0) {
    frame->rate = m_nCachedRate;
    frame->width = m_nCachedWidth;
    frame->height = m_nCachedHeight;
    frame->picturestructure = m_nCachedPicStructure;
    return result;
  }
  if (record.width != 0 && record.height != 0) {
    m_nCachedRate = record.rate;
    m_nCachedWidth = record.width;
    m_nCachedHeight = record.height;
    m_nCachedPicStructure = record.picturestructure;
  } else {
    m_nCachedRate = m_nLastSPSRate;
    m_nCachedWidth = m_nLastSPSWidth;
    m_nCachedHeight = m_nLastSPSHeight;
    m_nCachedPicStructure = PictureStructureUnknown;
  }
  frame->rate = m_nCachedRate;
  frame->width = m_nCachedWidth;
  frame->height = m_nCachedHeight;
  frame->picturestructure = record.picturestructure;
  return result;
}

// Needs a length of at least 2, which both callers ensure by asking for 5. Only the unit type is
// tested here, not nal_ref_idc. Returns length when there is no slice.
uint32_t CH264ESParser::FindSlice(const uint8_t* data, uint32_t length) {
  // The start code may begin at length - 5 at the latest: header and one
  // payload byte follow it.
  const uint32_t end = length - 2;
  const uint32_t p = FindStartCodeWhere(data, 0, end, [&](uint32_t at) { return IsSliceType(data[at + 3] & 0x1F); });
  return p < end ? p : length;
}

int32_t CH264ESParser::GetFrameType(uint8_t* data, uint32_t length) {
  if (data == nullptr || length < 5) {
    return -1;
  }
  const uint32_t p = FindSlice(data, length);
  if (p == length) {
    return -1;
  }
  const SliceRead* read = ReadSlice(data + p, length - p);
  // Asks for typeRead rather than the overall status, because the type is wanted even if the
  // header breaks off after it.
  if (read == nullptr || !read->typeRead) {
    return -1;
  }
  return static_cast<int32_t>(read->info.subtype);
}

uint32_t CH264ESParser::GetPictureStructure(uint8_t* data, uint32_t length) {
  if (data == nullptr || length < 5) {
    return PictureStructureUnknown;
  }
  const uint32_t p = FindSlice(data, length);
  if (p == length) {
    return PictureStructureUnknown;
  }
  // Unlike GetFrameType this needs the complete header, as the field flags come after frame_num.
  SliceHeaderInfo slice{};
  if (ParseSliceHeader(data + p, ClampLength(length - p), &slice) != 0) {
    return PictureStructureUnknown;
  }
  return slice.picturestructure;
}

// Uses the first SPS with a valid header and does not try a later one if that fails to parse. For
// 1080-line video coded in 1088 rows, height is 1080 and codedheight 1088.
bool CH264ESParser::GetPicSize(uint8_t* data, uint32_t length, PicSizeInfo* info) {
  if (data == nullptr || info == nullptr || length < 5) {
    return false;
  }
  uint32_t p = length;
  const uint32_t end = length - 2;
  for (uint32_t q = FindStartCode(data, 0, end); q < end; q = FindStartCode(data, q + 1, end)) {
    if ((data[q + 3] & 0x1F) == NAL_SPS && IsValidNALHeader(data + q + 3, length - q - 3)) {
      p = q;
      break;
    }
  }
  if (p == length) {
    return false;
  }
  uint8_t work[kWorkAreaSize];
  Payload payload;
  if (!LoadPayload(data + p, length - p, work, &payload)) {
    return false;
  }
  CBitReader reader;
  reader.Init(work, static_cast<int32_t>(payload.length));
  SequenceFields fields;
  if (!ReadSequenceFields(reader, AvailableBits(payload), kFunctionGetPicSize, &fields)) {
    return false;
  }
  // Slices can be decoded after this call without ParseSPS. The last SPS size and rate are left
  // alone, so ReportPicture's fallback does not see this size.
  m_nFrameMbsOnly = fields.framembsonly;
  m_nLog2MaxFrameNumMinus4 = fields.log2maxframenumminus4;
  m_nSeparateColourPlane = fields.separatecolourplane;
  info->width = fields.width;
  info->height = fields.height;
  info->framembsonly = fields.framembsonly;
  info->codedheight = fields.codedheight;
  info->codedwidth = fields.codedwidth;
  return true;
}

// Checks that the forbidden top bit is clear and that nal_ref_idc suits the type. 0x67 is type 7
// with ref_idc 3 and passes; 0x07 is type 7 with ref_idc 0 and fails. This weeds out chance start
// codes.
bool CH264ESParser::IsValidNALHeader(uint8_t* header, uint32_t length) {
  if (header == nullptr || length == 0 || (header[0] & 0x80) != 0) {
    return false;
  }
  const uint8_t refIdc = (header[0] >> 5) & 0x03;
  switch (kRefIdcRule[header[0] & 0x1F]) {
    case NONZERO:
      return refIdc != 0;
    case ZERO:
      return refIdc == 0;
    default:
      return true;
  }
}

// Has a side effect: a parsed slice stores its frame_num, which IsFrameBoundary compares against
// too. Asking twice about the same slice can therefore give true and then false, when only the
// changed frame_num made it a start.
bool CH264ESParser::IsFrameStart(uint8_t* data, uint32_t length) {
  // The header and the byte after it lie in the buffer.
  return AnyStartCode(data, length, 2, [&](uint32_t p) {
    if (!IsValidNALHeader(data + p + 3, length - p - 3) || !IsSliceType(data[p + 3] & 0x1F)) {
      return false;
    }
    SliceHeaderInfo slice{};
    const bool parsed =
        ParseSliceHeader(data + p, ClampLength(length - p), &slice) == 0;
    // first_mb_in_slice 0 codes as a single 1 bit.
    const bool firstMb = (data[p + 4] & 0x80) != 0;
    // A header that did not parse has no frame_num to compare or keep.
    const bool newFrameNum = parsed && static_cast<int32_t>(slice.framenum) != m_nLastFrameNum;
    if (parsed) {
      m_nLastFrameNum = static_cast<int32_t>(slice.framenum);
    }
    return firstMb || newFrameNum;
  });
}

bool CH264ESParser::IsFrameBoundary(uint8_t* data, uint32_t length) {
  return AnyStartCode(data, length, 2, [&](uint32_t p) {
    if (!IsValidNALHeader(data + p + 3, length - p - 3)) {
      return false;
    }
    const uint8_t nalType = data[p + 3] & 0x1F;
    // Parameter sets and delimiters come ahead of a picture's slices, so they mark a boundary by
    // themselves and leave m_nLastFrameNum as it is.
    if (nalType == NAL_SPS || nalType == NAL_PPS || nalType == NAL_AUD) {
      return true;
    }
    SliceHeaderInfo slice{};
    if (!IsSliceType(nalType) || ParseSliceHeader(data + p, ClampLength(length - p), &slice) != 0) {
      return false;
    }
    // Both fields of a frame start at macroblock 0 and share a frame_num, so for fields only a
    // changed number counts. A top field with frame_num 5 followed by a bottom field with 5 is no
    // boundary at the second one.
    const bool boundary = (slice.picturestructure == PictureStructureFrame && slice.firstmbinslice == 0) ||
                          static_cast<int32_t>(slice.framenum) != m_nLastFrameNum;
    // Stored after the comparison; done earlier, the numbers would be equal and a change would go
    // unnoticed.
    m_nLastFrameNum = static_cast<int32_t>(slice.framenum);
    return boundary;
  });
}

}  // namespace Quenor::Zolmar
