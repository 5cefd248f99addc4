/*
 * Walks the NAL units of an H.265 Annex B buffer and merges what parameter sets and slices say
 * into one picture record. Parse and ParseUnits share WalkUnits and ReportPicture and differ in
 * how the next unit is found. ParseSPS and ParsePPS leave member values that the slice readers
 * depend on, so parameter sets must be read before the slices that use them. The frame-start and
 * boundary tests also compute picture order counts and remember them between calls, so buffers
 * must be given in stream order.
 */
#include "ESParse/H265ESParser.h"

#include "FrameInfo.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

namespace {

constexpr const char* kSourcePath = "Src\\ESParse\\H265ESParser";
constexpr const char* kFunctionParseZM = "Quenor::Zolmar::CH265ESParser::Parse_ZM";
constexpr const char* kFunctionParseSPS = "Quenor::Zolmar::CH265ESParser::ParseSPS";
constexpr const char* kFunctionParseSlice = "Quenor::Zolmar::CH265ESParser::ParseSlice";
constexpr const char* kFunctionParseSliceHeader = "Quenor::Zolmar::CH265ESParser::ParseSliceHeader";
constexpr const char* kFunctionGetSPSInfo = "Quenor::Zolmar::CH265ESParser::GetSPSInfo";

constexpr uint8_t NAL_BLA_W_LP = 16;
constexpr uint8_t NAL_BLA_N_LP = 18;
constexpr uint8_t NAL_IDR_W_RADL = 19;
constexpr uint8_t NAL_IDR_N_LP = 20;
constexpr uint8_t NAL_RSV_IRAP_23 = 23;
constexpr uint8_t NAL_VPS = 32;
constexpr uint8_t NAL_SPS = 33;
constexpr uint8_t NAL_PPS = 34;

// Only the first bytes of a parameter set or slice are ever looked at.
constexpr uint32_t kWorkAreaSize = 256;

// Limits of the standard on the counts that drive the parameter-set loops.
constexpr uint32_t kMaxLayerSetsMinus1 = 1023;
// Also the size of the array in ParseShortTermRefPicSets, so the set count has to be checked
// against it before that call.
constexpr uint32_t kMaxShortTermRefPicSets = 64;
constexpr uint32_t kMaxPicsPerDirection = 16;
// The number of pictures in one set drives the loop of the next, predicted set, so this bound
// holds for both ways of coding a set.
constexpr uint32_t kMaxDeltaPocs = 2 * kMaxPicsPerDirection;
constexpr uint32_t kMaxLongTermRefPicsSps = 32;
constexpr uint32_t kMaxLog2MaxPocLsb = 16;
constexpr uint32_t kMinCtbLog2 = 4;
constexpr uint32_t kMaxCtbLog2 = 6;

// The unescaped payload of a NAL unit in a work area. A payload cut at the
// work area's size has no known end, so reads into it are never "past the
// end".
struct Rbsp {
  uint8_t bytes[kWorkAreaSize];
  uint32_t length = 0;
  int64_t availableBits = 0;

  // Unescapes into bytes and sets the limit Overrun tests against. A 20-byte payload with one
  // escape byte gives 19 bytes and 152 bits. A 300-byte one fills all 256 bytes and gets
  // INT64_MAX, since its real end lies beyond the area. A payload of exactly 256 bytes without
  // escapes is whole and gets 2048 bits.
  void Load(const uint8_t* src, uint32_t srcLength) {
    length = EBSPToRBSP(src, srcLength, bytes, kWorkAreaSize);
    availableBits = srcLength > length && length == kWorkAreaSize ? INT64_MAX : 8ll * length;
  }
  // Ending exactly on the last bit is no overrun. Callers read first and test afterwards, so a
  // value must not be stored or used before this has been asked.
  bool Overrun(const CBitReader& reader) const { return reader.GetBitPos() > availableBits; }
};

// Skips in steps of at most 32 bits: 88 becomes 32, 32 and 24. For 0 the reader is left untouched,
// which callers use for fields of variable width.
void SkipLong(CBitReader& reader, uint64_t n) {
  for (; n > 32; n -= 32) {
    reader.SkipBits(32);
  }
  if (n > 0) {
    reader.SkipBits(static_cast<uint32_t>(n));
  }
}

uint32_t ReadBitsOrZero(CBitReader& reader, uint32_t n) { return n == 0 ? 0 : reader.ReadBits(n); }

// With the flag set there is one group of three codes for each sub-layer, otherwise one group for
// the highest. With maxSubLayersMinus1 of 2 that is nine codes or three.
void SkipSubLayerOrderingInfo(CBitReader& reader, uint32_t maxSubLayersMinus1) {
  const uint32_t first = reader.ReadBit() != 0 ? 0 : maxSubLayersMinus1;
  for (uint32_t i = first; i <= maxSubLayersMinus1; ++i) {
    reader.ReadUE();  // max_dec_pic_buffering_minus1
    reader.ReadUE();  // max_num_reorder_pics
    reader.ReadUE();  // max_latency_increase_plus1
  }
}

// SubWidthC and SubHeightC (separate colour planes count as monochrome).
uint32_t SubWidthC(uint32_t chromaArrayType) { return chromaArrayType == 1 || chromaArrayType == 2 ? 2 : 1; }
// Only 4:2:0 (type 1) halves the height; 4:2:2 (type 2) halves the width alone.
uint32_t SubHeightC(uint32_t chromaArrayType) { return chromaArrayType == 1 ? 2 : 1; }

// Sub-layer non-reference, RADL and RASL pictures never serve as prevTid0Pic.
bool CanBePrevTid0Pic(uint8_t nalType) {
  // Types 0, 2 and 4 are sub-layer non-reference pictures, 6 to 9 are RADL and RASL. The reserved
  // types 10 to 15 need no case, because ParseSliceHeader refuses them before asking.
  switch (nalType) {
    case 0:
    case 2:
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
      return false;
    default:
      return true;
  }
}

// B wins over P and P over I across the slices of one buffer.
void MergeSliceType(uint32_t sliceType, uint32_t* subtype) {
  // The stream counts 0 B, 1 P, 2 I, while the record counts 0 I, 1 P, 2 B. Slices P, I, B take a
  // record from -1 to 1, leave it at 1, then raise it to 2.
  if (sliceType == 0) {
    *subtype = 2;
  } else if (sliceType == 1) {
    if (*subtype != 2) {
      *subtype = 1;
    }
  } else if (*subtype != 1 && *subtype != 2) {
    *subtype = 0;
  }
}

}  // namespace

// The reserved slice types 10 to 15 and 22 to 31 are left out, so their payloads are not read as
// slices.
bool CH265ESParser::IsVCLNal(uint8_t nalType) { return nalType <= 9 || (nalType >= 16 && nalType <= 21); }

// Accepts layer 0 alone: mask 0x81 covers the forbidden bit and the top bit of the layer id, and a
// second byte below 8 means its other five bits are 0. The bytes 42 01 pass and give type 33, an
// SPS. A temporal id field of 0 passes here and is refused in ParseSliceHeader.
bool CH265ESParser::IsValidNALHeader(uint8_t* header, uint32_t length) {
  if (header == nullptr || length < 2 || (header[0] & 0x81) != 0) {
    return false;
  }
  return header[1] < 8;
}

// Must consume exactly the bits of the structure, since the fields after it are found by position
// alone. maxSubLayersMinus1 comes from a 3-bit field, so it is at most 7 and fits the flag arrays.
void CH265ESParser::ParseProfileTierLevel(CBitReader& reader, bool profilePresent, uint32_t maxSubLayersMinus1) {
  if (profilePresent) {
    SkipLong(reader, 8 + 32 + 48);  // space, tier, idc, compatibility and constraint flags
  }
  reader.SkipBits(8);  // general_level_idc
  // The flags of all sub-layers come before the data of the first one, so they are kept until the
  // second loop.
  bool profile[8] = {};
  bool level[8] = {};
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    profile[i] = reader.ReadBit() != 0;
    level[i] = reader.ReadBit() != 0;
  }
  // The flag pairs are padded to eight once there is a sub-layer: with 2 of them, 6 pairs of
  // padding follow. With none, neither flags nor padding are sent.
  if (maxSubLayersMinus1 > 0) {
    for (uint32_t i = maxSubLayersMinus1; i < 8; ++i) {
      reader.SkipBits(2);  // reserved_zero_2bits
    }
  }
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    if (profile[i]) {
      SkipLong(reader, 88);
    }
    if (level[i]) {
      reader.SkipBits(8);
    }
  }
}

void CH265ESParser::ParseScalingListData(CBitReader& reader) {
  for (uint32_t sizeId = 0; sizeId < 4; ++sizeId) {
    // The largest size has two matrices, 0 and 3, instead of six.
    for (uint32_t matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
      // A clear flag means the list is copied from another one, so one code follows and no
      // coefficients.
      if (reader.ReadBit() == 0) {
        reader.ReadUE();  // scaling_list_pred_matrix_id_delta
        continue;
      }
      const uint32_t coefNum = sizeId == 0 ? 16 : 64;
      // The two larger sizes send a separate DC value ahead of their 64 coefficients.
      if (sizeId > 1) {
        reader.ReadSE();  // scaling_list_dc_coef_minus8
      }
      for (uint32_t i = 0; i < coefNum; ++i) {
        reader.ReadSE();
      }
    }
  }
}

// Reads over the sets to reach the fields behind them. The picture count of each set is kept
// because a predicted set has as many entries as the set before it has pictures, plus one. The
// caller must have limited count to kMaxShortTermRefPicSets. Returns false on a count out of range
// or a read past the end.
bool CH265ESParser::ParseShortTermRefPicSets(CBitReader& reader, uint32_t count, int64_t availableBits) {
  uint32_t numDeltaPocs[kMaxShortTermRefPicSets] = {};
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0 && reader.ReadBit() != 0) {  // inter_ref_pic_set_prediction_flag
      reader.ReadBit();                    // delta_rps_sign
      reader.ReadUE();                     // abs_delta_rps_minus1
      uint32_t kept = 0;
      for (uint32_t j = 0; j <= numDeltaPocs[i - 1]; ++j) {
        const bool used = reader.ReadBit() != 0;
        // The second bit is sent only when the first is 0, and the short circuit keeps to that.
        // After a set of 2 pictures, the bits 1, 01, 00 are three entries of which two are kept.
        if (used || reader.ReadBit() != 0) {
          ++kept;
        }
      }
      if (kept > kMaxDeltaPocs) {
        return false;
      }
      numDeltaPocs[i] = kept;
    } else {
      const uint32_t negative = reader.ReadUE();
      const uint32_t positive = reader.ReadUE();
      // Tested before the two are added, so large codes can neither wrap the sum nor drive the
      // loop below.
      if (negative > kMaxPicsPerDirection || positive > kMaxPicsPerDirection) {
        return false;
      }
      numDeltaPocs[i] = negative + positive;
      for (uint32_t j = 0; j < numDeltaPocs[i]; ++j) {
        reader.ReadUE();   // delta_poc_s0/s1_minus1
        reader.ReadBit();  // used_by_curr_pic_s0/s1_flag
      }
    }
    // Tested once per set, so a short payload ends the work early. When the payload filled the
    // work area this does not trigger, and the count limits alone bound the loops.
    if (reader.GetBitPos() > availableBits) {
      return false;
    }
  }
  return true;
}

// Shared by ParseSPS and GetSPSInfo. On success the reader stands at the luma bit depth, where
// both callers go on reading. On failure head may be partly filled and must not be used.
bool CH265ESParser::ReadSpsHead(CBitReader& reader, const char* function, SpsHead* head) {
  reader.SkipBits(4);  // sps_video_parameter_set_id
  head->maxsublayersminus1 = reader.ReadBits(3);
  if (head->maxsublayersminus1 == 7) {
    ZM_LOG(3, kSourcePath, function, "sps max_sub_layer  is out of range.\n");
    return false;
  }
  reader.SkipBits(1);  // sps_temporal_id_nesting_flag
  ParseProfileTierLevel(reader, true, head->maxsublayersminus1);
  if (reader.ReadUE() >= 16) {
    ZM_LOG(3, kSourcePath, function, "sps id  is out of range.\n");
    return false;
  }
  const uint32_t chromaFormatIdc = reader.ReadUE();
  if (chromaFormatIdc > 3) {
    ZM_LOG(3, kSourcePath, function, "chroma_format_idc is invalid.\n");
    return false;
  }
  if (chromaFormatIdc == 3) {
    head->separatecolourplane = reader.ReadBit();
  }
  // Separate colour planes are cropped in luma units like monochrome, so the array type becomes 0
  // although the format is 4:4:4.
  head->chromaarraytype = head->separatecolourplane != 0 ? 0 : chromaFormatIdc;
  head->codedwidth = reader.ReadUE();
  head->codedheight = reader.ReadUE();
  // 64 bits wide, so that twice the sum of two 32-bit codes cannot wrap and slip past the range
  // test.
  uint64_t cropX = 0;
  uint64_t cropY = 0;
  if (reader.ReadBit() != 0) {  // conformance_window_flag
    const uint64_t left = reader.ReadUE();
    const uint64_t right = reader.ReadUE();
    const uint64_t top = reader.ReadUE();
    const uint64_t bottom = reader.ReadUE();
    // Offsets are in chroma units. A 4:2:0 picture coded as 1920x1088 with a bottom offset of 4
    // has cropY 2 * 4 = 8 and is shown as 1920x1080.
    cropX = SubWidthC(head->chromaarraytype) * (left + right);
    cropY = SubHeightC(head->chromaarraytype) * (top + bottom);
  }
  // A window as large as the picture leaves nothing to show.
  if (cropX >= head->codedwidth || cropY >= head->codedheight) {
    // A coded width or height of 0 also ends here, as a crop of 0 is not smaller than it.
    ZM_LOG(3, kSourcePath, function, "conformance window out of range.\n");
    return false;
  }
  head->width = static_cast<uint32_t>(head->codedwidth - cropX);
  head->height = static_cast<uint32_t>(head->codedheight - cropY);
  return true;
}

// Reads through the VPS for its timing and sets the record's rate from it. ParseSPS takes that
// rate as its starting value and lets the VUI override it.
int32_t CH265ESParser::ParseVPS(const uint8_t* payload, uint32_t length, ESPictureRecord* record) {
  if (length == 0) {
    return -1;
  }
  Rbsp rbsp;
  rbsp.Load(payload, length);
  CBitReader reader;
  reader.Init(rbsp.bytes, static_cast<int32_t>(rbsp.length));
  reader.SkipBits(4 + 2 + 6);  // id, base-layer flags, vps_max_layers_minus1
  const uint32_t maxSubLayersMinus1 = reader.ReadBits(3);
  reader.SkipBits(1 + 16);  // vps_temporal_id_nesting_flag, reserved
  ParseProfileTierLevel(reader, true, maxSubLayersMinus1);
  SkipSubLayerOrderingInfo(reader, maxSubLayersMinus1);
  const uint32_t maxLayerId = reader.ReadBits(6);
  const uint32_t numLayerSetsMinus1 = reader.ReadUE();
  if (numLayerSetsMinus1 > kMaxLayerSetsMinus1) {
    return -1;
  }
  // Set 0 is implied and not sent, so counting starts at 1. Each set has up to 64 flags, hence
  // SkipLong, and the test inside the loop stops a short payload from running through up to 1023
  // sets.
  for (uint32_t i = 1; i <= numLayerSetsMinus1; ++i) {
    SkipLong(reader, maxLayerId + 1);  // layer_id_included_flag
    if (rbsp.Overrun(reader)) {
      return -1;
    }
  }
  if (reader.ReadBit() != 0) {  // vps_timing_info_present_flag
    const uint32_t numUnitsInTick = reader.ReadBits(32);
    const uint32_t timeScale = reader.ReadBits(32);
    // Whole division: 30000 / 1001 gives 29. With no timing, a zero tick or a read past the end,
    // the record's rate stays as it was.
    if (!rbsp.Overrun(reader) && numUnitsInTick != 0) {
      record->rate = timeScale / numUnitsInTick;
    }
  }
  return 0;
}

// Checks each field that later reads or sizes depend on, and writes the members and the record
// only after the last check. A refused SPS therefore leaves the previous one in force.
int32_t CH265ESParser::ParseSPS(const uint8_t* payload, uint32_t length, ESPictureRecord* record) {
  if (length == 0) {
    return -1;
  }
  Rbsp rbsp;
  rbsp.Load(payload, length);
  CBitReader reader;
  reader.Init(rbsp.bytes, static_cast<int32_t>(rbsp.length));
  SpsHead head;
  if (!ReadSpsHead(reader, kFunctionParseSPS, &head)) {
    return -1;
  }
  const uint32_t bitDepthLuma = reader.ReadUE();
  const uint32_t bitDepthChroma = reader.ReadUE();
  // Both values are the depth minus 8 and can be compared as read. Without chroma planes sharing
  // the picture, the chroma depth does not matter.
  if (bitDepthLuma != bitDepthChroma && head.chromaarraytype != 0) {
    ZM_LOG(3, kSourcePath, kFunctionParseSPS, "bit_depth_luma not equal bit_depth_chroma.\n");
    return -1;
  }
  // The lsb width of every slice's picture order count: 4 to 16 bits.
  const uint64_t log2MaxPocLsb = static_cast<uint64_t>(reader.ReadUE()) + 4;
  if (log2MaxPocLsb > kMaxLog2MaxPocLsb) {
    ZM_LOG(3, kSourcePath, kFunctionParseSPS, "pic_order_cnt_lsb out range.\n");
    return -1;
  }
  SkipSubLayerOrderingInfo(reader, head.maxsublayersminus1);
  const uint32_t log2MinCbMinus3 = reader.ReadUE();
  const uint32_t log2DiffMaxMinCb = reader.ReadUE();
  const uint32_t log2MinTbMinus2 = reader.ReadUE();
  const uint32_t log2DiffMaxMinTb = reader.ReadUE();
  // CtbSizeY is 16, 32 or 64 and no coding block exceeds it.
  const uint64_t minCbLog2 = static_cast<uint64_t>(log2MinCbMinus3) + 3;
  // Added in 64 bits so that large codes cannot wrap into the valid range. Codes 0 and 3 give a
  // smallest block of 2^3 = 8 and a coding tree block of 2^6 = 64.
  const uint64_t ctbLog2 = minCbLog2 + log2DiffMaxMinCb;
  if (minCbLog2 > kMaxCtbLog2) {
    ZM_LOG(3, kSourcePath, kFunctionParseSPS, "log2_min_luma_coding_block_size Invalid.\n");
    return -1;
  }
  if (ctbLog2 < kMinCtbLog2 || ctbLog2 > kMaxCtbLog2) {
    ZM_LOG(3, kSourcePath, kFunctionParseSPS, "log2_diff_max_min_luma_coding_block_size Invalid.\n");
    return -1;
  }
  const uint64_t minTbLog2 = static_cast<uint64_t>(log2MinTbMinus2) + 2;
  if (minTbLog2 >= minCbLog2) {
    ZM_LOG(3, kSourcePath, kFunctionParseSPS, "log2_min_luma_transform_block_size Invalid.\n");
    return -1;
  }
  if (log2DiffMaxMinTb > 30) {
    ZM_LOG(3, kSourcePath, kFunctionParseSPS, "log2_diff_max_min_luma_transform_block_size Invalid.\n");
    return -1;
  }
  reader.ReadUE();  // max_transform_hierarchy_depth_inter
  reader.ReadUE();  // max_transform_hierarchy_depth_intra
  // The second flag exists only when the first is set, so the short circuit is part of the syntax.
  if (reader.ReadBit() != 0 && reader.ReadBit() != 0) {  // scaling lists enabled and sent
    ParseScalingListData(reader);
  }
  reader.SkipBits(2);           // amp_enabled_flag, sample_adaptive_offset_enabled_flag
  if (reader.ReadBit() != 0) {  // pcm_enabled_flag
    reader.SkipBits(8);
    reader.ReadUE();
    reader.ReadUE();
    reader.SkipBits(1);
  }
  const uint32_t numShortTermRefPicSets = reader.ReadUE();
  // The count is tested first because the function called next indexes a fixed array with it.
  if (numShortTermRefPicSets > kMaxShortTermRefPicSets ||
      !ParseShortTermRefPicSets(reader, numShortTermRefPicSets, rbsp.availableBits)) {
    return -1;
  }
  if (reader.ReadBit() != 0) {  // long_term_ref_pics_present_flag
    const uint32_t numLongTerm = reader.ReadUE();
    if (numLongTerm > kMaxLongTermRefPicsSps) {
      return -1;
    }
    for (uint32_t i = 0; i < numLongTerm; ++i) {
      // Each entry is as wide as a slice's picture order count plus one flag, at most 17 bits,
      // which is why log2MaxPocLsb had to be checked first.
      reader.SkipBits(static_cast<uint32_t>(log2MaxPocLsb) + 1);  // lt_ref_pic_poc_lsb_sps and its flag
    }
    if (rbsp.Overrun(reader)) {
      return -1;
    }
  }
  reader.SkipBits(2);  // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag
  uint32_t rate = record->rate;
  if (reader.ReadBit() != 0) {      // vui_parameters_present_flag
    // The value 255 means an explicit aspect ratio, sent as two 16-bit numbers.
    if (reader.ReadBit() != 0 && reader.ReadBits(8) == 255) {  // aspect_ratio_idc
      reader.SkipBits(32);
    }
    if (reader.ReadBit() != 0) {    // overscan_info_present_flag
      reader.SkipBits(1);
    }
    if (reader.ReadBit() != 0) {    // video_signal_type_present_flag
      reader.SkipBits(4);
      if (reader.ReadBit() != 0) {  // colour_description_present_flag
        reader.SkipBits(24);
      }
    }
    if (reader.ReadBit() != 0) {    // chroma_loc_info_present_flag
      reader.ReadUE();
      reader.ReadUE();
    }
    reader.SkipBits(3);             // neutral_chroma, field_seq, frame_field_info flags
    if (reader.ReadBit() != 0) {    // default_display_window_flag
      for (int i = 0; i < 4; ++i) {
        reader.ReadUE();
      }
    }
    if (reader.ReadBit() != 0) {    // vui_timing_info_present_flag
      const uint32_t numUnitsInTick = reader.ReadBits(32);
      const uint32_t timeScale = reader.ReadBits(32);
      // Zero stands for no usable timing: a zero tick, a read past the end, or less than one
      // picture a second. The rate from the VPS then stays.
      const uint32_t vuiRate = numUnitsInTick != 0 && !rbsp.Overrun(reader) ? timeScale / numUnitsInTick : 0;
      if (vuiRate != 0) {
        if (rate != 0 && rate != vuiRate) {
          ZM_LOG(3, kSourcePath, kFunctionParseSPS, "Rate is not same in VPS and VUI, prior to use VUI\n");
        }
        rate = vuiRate;
      }
    }
  }
  // Only a whole SPS replaces the one slice headers are read with.
  m_nPicWidth = head.codedwidth;
  m_nPicHeight = head.codedheight;
  m_nLog2MinCbMinus3 = log2MinCbMinus3;
  m_nLog2DiffMaxMinCb = log2DiffMaxMinCb;
  m_nSeparateColourPlane = head.separatecolourplane;
  m_nBitDepthLuma = bitDepthLuma + 8;
  m_nLog2MaxPocLsb = static_cast<uint32_t>(log2MaxPocLsb);
  const uint64_t ctbSize = 1ull << ctbLog2;
  // Rounds up, since partial blocks at the right and bottom edges count. 1920x1088 with 64-sized
  // blocks is 30 * 17 = 510.
  const uint64_t picSizeInCtbs =
      ((head.codedwidth + ctbSize - 1) / ctbSize) * ((head.codedheight + ctbSize - 1) / ctbSize);
  // Finds the smallest width that can number all blocks: 510 needs 9 bits, as 2^9 is 512. A
  // picture of a single block needs 0, and slices then carry no address bits.
  m_nSliceAddressBits = 0;
  while ((1ull << m_nSliceAddressBits) < picSizeInCtbs) {
    ++m_nSliceAddressBits;
  }
  record->width = head.width;
  record->height = head.height;
  // 25 is reported when neither VPS nor VUI gave a rate.
  record->rate = rate != 0 ? rate : 25;
  return 0;
}

// Keeps the three values that decide which optional bits stand in a slice header. One set is held,
// that of the last PPS read in full.
int32_t CH265ESParser::ParsePPS(const uint8_t* payload, uint32_t length) {
  if (length == 0) {
    return -1;
  }
  Rbsp rbsp;
  rbsp.Load(payload, length);
  CBitReader reader;
  reader.Init(rbsp.bytes, static_cast<int32_t>(rbsp.length));
  reader.ReadUE();  // pps_pic_parameter_set_id
  reader.ReadUE();  // pps_seq_parameter_set_id
  const uint32_t dependentSliceSegmentsEnabled = reader.ReadBit();
  const uint32_t outputFlagPresent = reader.ReadBit();
  const uint32_t numExtraSliceHeaderBits = reader.ReadBits(3);
  if (rbsp.Overrun(reader)) {
    return -1;  // filler bits, not flags: keep the last PPS
  }
  m_nDependentSliceSegmentsEnabled = dependentSliceSegmentsEnabled;
  m_nOutputFlagPresent = outputFlagPresent;
  m_nNumExtraSliceHeaderBits = numExtraSliceHeaderBits;
  return 0;
}

// Reads up to the slice type, using the last SPS and PPS for the widths of the optional fields.
// Returns false for a dependent segment, which has no slice type of its own. The reader's bounds
// are not tested here, so callers ask Overrun afterwards.
bool CH265ESParser::ReadSliceStart(CBitReader& reader, uint8_t nalType, uint32_t* firstSliceSegment) const {
  *firstSliceSegment = reader.ReadBit();
  if (nalType >= NAL_BLA_W_LP && nalType <= NAL_RSV_IRAP_23) {
    reader.SkipBits(1);  // no_output_of_prior_pics_flag
  }
  reader.ReadUE();  // slice_pic_parameter_set_id
  if (*firstSliceSegment == 0) {
    // The flag is present only when the PPS enables it, and it comes before the address. Reading
    // it without that condition would shift the address and every later field by a bit.
    const bool dependent = m_nDependentSliceSegmentsEnabled != 0 && reader.ReadBit() != 0;
    SkipLong(reader, m_nSliceAddressBits);
    if (dependent) {
      return false;
    }
  }
  SkipLong(reader, m_nNumExtraSliceHeaderBits);
  return true;
}

// Refuses only an empty payload. Other slices it can't use return 0, since a non-zero result would
// stop WalkUnits and lose the units that follow.
int32_t CH265ESParser::ParseSlice(const uint8_t* payload, uint32_t length, uint8_t nalType, ESPictureRecord* record) {
  if (length == 0) {
    return -1;
  }
  Rbsp rbsp;
  rbsp.Load(payload, length);
  CBitReader reader;
  reader.Init(rbsp.bytes, static_cast<int32_t>(rbsp.length));
  uint32_t firstSliceSegment = 0;
  if (!ReadSliceStart(reader, nalType, &firstSliceSegment)) {
    return 0;  // a dependent segment takes its type from the segment before
  }
  const uint32_t sliceType = reader.ReadUE();
  if (rbsp.Overrun(reader)) {
    return 0;  // a header cut short says nothing about the picture
  }
  if (sliceType > 2) {
    ZM_LOG(3, kSourcePath, kFunctionParseSlice, "Unknown Slice Type %d\n", static_cast<int>(sliceType));
    return 0;
  }
  MergeSliceType(sliceType, &record->subtype);
  return 0;
}

// Extends the lsb to a full count by picking the msb that lands nearest the previous reference.
// With 4-bit lsbs and a previous count of 30 (msb 16, lsb 14), an lsb of 2 is 12 behind, at least
// half of 16, so the msb moves to 32 and the count is 34. From 34, an lsb of 14 goes back to 30.
int32_t CH265ESParser::ComputePOC(int32_t prevTid0Poc, uint32_t lsb, uint8_t nalType) const {
  const int64_t maxLsb = 1ll << m_nLog2MaxPocLsb;
  // The remainder of a negative count is negative, so it is shifted into range: -3 with 16 gives
  // 13, and prevMsb becomes -16.
  const int64_t prevLsb = ((prevTid0Poc % maxLsb) + maxLsb) % maxLsb;
  const int64_t prevMsb = prevTid0Poc - prevLsb;
  const int64_t current = lsb;
  int64_t msb = prevMsb;
  if (current < prevLsb && prevLsb - current >= maxLsb / 2) {
    msb = prevMsb + maxLsb;
  } else if (current > prevLsb && current - prevLsb > maxLsb / 2) {
    msb = prevMsb - maxLsb;
  }
  // A BLA picture starts a new count, so its lsb alone is the result.
  if (nalType >= NAL_BLA_W_LP && nalType <= NAL_BLA_N_LP) {
    msb = 0;
  }
  // Counts of a hostile stream may run away; they wrap rather than overflow.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(msb + current)));
}

// Takes the unit from its header byte on. The caller clears result, because fields that don't
// apply are left unwritten. Success on an independent segment may also move m_nPrevTid0Poc, the
// base for the next count, so each slice should be read in stream order.
bool CH265ESParser::ParseSliceHeader(const uint8_t* nal, uint32_t length, SliceHeaderInfo* result) {
  if (length < 3 || (nal[0] & 0x80) != 0) {
    return false;
  }
  const uint8_t nalType = (nal[0] >> 1) & 0x3F;
  const uint32_t temporalIdPlus1 = nal[1] & 0x07;
  if ((nalType >= 10 && nalType <= 15) || nalType > 21 || temporalIdPlus1 == 0) {
    return false;
  }
  Rbsp rbsp;
  rbsp.Load(nal + 2, length - 2);
  CBitReader reader;
  reader.Init(rbsp.bytes, static_cast<int32_t>(rbsp.length));
  if (!ReadSliceStart(reader, nalType, &result->firstslicesegmentinpic)) {
    // picordercnt stays unset here, so callers must look at this flag before using the count.
    result->dependentslicesegment = 1;
    return !rbsp.Overrun(reader);
  }
  result->slicetype = reader.ReadUE();
  if (result->slicetype > 2) {
    ZM_LOG(3, kSourcePath, kFunctionParseSliceHeader, "Unknown Slice Type %d\n",
           static_cast<int>(result->slicetype));
    return false;
  }
  MergeSliceType(result->slicetype, &result->subtype);
  // These optional fields sit between the slice type and the count. A stale PPS or SPS would make
  // the lsb start at the wrong bit.
  if (m_nOutputFlagPresent != 0) {
    reader.SkipBits(1);  // pic_output_flag
  }
  if (m_nSeparateColourPlane != 0) {
    reader.SkipBits(2);  // colour_plane_id
  }
  int32_t poc = 0;
  // IDR slices carry no lsb, and their count is 0.
  if (nalType != NAL_IDR_W_RADL && nalType != NAL_IDR_N_LP) {
    poc = ComputePOC(m_nPrevTid0Poc, ReadBitsOrZero(reader, m_nLog2MaxPocLsb), nalType);
  }
  // Comes before the result and m_nPrevTid0Poc are written, so a header cut short cannot spoil the
  // counts of later pictures.
  if (rbsp.Overrun(reader)) {
    return false;
  }
  result->picordercnt = poc;
  // Only pictures of the lowest temporal layer serve as the base.
  if (temporalIdPlus1 == 1 && CanBePrevTid0Pic(nalType)) {
    m_nPrevTid0Poc = poc;
  }
  return true;
}

// Takes the unit from its header byte, after the three bytes of the start code. A non-zero result
// ends the walk of the buffer; types without a reader return 0 and are passed over.
int32_t CH265ESParser::ParseNAL(const uint8_t* nal, uint32_t length, ESPictureRecord* record) {
  if ((nal[0] & 0x80) != 0) {
    return -1;
  }
  const uint8_t nalType = (nal[0] >> 1) & 0x3F;
  // A unit cut within its header has no payload, which its reader refuses.
  const uint8_t* payload = nal + 2;
  // The next start code can begin in this unit's header bytes, making length 0 or 1; the
  // subtraction would then wrap.
  const uint32_t payloadLength = length > 2 ? length - 2 : 0;
  switch (nalType) {
    case NAL_VPS:
      return ParseVPS(payload, payloadLength, record);
    case NAL_SPS:
      return ParseSPS(payload, payloadLength, record);
    case NAL_PPS:
      return ParsePPS(payload, payloadLength);
    default:
      return IsVCLNal(nalType) ? ParseSlice(payload, payloadLength, nalType, record) : 0;
  }
}

// Three start-code bytes and two header bytes must fit. That test comes first, as the remaining
// length would otherwise wrap below zero.
bool CH265ESParser::IsUnitAt(uint8_t* data, uint32_t length, uint32_t p) {
  return p + 5 <= length && IsValidNALHeader(data + p + 3, length - p - 3);
}

// next(from) must return the offset of the first unit at or after from, or length when there is
// none. Each unit runs to the start of the next, so a start code with a refused header stays
// inside the unit before it. The first failing unit ends the walk with -1, while the record keeps
// what earlier units wrote.
template <typename Next>
int32_t CH265ESParser::WalkUnits(uint8_t* data, uint32_t length, ESPictureRecord* record, Next next) {
  if (data == nullptr || length == 0) {
    return -1;
  }
  uint32_t p = next(0);
  // A four-byte start code has its three-byte part at offset 1, so 0 and 1 are ordinary. Anything
  // later means bytes ahead of the first unit, or no unit at all, which is not an error.
  if (p >= 2) {
    ZM_LOG(3, kSourcePath, kFunctionParseZM, "MAYBE something wrong in H265 data.\n");
    if (p == length) {
      return 0;
    }
  }
  while (p < length) {
    const uint32_t following = next(p + 1);
    if (ParseNAL(data + p + 3, following - p - 3, record) != 0) {
      return -1;
    }
    p = following;
  }
  return 0;
}

int32_t CH265ESParser::Parse_ZM(uint8_t* data, uint32_t length, ESPictureRecord* record) {
  // A unit is noted only when both header bytes lie in the buffer.
  const uint32_t end = length < 2 ? 0 : length - 2;
  return WalkUnits(data, length, record, [&](uint32_t from) {
    for (uint32_t p = FindStartCode(data, from, end); p < end; p = FindStartCode(data, p + 1, end)) {
      if (IsUnitAt(data, length, p)) {
        return p;
      }
    }
    return length;
  });
}

int32_t CH265ESParser::ReportPicture(const ESPictureRecord& record, int32_t result, FrameInfo* frame) {
  frame->framesubtype = record.subtype;
  if (record.subtype != 0) {
    frame->rate = m_nCachedRate;
    frame->width = m_nCachedWidth;
    frame->height = m_nCachedHeight;
    frame->picturestructure = m_nCachedPicStructure;
  } else if (record.width != 0 && record.height != 0) {
    m_nCachedRate = frame->rate = record.rate;
    m_nCachedWidth = frame->width = record.width;
    m_nCachedHeight = frame->height = record.height;
    m_nCachedPicStructure = frame->picturestructure = record.picturestructure;
  } else {
    frame->rate = m_nCachedRate;
    frame->width = m_nCachedWidth;
    frame->height = m_nCachedHeight;
    frame->picturestructure = record.picturestructure;
  }
  frame->bitdepth = m_nBitDepthLuma;
  return result;
}

int32_t CH265ESParser::Parse(uint8_t* data, uint32_t length, FrameInfo* frame) {
  if (frame == nullptr) {
    return -1;
  }
  ESPictureRecord record{};
  record.subtype = static_cast<uint32_t>(-1);
  return ReportPicture(record, Parse_ZM(data, length, &record), frame);
}

int32_t CH265ESParser::ParseUnits(uint8_t* data, uint32_t length, const uint32_t* units, uint32_t count,
                                  FrameInfo* frame) {
  if (frame == nullptr) {
    return -1;
  }
  ESPictureRecord record{};
  record.subtype = static_cast<uint32_t>(-1);
  uint32_t listed = 0;  // the first entry not yet passed by the walk
  const int32_t result = WalkUnits(data, length, &record, [&](uint32_t from) {
    // Entries behind the walk (out of order or passed over) are not units.
    uint32_t q = length;
    // An entry that is returned is not counted as passed; the next call starts beyond it and drops
    // it then. Since listed moves only forward, the list is gone through once per buffer.
    for (; listed < count; ++listed) {
      if (units[listed] >= from && IsUnitAt(data, length, units[listed])) {
        q = units[listed];
        break;
      }
    }
    // After the unit at from - 1 a list may lack a start code that begins
    // in its header bytes (from + 2, from + 3); the search meets those
    // before the next listed one, so the first places are looked at here.
    for (uint32_t p = from; p < q && p < from + 4; ++p) {
      // The length test precedes the byte reads and keeps them within the buffer.
      if (p + 5 <= length && data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 1 && IsUnitAt(data, length, p)) {
        return p;
      }
    }
    return q;
  });
  return ReportPicture(record, result, frame);
}

// The parse result is ignored: a type found before a failing unit still counts, and -1 means no
// slice gave one. The cached picture values stay, but parameter sets in the buffer do replace the
// stored ones.
int32_t CH265ESParser::GetFrameType(uint8_t* data, uint32_t length) {
  ESPictureRecord record{};
  record.subtype = static_cast<uint32_t>(-1);
  Parse_ZM(data, length, &record);
  return static_cast<int32_t>(record.subtype);
}

// p is the offset of a start code. The slice starts a picture when its first-segment bit, the top
// bit of the first payload byte, is set, or when its count differs from the last one. The second
// test finds the change even if the first slice was lost: a count of 9 after 8 is new with the bit
// clear.
bool CH265ESParser::IsNewPicture(uint8_t* data, uint32_t length, uint32_t p) {
  SliceHeaderInfo slice{};
  if (!ParseSliceHeader(data + p + 3, length - p - 3, &slice) || slice.dependentslicesegment != 0) {
    return false;  // a dependent segment continues the picture of the one before
  }
  const bool isNew = (data[p + 5] & 0x80) != 0 || slice.picordercnt != m_nLastPoc;
  // Remembered whatever the answer, so asking twice about the same slice can give true and then
  // false when its first-segment bit is clear.
  m_nLastPoc = slice.picordercnt;
  return isNew;
}

bool CH265ESParser::IsFrameStart(uint8_t* data, uint32_t length) {
  // Both header bytes and the first payload byte lie in the buffer.
  return AnyStartCode(data, length, 3, [&](uint32_t p) {
    // The order matters: IsNewPicture changes the stored counts and may run only for a valid slice
    // unit.
    return IsValidNALHeader(data + p + 3, length - p - 3) && IsVCLNal((data[p + 3] >> 1) & 0x3F) &&
           IsNewPicture(data, length, p);
  });
}

// Unlike IsFrameStart, it also takes a parameter set as a boundary, and does so without touching
// the stored counts.
bool CH265ESParser::IsFrameBoundary(uint8_t* data, uint32_t length) {
  return AnyStartCode(data, length, 2, [&](uint32_t p) {
    if (!IsValidNALHeader(data + p + 3, length - p - 3)) {
      return false;
    }
    const uint8_t nalType = (data[p + 3] >> 1) & 0x3F;
    if (nalType == NAL_VPS || nalType == NAL_SPS || nalType == NAL_PPS) {
      return true;
    }
    // The scan asks for the two header bytes only, enough for a parameter set, so the first
    // payload byte of a slice is tested here.
    return IsVCLNal(nalType) && p + 5 < length && IsNewPicture(data, length, p);
  });
}

// Reads the first SPS found and writes to info alone, leaving the values that slice headers are
// read with as they were. The least useful length is 6: start code, two header bytes and one
// payload byte.
bool CH265ESParser::GetSPSInfo(uint8_t* data, uint32_t length, SPSInfo* info) {
  if (data == nullptr || info == nullptr || length < 6) {
    return false;
  }
  const uint32_t end = length - 3;
  const uint32_t p = FindStartCodeWhere(data, 0, end, [&](uint32_t at) {
    return IsValidNALHeader(data + at + 3, length - at - 3) && ((data[at + 3] >> 1) & 0x3F) == NAL_SPS;
  });
  if (p >= end) {
    return false;
  }
  Rbsp rbsp;
  // The header test has required two bytes after the start code, so this subtraction cannot wrap.
  rbsp.Load(data + p + 5, length - p - 5);
  CBitReader reader;
  reader.Init(rbsp.bytes, static_cast<int32_t>(rbsp.length));
  SpsHead head;
  if (!ReadSpsHead(reader, kFunctionGetSPSInfo, &head)) {
    return false;
  }
  info->codedwidth = head.codedwidth;
  info->codedheight = head.codedheight;
  info->width = head.width;
  info->height = head.height;
  const uint32_t bitDepthLuma = reader.ReadUE();
  // The second read is the chroma depth, next in the stream. When the two differ, bitdepth keeps
  // the caller's value and the sizes still count as found.
  if (bitDepthLuma == reader.ReadUE()) {
    info->bitdepth = bitDepthLuma + 8;
  }
  return true;
}

}  // namespace Quenor::Zolmar
