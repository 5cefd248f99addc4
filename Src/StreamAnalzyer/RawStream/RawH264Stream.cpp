#include "StreamAnalzyer/RawStream/RawH264Stream.h"

#include <algorithm>

#include "ErrorCode.h"
#include "LogicData.h"
#include "StreamAnalzyer/RawStream/RawCodeSearch.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kSourcePath = "Src\\StreamAnalzyer\\RawStream";
// The parameter-set and slice readers look at the first 256 bytes only.
constexpr int64_t kUnitReadLimit = 256;
constexpr uint32_t kDefaultRate = 25;
// An SPS start code and header: it ends the pending picture.
constexpr uint8_t kFlushBytes[] = {0x00, 0x00, 0x00, 0x01, 0x67, 0x4D};

constexpr uint8_t NAL_SLICE = 1;
constexpr uint8_t NAL_IDR = 5;
constexpr uint8_t NAL_SEI = 6;
constexpr uint8_t NAL_SPS = 7;
constexpr uint8_t NAL_PPS = 8;
constexpr uint8_t NAL_AUD = 9;

bool IsScannedType(uint8_t type) { return (type >= 1 && type <= 13) || type == 19; }
bool IsSlice(uint8_t type) { return type == NAL_SLICE || type == NAL_IDR; }
bool IsIntraSliceType(uint32_t t) { return t == 2 || t == 4 || t == 7 || t == 9; }
bool IsBSliceType(uint32_t t) { return t == 1 || t == 6; }

}  // namespace

int CRawH264Stream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  m_pCallBack = sink;
  const int64_t size = input->GetSize();
  if (m_nCurParseIndex >= size) {
    ZM_LOG(3, kSourcePath, "Quenor::Zolmar::CRawH264Stream::ParseData",
           "m_nCurParseIndex >= logicDataSize ! It's impossible!\n");
    ResetScan();
    return size > 0 ? input->Consume(static_cast<int32_t>(size - 1)) : 0;
  }
  BeginParse();
  Scan(input);
  EndParse();
  // The next start code begins at m_nCurParseIndex - 1 at the earliest: when
  // that is past the cap the pending picture can only be dropped, so it is
  // dropped now instead of held.
  if (m_bStarted && PastFrameCap(m_nPendingStart, m_nCurParseIndex - 1)) RestartAfterDrop();
  // Nothing before the first SPS or IDR slice is ever reported, so only the
  // bytes a start code may still begin with are kept until then.
  const int64_t keep = m_bStarted ? m_nPendingStart : std::max<int64_t>(m_nCurParseIndex - 1, 0);
  m_nCurParseIndex -= keep;
  m_nPrevStart -= keep;
  m_nPendingStart = 0;
  return input->Consume(static_cast<int32_t>(keep));
}

int CRawH264Stream::FlushBuffer(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  const int rc = input->InputData(kFlushBytes, sizeof kFlushBytes);
  if (rc != 0) return rc;
  m_pCallBack = sink;
  Scan(input);
  // Nothing is carried over, the appended bytes included.
  input->Consume(static_cast<int32_t>(input->GetSize()));
  ResetScan();
  m_bStartAtAnyNal = true;
  return 0;
}

void CRawH264Stream::ResetParse() {
  CRawOwnScanStream::ResetParse();
  ResetScan();
  m_bStartAtAnyNal = false;
}

void CRawH264Stream::RestartAfterDrop() {
  // The scan itself goes on from where it stands.
  const int64_t resume = m_nCurParseIndex;
  ResetScan();
  m_nCurParseIndex = resume;
  m_bStartAtAnyNal = false;
}

void CRawH264Stream::ResetScan() {
  m_nCurParseIndex = 0;
  m_nPendingStart = 0;
  m_nPrevStart = 0;
  m_nPrevType = 0;
  m_nAccStructure = 0;
  m_bStarted = false;
  m_bNewPicture = false;
  m_bFrameNumChanged = false;
  m_bIntraSlice = false;
  m_bBSlice = false;
}

void CRawH264Stream::Scan(CLogicData* input) {
  const int64_t size = input->GetSize();
  int64_t i = m_nCurParseIndex;
  for (;;) {
    const int64_t prefix = FindCode(input, StartCodePatterns(), i, size, nullptr);
    if (prefix < 0) {
      // A start code may still begin in the last three bytes.
      i = std::max(i, size - 3);
      break;
    }
    const int64_t header = prefix + 3;
    if (header + 1 >= size) {
      // The byte after the header tells whether a slice begins a picture.
      i = prefix;
      break;
    }
    const int64_t start = StartCodeBegin(input, prefix, 0);
    uint8_t h = input->GetByte(static_cast<int32_t>(header));
    const uint8_t next = input->GetByte(static_cast<int32_t>(header + 1));
    const uint8_t type = h & 0x1F;
    i = header;
    if (!m_EsParser.IsValidNALHeader(&h, 1) || !IsScannedType(type)) continue;
    if (m_bStarted && PastFrameCap(m_nPendingStart, start)) RestartAfterDrop();
    if (!m_bStarted) {
      if (type == NAL_SPS || type == NAL_IDR || m_bStartAtAnyNal) {
        m_bStarted = true;
        m_bStartAtAnyNal = false;
        m_nPendingStart = start;
        m_nPrevStart = start;
        m_nPrevType = type;
      }
      continue;
    }
    OnStartCode(input, start, type, next);
  }
  m_nCurParseIndex = std::max<int64_t>(i, 0);
}

void CRawH264Stream::OnStartCode(CLogicData* input, int64_t start, uint8_t type, uint8_t next) {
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
  uint8_t* sps = UnitBytes(input, m_nPrevStart, start - m_nPrevStart, kUnitReadLimit, &got);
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
  CH264ESParser::SliceHeaderInfo slice{};
  uint32_t got = 0;
  uint8_t* bytes = UnitBytes(input, m_nPrevStart, start - m_nPrevStart, kUnitReadLimit, &got);
  if (bytes == nullptr) {
    ZM_LOG(3, kSourcePath, "Quenor::Zolmar::CRawH264Stream::ParseData", "pSlice is NULL, Something is wrong!\n");
  } else {
    m_EsParser.ParseSliceHeader(bytes, static_cast<int32_t>(got), &slice);
  }
  const bool intra = IsIntraSliceType(slice.slicetype);
  const bool bSlice = IsBSliceType(slice.slicetype);
  const uint32_t s = slice.picturestructure;
  if (s == m_nAccStructure || (s == PICTURE_STRUCTURE_FRAME && m_nAccStructure != 0)) m_bNewPicture = true;
  m_bFrameNumChanged = m_nAccStructure != 0 && slice.framenum != m_nLastFrameNum;
  m_nLastStructure = s;
  m_nLastFrameNum = slice.framenum;
  m_nPrevType = type;

  if (type == NAL_SPS || type == NAL_PPS || type == NAL_SEI || type == NAL_AUD) {
    AddSliceType(intra, bSlice);
    ReportPicture(input, start);
    return;
  }
  // first_mb_in_slice 0: a new picture may begin here.
  if (IsSlice(type) && next >= 0x80) {
    if ((m_nAccStructure | m_nLastStructure) == PICTURE_STRUCTURE_FRAME && !m_bFrameNumChanged) {
      AddSliceType(intra, bSlice);
      ReportPicture(input, start);
    } else if (m_nAccStructure != 0 && (m_bNewPicture || m_bFrameNumChanged) && m_nPrevStart > m_nPendingStart) {
      // A field without its pair, or a frame_num that moved on: the picture
      // ends where the slice just finished begins, so that slice's type is
      // the next picture's.
      ReportFrame(input, m_nPendingStart, m_nPrevStart, PARSE_STATUS_CUT_SHORT);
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
