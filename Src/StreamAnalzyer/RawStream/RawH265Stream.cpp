#include "StreamAnalzyer/RawStream/RawH265Stream.h"

#include <algorithm>

#include "ErrorCode.h"
#include "LogicData.h"
#include "StreamAnalzyer/RawStream/RawCodeSearch.h"

namespace Quenor::Zolmar {
namespace {

constexpr uint8_t kFlushBytes[] = {0x00, 0x00, 0x00, 0x01};

// The non-VCL units that, after the slices of a picture, begin the next
// access unit: parameter sets, the access unit delimiter, prefix SEI and
// the types reserved or left unspecified for that place.
bool BeginsAccessUnit(uint8_t type) {
  return (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) || (type >= 48 && type <= 55);
}

}  // namespace

int CRawH265Stream::ParseData(CLogicData* input, IFrameCallBack* sink) {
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
  if (m_nPendingStart >= 0) m_nPendingStart = 0;
  return input->Consume(static_cast<int32_t>(keep));
}

int CRawH265Stream::FlushBuffer(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  const int rc = input->InputData(kFlushBytes, sizeof kFlushBytes);
  if (rc != 0) return rc;
  const int64_t end = int64_t{input->GetSize()} - int64_t{sizeof kFlushBytes};
  m_pCallBack = sink;
  Scan(input);
  if (m_nPendingStart >= 0 && m_bVclSeen) ReportFrame(input, m_nPendingStart, end, PARSE_STATUS_OK);
  // Nothing is carried over, the appended bytes included.
  input->Consume(static_cast<int32_t>(input->GetSize()));
  Reset();
  return 0;
}

void CRawH265Stream::Reset() {
  m_nResume = 0;
  DropPending();
}

void CRawH265Stream::ResetParse() {
  CRawOwnScanStream::ResetParse();
  Reset();
}

void CRawH265Stream::DropPending() {
  m_nPendingStart = -1;
  m_bVclSeen = false;
}

void CRawH265Stream::Scan(CLogicData* input) {
  const int64_t size = input->GetSize();
  int64_t i = m_nResume;
  for (;;) {
    const int64_t prefix = FindCode(input, StartCodePatterns(), i, size, nullptr);
    if (prefix < 0) {
      i = std::max(i, size - 3);
      break;
    }
    // Two header bytes and the first payload byte must be there.
    if (prefix + 6 > size) {
      i = prefix;
      break;
    }
    const int64_t start = StartCodeBegin(input, prefix, 0);
    uint8_t header[2] = {input->GetByte(static_cast<int32_t>(prefix + 3)),
                         input->GetByte(static_cast<int32_t>(prefix + 4))};
    const uint8_t payload = input->GetByte(static_cast<int32_t>(prefix + 5));
    if (!m_EsParser.IsValidNALHeader(header, 2)) {
      i = prefix + 3;
      continue;
    }
    i = prefix + 5;
    if (PastFrameCap(m_nPendingStart, start)) DropPending();
    if (m_nPendingStart < 0) m_nPendingStart = start;
    const uint8_t type = (header[0] >> 1) & 0x3F;
    if (CH265ESParser::IsVCLNal(type)) {
      // first_slice_segment_in_pic_flag
      if (m_bVclSeen && (payload & 0x80) != 0 && start > m_nPendingStart) {
        ReportFrame(input, m_nPendingStart, start, PARSE_STATUS_OK);
        m_nPendingStart = start;
      }
      m_bVclSeen = true;
    } else if (BeginsAccessUnit(type) && m_bVclSeen) {
      if (start > m_nPendingStart) ReportFrame(input, m_nPendingStart, start, PARSE_STATUS_OK);
      m_nPendingStart = start;
      m_bVclSeen = false;
    }
  }
  m_nResume = std::max<int64_t>(i, 0);
}

bool CRawH265Stream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (!TakeFrameBytes(input, start, m_nFrameLength, frame)) return false;
  SetVideoFields(frame, ENCODE_TYPE_H265, STREAM_TYPE_H265);
  m_EsParser.Parse(frame->framedata, frame->framedatalen, frame);
  m_Helper.FillVideoInfo(frame);
  return true;
}

}  // namespace Quenor::Zolmar
