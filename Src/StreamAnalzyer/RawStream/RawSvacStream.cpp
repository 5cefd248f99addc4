/*
 * Cuts pictures one unit late: a unit is complete only at the next start code, so OnStartCode
 * first has the previous unit judged by its saved type and then records the new one. A finished
 * picture ends at m_nPrevStart, where the unit just judged begins the next frame. Sequence headers
 * set the size and rate that later frames carry.
 */
#include "StreamAnalzyer/RawStream/RawSvacStream.h"

#include "LogicData.h"

namespace Quenor::Zolmar {
namespace {

// No header byte follows this code, so the scan stops at it without calling OnStartCode, and
// EndAtFlush closes the last unit instead.
constexpr uint8_t kFlushBytes[] = {0x00, 0x00, 0x00, 0x01};
// The header byte.
constexpr uint32_t kUnitBytes = 1;
constexpr uint32_t kNoSubType = 0xFFFFFFFFu;
constexpr uint8_t NAL_SEQUENCE_HEADER = 7;

bool IsSlice(uint8_t type) { return type >= 1 && type <= 4; }

}  // namespace

CRawSvacStream::CRawSvacStream() : CRawNalStream(kFlushBytes, sizeof kFlushBytes, kUnitBytes) {}

void CRawSvacStream::ForgetPending() {
  m_nSliceCount = 0;
  m_nAccStructure = 0;
  m_nSubType = kNoSubType;
}

int64_t CRawSvacStream::OnStartCode(CLogicData* input, int64_t prefix, int64_t start, const uint8_t* unit) {
  // The type is bits 2 to 5: a header byte of 0x1C gives 7, a sequence header.
  const uint8_t type = (unit[0] >> 2) & 0x0F;
  DropPendingPastCap(start);
  if (m_nPendingStart < 0) {
    m_nPendingStart = start;
    m_nAccStructure = 0;
  } else {
    FinishUnit(input, start);
  }
  m_nPrevStart = start;
  m_nPrevType = type;
  return prefix + 3;
}

void CRawSvacStream::EndAtFlush(CLogicData* input, int64_t end) {
  if (m_nPendingStart < 0) return;
  FinishUnit(input, end);
  m_nPrevStart = end;
  EndPendingFrame(input);
}

void CRawSvacStream::FinishUnit(CLogicData* input, int64_t end) {
  if (IsSlice(m_nPrevType)) {
    FinishSlice(input, end);
    return;
  }
  // Runs before the header is parsed, so that the ended picture is reported with the old size and
  // rate.
  EndPendingFrame(input);
  if (m_nPrevType != NAL_SEQUENCE_HEADER) return;
  uint32_t got = 0;
  uint8_t* unit = PreviousUnitBytes(input, end, &got);
  if (unit == nullptr) return;
  CSvacESParser::SequenceInfo sequence{};
  m_EsParser.ParseSPS(unit, static_cast<int32_t>(got), &sequence);
  m_nWidth = sequence.width;
  m_nHeight = sequence.height;
  m_nRate = sequence.rate;
}

void CRawSvacStream::FinishSlice(CLogicData* input, int64_t end) {
  uint32_t got = 0;
  uint8_t* unit = PreviousUnitBytes(input, end, &got);
  if (unit == nullptr) return;
  CSvacESParser::SliceHeaderInfo slice{};
  m_EsParser.ParseSliceHeader(unit, static_cast<int32_t>(got), &slice);
  // A slice that does not begin its picture changes nothing.
  if (slice.sliceaddress != 0) return;
  const uint32_t f = slice.picturestructure;
  if (m_nSliceCount == 0) {
    m_nSliceCount = 1;
    m_nSubType = slice.subtype;
    m_nAccStructure |= f;
    return;
  }
  // A top field followed by a bottom field stays pending as one frame; followed by another top
  // field, it is reported alone as cut short.
  const uint32_t a = m_nAccStructure;
  if (a == PICTURE_STRUCTURE_FRAME || a == f || a == PICTURE_STRUCTURE_BOTTOM_FIELD) {
    // A whole picture, or a field that found no pair, ends at this slice.
    ReportFrame(input, m_nPendingStart, m_nPrevStart,
                a == PICTURE_STRUCTURE_FRAME ? PARSE_STATUS_OK : PARSE_STATUS_CUT_SHORT);
    StartFrameAtPrevious(slice.subtype, f);
  } else if (a == PICTURE_STRUCTURE_TOP_FIELD) {
    ++m_nSliceCount;
    m_nAccStructure = f | PICTURE_STRUCTURE_TOP_FIELD;
  }
}

void CRawSvacStream::EndPendingFrame(CLogicData* input) {
  if (m_nSliceCount == 0) return;
  ReportFrame(input, m_nPendingStart, m_nPrevStart, PARSE_STATUS_OK);
  StartFrameAtPrevious(kNoSubType, 0);
  // Cleared last because StartFrameAtPrevious counts a slice, and the unit that begins this frame
  // is none.
  m_nSliceCount = 0;
}

void CRawSvacStream::StartFrameAtPrevious(uint32_t subtype, uint32_t structure) {
  m_nPendingStart = m_nPrevStart;
  m_nSliceCount = 1;
  m_nSubType = subtype;
  m_nAccStructure = structure;
}

bool CRawSvacStream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (!TakeFrameBytes(input, start, m_nFrameLength, frame)) return false;
  // Advances the video counter, so it follows the byte check: a refused frame uses up no number.
  SetVideoFields(frame, ENCODE_TYPE_SVAC, STREAM_TYPE_SVAC);
  frame->framesubtype = m_nSubType;
  frame->width = m_nWidth;
  frame->height = m_nHeight;
  frame->rate = m_nRate;
  return true;
}

}  // namespace Quenor::Zolmar
