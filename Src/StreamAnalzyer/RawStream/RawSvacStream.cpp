#include "StreamAnalzyer/RawStream/RawSvacStream.h"

#include <algorithm>

#include "ErrorCode.h"
#include "LogicData.h"
#include "StreamAnalzyer/RawStream/RawCodeSearch.h"

namespace Quenor::Zolmar {
namespace {

constexpr uint8_t kFlushBytes[] = {0x00, 0x00, 0x00, 0x01};
constexpr int64_t kUnitReadLimit = 256;
constexpr uint32_t kNoSubType = 0xFFFFFFFFu;
constexpr uint8_t NAL_SEQUENCE_HEADER = 7;

bool IsSlice(uint8_t type) { return type >= 1 && type <= 4; }

}  // namespace

int CRawSvacStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  m_pCallBack = sink;
  BeginParse();
  Scan(input);
  EndParse();
  // The next start code begins at m_nResume - 1 at the earliest: a pending
  // frame that could only end past the cap is dropped now.
  if (PastFrameCap(m_nPendingStart, m_nResume - 1)) DropPending();
  // Before the first start code nothing belongs to a frame: only the bytes
  // a start code may still begin with are kept.
  const int64_t keep = m_nPendingStart >= 0 ? m_nPendingStart : std::max<int64_t>(m_nResume - 1, 0);
  m_nResume -= keep;
  m_nPrevStart -= keep;
  if (m_nPendingStart >= 0) m_nPendingStart = 0;
  return input->Consume(static_cast<int32_t>(keep));
}

int CRawSvacStream::FlushBuffer(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  const int rc = input->InputData(kFlushBytes, sizeof kFlushBytes);
  if (rc != 0) return rc;
  const int64_t end = int64_t{input->GetSize()} - int64_t{sizeof kFlushBytes};
  m_pCallBack = sink;
  Scan(input);
  if (m_nPendingStart >= 0) {
    // The appended start code ends the last unit but begins none.
    FinishUnit(input, end);
    m_nPrevStart = end;
    EndPendingFrame(input);
  }
  // Nothing is carried over, the appended bytes included.
  input->Consume(static_cast<int32_t>(input->GetSize()));
  Reset();
  return 0;
}

void CRawSvacStream::Reset() {
  m_nResume = 0;
  DropPending();
}

void CRawSvacStream::ResetParse() {
  CRawOwnScanStream::ResetParse();
  Reset();
}

void CRawSvacStream::DropPending() {
  m_nPendingStart = -1;
  m_nPrevStart = 0;
  m_nSliceCount = 0;
  m_nAccStructure = 0;
  m_nSubType = kNoSubType;
}

void CRawSvacStream::Scan(CLogicData* input) {
  const int64_t size = input->GetSize();
  int64_t i = m_nResume;
  for (;;) {
    const int64_t prefix = FindCode(input, StartCodePatterns(), i, size, nullptr);
    if (prefix < 0) {
      i = std::max(i, size - 3);
      break;
    }
    const int64_t start = StartCodeBegin(input, prefix, 0);
    const uint8_t type = (input->GetByte(static_cast<int32_t>(prefix + 3)) >> 2) & 0x0F;
    i = prefix + 3;
    if (PastFrameCap(m_nPendingStart, start)) DropPending();
    if (m_nPendingStart < 0) {
      m_nPendingStart = start;
      m_nAccStructure = 0;
    } else {
      FinishUnit(input, start);
    }
    m_nPrevStart = start;
    m_nPrevType = type;
  }
  m_nResume = std::max<int64_t>(i, 0);
}

void CRawSvacStream::FinishUnit(CLogicData* input, int64_t end) {
  if (IsSlice(m_nPrevType)) {
    FinishSlice(input, end);
    return;
  }
  EndPendingFrame(input);
  if (m_nPrevType != NAL_SEQUENCE_HEADER) return;
  uint32_t got = 0;
  uint8_t* unit = UnitBytes(input, m_nPrevStart, end - m_nPrevStart, kUnitReadLimit, &got);
  if (unit == nullptr) return;
  CSvacESParser::SequenceInfo sequence{};
  m_EsParser.ParseSPS(unit, static_cast<int32_t>(got), &sequence);
  m_nWidth = sequence.width;
  m_nHeight = sequence.height;
  m_nRate = sequence.rate;
}

void CRawSvacStream::FinishSlice(CLogicData* input, int64_t end) {
  uint32_t got = 0;
  uint8_t* unit = UnitBytes(input, m_nPrevStart, end - m_nPrevStart, kUnitReadLimit, &got);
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
  SetVideoFields(frame, ENCODE_TYPE_SVAC, STREAM_TYPE_SVAC);
  frame->framesubtype = m_nSubType;
  frame->width = m_nWidth;
  frame->height = m_nHeight;
  frame->rate = m_nRate;
  return true;
}

}  // namespace Quenor::Zolmar
