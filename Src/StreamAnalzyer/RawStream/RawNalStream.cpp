#include "StreamAnalzyer/RawStream/RawNalStream.h"

#include <algorithm>
#include <cstring>

#include "ErrorCode.h"
#include "LogicData.h"
#include "StreamAnalzyer/RawStream/RawCodeSearch.h"

namespace Quenor::Zolmar {
namespace {

// The parameter-set and slice readers look at the first 256 bytes only.
constexpr int64_t kUnitReadLimit = 256;

}  // namespace

int CRawNalStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  m_pCallBack = sink;
  BeginParse();
  Scan(input);
  EndParse();
  // The next start code begins at m_nResume - 1 at the earliest: a pending
  // frame that could only end past the cap is dropped now.
  DropPendingPastCap(m_nResume - 1);
  // Before the first frame begins nothing is reported: only the bytes a
  // start code may still begin with are kept.
  const int64_t keep = m_nPendingStart >= 0 ? m_nPendingStart : std::max<int64_t>(m_nResume - 1, 0);
  return KeepTail(input, keep, {&m_nResume, &m_nPrevStart}, {&m_nPendingStart});
}

int CRawNalStream::FlushBuffer(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  const int rc = input->InputData(m_pFlushBytes, m_nFlushLength);
  if (rc != 0) return rc;
  const int64_t end = int64_t{input->GetSize()} - int64_t{m_nFlushLength};
  m_pCallBack = sink;
  Scan(input);
  EndAtFlush(input, end);
  // Nothing is carried over, the appended bytes included.
  KeepTail(input, input->GetSize());
  ResetScan();
  return 0;
}

void CRawNalStream::ResetParse() {
  CRawVideoStream::ResetParse();
  ResetScan();
}

void CRawNalStream::ResetScan() {
  m_nResume = 0;
  DropPending();
}

void CRawNalStream::DropPending() {
  m_nPendingStart = -1;
  m_nPrevStart = 0;
  ForgetPending();
}

void CRawNalStream::Scan(CLogicData* input) {
  const int64_t size = input->GetSize();
  CStartCodeSearch codes(input);
  int64_t i = m_nResume;
  for (;;) {
    const int64_t prefix = codes.Next(i);
    if (prefix < 0) {
      // A start code may still begin in the last three bytes.
      i = std::max(i, size - 3);
      break;
    }
    if (prefix + 3 + m_nUnitBytes > size) {
      i = prefix;
      break;
    }
    uint8_t unit[kMaxUnitBytes] = {};
    for (uint32_t k = 0; k < m_nUnitBytes; ++k) unit[k] = codes.Byte(prefix + 3 + k);
    i = OnStartCode(input, prefix, codes.Begin(prefix), unit);
  }
  m_nResume = std::max<int64_t>(i, 0);
}

void CRawNalStream::ReportFrame(CLogicData* input, int64_t start, int64_t end, uint32_t status) {
  FrameInfo frame;
  std::memset(&frame, 0, sizeof frame);
  m_nFrameLength = end - start;
  if (!BuildFrame(input, static_cast<uint32_t>(start), &frame, nullptr)) return;
  frame.valid = status;
  input->SetFramePos(static_cast<int32_t>(start), static_cast<int32_t>(start));
  CallBackFrame(&frame, nullptr);
}

uint8_t* CRawNalStream::PreviousUnitBytes(CLogicData* input, int64_t end, uint32_t* got) {
  return UnitBytes(input, m_nPrevStart, end - m_nPrevStart, kUnitReadLimit, got);
}

}  // namespace Quenor::Zolmar
