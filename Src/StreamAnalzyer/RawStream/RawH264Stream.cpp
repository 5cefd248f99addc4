/*
 * Splits H.264 NAL units into pictures. OnStartCode opens a pending frame at a unit that may start
 * one and passes later units to OnUnit, which examines the unit before, since its bytes are
 * complete only once the next start code is known. An SPS read this way updates size and rate; a
 * slice updates the picture structure, frame number and slice-type flags, from which FinishSlice
 * decides whether the pending picture ends at the new unit, ends before the finished slice, or
 * goes on. BuildFrame then fills the frame and clears the slice-type flags for the next picture.
 */
#include "StreamAnalzyer/RawStream/RawH264Stream.h"

#include "LogicData.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kSourcePath = "Src\\StreamAnalzyer\\RawStream";
constexpr uint32_t kDefaultRate = 25;
// An SPS start code and header: it ends the pending picture.
constexpr uint8_t kFlushBytes[] = {0x00, 0x00, 0x00, 0x01, 0x67, 0x4D};
// The header byte and the byte after it, which tells whether a slice
// begins a picture.
constexpr uint32_t kUnitBytes = 2;

constexpr uint8_t NAL_SLICE = 1;
constexpr uint8_t NAL_IDR = 5;
constexpr uint8_t NAL_SEI = 6;
constexpr uint8_t NAL_SPS = 7;
constexpr uint8_t NAL_PPS = 8;
constexpr uint8_t NAL_AUD = 9;

bool IsScannedType(uint8_t type) { return (type >= 1 && type <= 13) || type == 19; }
bool IsSlice(uint8_t type) { return type == NAL_SLICE || type == NAL_IDR; }
// Slice types repeat after five values: 2 and 7 are I, 4 and 9 are SI, and likewise 1 and 6 are B.
bool IsIntraSliceType(uint32_t t) { return t == 2 || t == 4 || t == 7 || t == 9; }
bool IsBSliceType(uint32_t t) { return t == 1 || t == 6; }

}  // namespace

CRawH264Stream::CRawH264Stream() : CRawNalStream(kFlushBytes, sizeof kFlushBytes, kUnitBytes) {}

int CRawH264Stream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input != nullptr && sink != nullptr && ResumePosition() >= int64_t{input->GetSize()}) {
    m_pCallBack = sink;
    const int64_t size = input->GetSize();
    ZM_LOG(3, kSourcePath, "Quenor::Zolmar::CRawH264Stream::ParseData",
           "m_nCurParseIndex >= logicDataSize ! It's impossible!\n");
    ResetScan();
    return size > 0 ? KeepTail(input, size - 1) : 0;
  }
  return CRawNalStream::ParseData(input, sink);
}

void CRawH264Stream::EndAtFlush(CLogicData* /*input*/, int64_t /*end*/) { m_bStartAtAnyNal = true; }

void CRawH264Stream::ResetParse() {
  CRawNalStream::ResetParse();
  m_bStartAtAnyNal = false;
}

// m_nLastFrameNum may stay stale, as FinishSlice compares it only while m_nAccStructure is
// nonzero, which takes a finished slice first.
void CRawH264Stream::ForgetPending() {
  m_nPrevType = 0;
  m_nAccStructure = 0;
  m_bNewPicture = false;
  m_bFrameNumChanged = false;
  m_bIntraSlice = false;
  m_bBSlice = false;
}

int64_t CRawH264Stream::OnStartCode(CLogicData* input, int64_t prefix, int64_t start, const uint8_t* unit) {
  uint8_t h = unit[0];
  const uint8_t type = h & 0x1F;
  // A unit skipped here changes no state, so its bytes stay inside a frame already pending.
  if (!m_EsParser.IsValidNALHeader(&h, 1) || !IsScannedType(type)) return prefix + 3;
  // May leave nothing pending, so it has to come before the test that chooses between opening a
  // frame and OnUnit.
  DropPendingPastCap(start);
  if (m_nPendingStart < 0) {
    if (type == NAL_SPS || type == NAL_IDR || m_bStartAtAnyNal) {
      m_bStartAtAnyNal = false;
      m_nPendingStart = start;
      m_nPrevStart = start;
      m_nPrevType = type;
    }
  } else {
    OnUnit(input, start, type, unit[1]);
  }
  return prefix + 3;
}

void CRawH264Stream::OnUnit(CLogicData* input, int64_t start, uint8_t type, uint8_t next) {
  if (IsSlice(m_nPrevType)) {
    FinishSlice(input, start, type, next);
    return;
  }
  if (m_nPrevType == NAL_SPS) FinishSPS(input, start);
  m_nPrevStart = start;
  m_nPrevType = type;
}

void CRawH264Stream::FinishSPS(CLogicData* input, int64_t start) {
  uint32_t got = 0;
  uint8_t* sps = PreviousUnitBytes(input, start, &got);
  if (sps == nullptr) {
    ZM_LOG(3, kSourcePath, "Quenor::Zolmar::CRawH264Stream::ParseData", "pSPS is NULL, Something is wrong!\n");
    return;
  }
  CH264ESParser::SPSResult result{};
  // A damaged SPS keeps the size and rate of the last good one.
  if (m_EsParser.ParseSPS(sps, got, &result) != 0) return;
  m_nWidth = result.width;
  m_nHeight = result.height;
  m_nRate = result.rate != 0 ? result.rate : kDefaultRate;
}

void CRawH264Stream::FinishSlice(CLogicData* input, int64_t start, uint8_t type, uint8_t next) {
  // If the slice bytes cannot be had, these zeros stand, and slice type 0 counts as neither intra
  // nor B.
  CH264ESParser::SliceHeaderInfo slice{};
  uint32_t got = 0;
  uint8_t* bytes = PreviousUnitBytes(input, start, &got);
  if (bytes == nullptr) {
    ZM_LOG(3, kSourcePath, "Quenor::Zolmar::CRawH264Stream::ParseData", "pSlice is NULL, Something is wrong!\n");
  } else {
    m_EsParser.ParseSliceHeader(bytes, static_cast<int32_t>(got), &slice);
  }
  const bool intra = IsIntraSliceType(slice.slicetype);
  const bool bSlice = IsBSliceType(slice.slicetype);
  const uint32_t s = slice.picturestructure;
  // A nonzero m_nAccStructure means a field waits for its pair; the same field again, or a whole
  // frame, cannot be that pair.
  if (s == m_nAccStructure || (s == PICTURE_STRUCTURE_FRAME && m_nAccStructure != 0)) m_bNewPicture = true;
  // Has to compare before m_nLastFrameNum is overwritten below.
  m_bFrameNumChanged = m_nAccStructure != 0 && slice.framenum != m_nLastFrameNum;
  m_nLastStructure = s;
  m_nLastFrameNum = slice.framenum;
  // Set ahead of the branches because OnUnit returns right after this call without recording the
  // type itself.
  m_nPrevType = type;

  if (type == NAL_SPS || type == NAL_PPS || type == NAL_SEI || type == NAL_AUD) {
    AddSliceType(intra, bSlice);
    ReportPicture(input, start);
    return;
  }
  // first_mb_in_slice 0: a new picture may begin here.
  if (IsSlice(type) && next >= 0x80) {
    // A first_mb_in_slice of 0 is coded as a single 1 bit, hence the 0x80 test. A first field goes
    // to the last branch and is held in m_nAccStructure; once the opposite field is finished, the
    // two combine to PICTURE_STRUCTURE_FRAME and go out together if the frame number matches. A
    // whole frame passes with its own structure alone.
    if ((m_nAccStructure | m_nLastStructure) == PICTURE_STRUCTURE_FRAME && !m_bFrameNumChanged) {
      AddSliceType(intra, bSlice);
      ReportPicture(input, start);
    } else if (m_nAccStructure != 0 && (m_bNewPicture || m_bFrameNumChanged) && m_nPrevStart > m_nPendingStart) {
      // A field without its pair, or a frame_num that moved on: the picture
      // ends where the slice just finished begins, so that slice's type is
      // the next picture's.
      ReportFrame(input, m_nPendingStart, m_nPrevStart, PARSE_STATUS_CUT_SHORT);
      // Reporting the cut picture clears the flags in BuildFrame, so adding this type earlier
      // would credit it to the wrong frame.
      AddSliceType(intra, bSlice);
      m_nPendingStart = m_nPrevStart;
      m_nAccStructure = m_nLastStructure;
      m_nPrevStart = start;
      m_bNewPicture = false;
      m_bFrameNumChanged = false;
    } else {
      AddSliceType(intra, bSlice);
      m_nAccStructure |= m_nLastStructure;
      m_nPrevStart = start;
    }
    return;
  }
  AddSliceType(intra, bSlice);
  m_nPrevStart = start;
}

void CRawH264Stream::AddSliceType(bool intra, bool bSlice) {
  m_bIntraSlice = m_bIntraSlice || intra;
  m_bBSlice = m_bBSlice || bSlice;
}

void CRawH264Stream::ReportPicture(CLogicData* input, int64_t start) {
  ReportFrame(input, m_nPendingStart, start, PARSE_STATUS_OK);
  m_nAccStructure = 0;
  m_nPendingStart = start;
  m_nPrevStart = start;
  m_bNewPicture = false;
  m_bFrameNumChanged = false;
}

bool CRawH264Stream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  const uint32_t subtype = m_bIntraSlice ? FRAME_SUBTYPE_I : m_bBSlice ? FRAME_SUBTYPE_B : FRAME_SUBTYPE_P;
  // Cleared before anything can fail, so a frame that is not built leaves no slice types to the
  // next.
  m_bIntraSlice = false;
  m_bBSlice = false;
  if (!TakeFrameBytes(input, start, m_nFrameLength, frame)) return false;
  SetVideoFields(frame, ENCODE_TYPE_H264, STREAM_TYPE_H264);
  frame->framesubtype = subtype;
  frame->width = m_nWidth;
  frame->height = m_nHeight;
  frame->rate = m_nRate;
  return true;
}

}  // namespace Quenor::Zolmar
