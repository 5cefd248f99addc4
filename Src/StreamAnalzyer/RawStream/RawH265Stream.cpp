#include "StreamAnalzyer/RawStream/RawH265Stream.h"

#include "LogicData.h"

namespace Quenor::Zolmar {
namespace {

constexpr uint8_t kFlushBytes[] = {0x00, 0x00, 0x00, 0x01};
// Two header bytes and the first payload byte.
constexpr uint32_t kUnitBytes = 3;

// The non-VCL units that, after the slices of a picture, begin the next
// access unit: parameter sets, the access unit delimiter, prefix SEI and
// the types reserved or left unspecified for that place.
bool BeginsAccessUnit(uint8_t type) {
  return (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) || (type >= 48 && type <= 55);
}

}  // namespace

CRawH265Stream::CRawH265Stream() : CRawNalStream(kFlushBytes, sizeof kFlushBytes, kUnitBytes) {}

int64_t CRawH265Stream::OnStartCode(CLogicData* input, int64_t prefix, int64_t start, const uint8_t* unit) {
  uint8_t header[2] = {unit[0], unit[1]};
  if (!m_EsParser.IsValidNALHeader(header, 2)) return prefix + 3;
  DropPendingPastCap(start);
  if (m_nPendingStart < 0) m_nPendingStart = start;
  const uint8_t type = (header[0] >> 1) & 0x3F;
  if (CH265ESParser::IsVCLNal(type)) {
    // first_slice_segment_in_pic_flag
    if (m_bVclSeen && (unit[2] & 0x80) != 0 && start > m_nPendingStart) {
      ReportFrame(input, m_nPendingStart, start, PARSE_STATUS_OK);
      m_nPendingStart = start;
      m_nUnitCount = 0;
    }
    m_bVclSeen = true;
  } else if (BeginsAccessUnit(type) && m_bVclSeen) {
    if (start > m_nPendingStart) ReportFrame(input, m_nPendingStart, start, PARSE_STATUS_OK);
    m_nPendingStart = start;
    m_nUnitCount = 0;
    m_bVclSeen = false;
  }
  NoteUnit(prefix);
  return prefix + 5;
}

void CRawH265Stream::NoteUnit(int64_t prefix) {
  if (m_nUnitCount < kMaxUnits) {
    m_Units[m_nUnitCount] = static_cast<uint32_t>(prefix - m_nPendingStart);
  }
  if (m_nUnitCount <= kMaxUnits) ++m_nUnitCount;
}

void CRawH265Stream::EndAtFlush(CLogicData* input, int64_t end) {
  if (m_nPendingStart >= 0 && m_bVclSeen) ReportFrame(input, m_nPendingStart, end, PARSE_STATUS_OK);
}

bool CRawH265Stream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (!TakeFrameBytes(input, start, m_nFrameLength, frame)) return false;
  SetVideoFields(frame, ENCODE_TYPE_H265, STREAM_TYPE_H265);
  if (m_nUnitCount <= kMaxUnits) {
    m_EsParser.ParseUnits(frame->framedata, frame->framedatalen, m_Units, m_nUnitCount, frame);
  } else {
    m_EsParser.Parse(frame->framedata, frame->framedatalen, frame);
  }
  m_Helper.FillVideoInfo(frame);
  return true;
}

}  // namespace Quenor::Zolmar
