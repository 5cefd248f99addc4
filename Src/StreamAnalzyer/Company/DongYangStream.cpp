#include "StreamAnalzyer/Company/DongYangStream.h"

#include <algorithm>

#include "ErrorCode.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

namespace {
constexpr const char* kSrcPath = "Src\\StreamAnalzyer\\Company";
// The length field and the vendor's two bytes before each unit.
constexpr int64_t kUnitPrefix = 4;
}  // namespace

int CDongYangStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  m_pCallBack = sink;
  m_FrameStore.Clear();
  const int64_t n = input->GetSize();
  if (n == 0) return 0;
  if (m_nCurParseIndex >= n) {
    ZM_LOG(3, kSrcPath, "Quenor::Zolmar::CDongYangStream::ParseData",
           "[CDongYangStream] m_nCurParseIndex >= logicDataSize ! It's impossible!\n");
    m_nCurParseIndex = 0;
    m_AccessUnit.Clear();
    KeepTail(input, n - 1);
    return 0;
  }
  // The scan stays 8 bytes short of the end, so that the bytes it looks
  // at around a start code are there.
  const int64_t i = Scan(input, m_nCurParseIndex, n - 8);
  // Keep what a unit not yet whole needs: its length field and on.
  const int64_t keep = std::clamp<int64_t>(i - kUnitPrefix - 1, 0, n);
  m_nCurParseIndex = i;
  m_nLastConsumed = keep;
  return KeepTail(input, keep, {&m_nCurParseIndex, &m_nUnitStart});
}

int64_t CDongYangStream::Scan(CLogicData* input, int64_t from, int64_t limit) {
  CSeamReader seam(input);
  int64_t i = from;
  while (i < limit) {
    const uint32_t at = static_cast<uint32_t>(i);
    if (seam.At(at + 2) > 1) {
      i += 3;
      continue;
    }
    if (seam.At(at) > 1 || seam.BE24(at) != 1 || (seam.Has(at, 7) && seam.BE24(at + 4) == 0)) {
      ++i;
      continue;
    }
    // A zero two bytes before the three-byte start code: the four-byte
    // form, whose unit begins one byte earlier.
    const int64_t unitStart = i >= 2 && seam.At(at - 2) == 0 ? i - 1 : i;
    const int64_t field = unitStart - kUnitPrefix;
    if (field < 0) {
      ZM_LOG(3, kSrcPath, "Quenor::Zolmar::CDongYangStream::ParseData",
             "Header is not enough! MAYBE lost data or it's not DONGYANG stream!\n");
      i += 3;
      continue;
    }
    const uint32_t length = seam.LE16(static_cast<uint32_t>(field));
    // A unit must hold its own start code and NAL header.
    if (unitStart + length < i + 4) {
      i += 3;
      continue;
    }
    if (!seam.Has(static_cast<uint32_t>(unitStart), length)) break;
    TakeUnit(input, unitStart, length);
    i = unitStart + length;
  }
  return i;
}

void CDongYangStream::TakeUnit(CLogicData* input, int64_t start, uint32_t length) {
  m_Unit.Reset();
  if (!CPacketGather::AppendInput(&m_Unit, input, static_cast<uint32_t>(start), length)) return;
  if (m_AccessUnit.EndsBefore(&m_ESParser, m_Unit.GetData(), length)) {
    EmitAccessUnit(input);
    m_AccessUnit.Clear();
  }
  if (m_AccessUnit.Size() == 0) m_nUnitStart = start;
  m_AccessUnit.Add(m_Unit.GetData(), length);
}

void CDongYangStream::EmitAccessUnit(CLogicData* input) {
  FrameInfo frame;
  if (!m_AccessUnit.Emit(&m_FrameStore, &frame)) return;
  FinishH264Picture(&m_ESParser, STREAM_TYPE_DONGYANG, ++m_nVideoCount, &frame);
  input->SetFramePos(static_cast<int32_t>(m_nUnitStart), static_cast<int32_t>(m_nUnitStart));
  CallBackFrame(&frame, nullptr);
}

int CDongYangStream::FlushBuffer(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  m_pCallBack = sink;
  m_FrameStore.Clear();
  // The input still shows what the last call held, from before its
  // consume: the scan goes on from there, now to the end.
  const int64_t n = input->GetSize();
  m_nUnitStart += m_nLastConsumed;
  Scan(input, m_nLastConsumed + m_nCurParseIndex, n - 3);
  if (m_AccessUnit.Size() != 0 && m_ESParser.IsFrameStart(m_AccessUnit.Data(), m_AccessUnit.Size())) {
    EmitAccessUnit(input);
  }
  m_AccessUnit.Clear();
  // What follows is read as a new stream.
  m_nCurParseIndex = 0;
  m_nLastConsumed = n;
  return KeepTail(input, n);
}

void CDongYangStream::ResetParse() {
  CStreamParseBase::ResetParse();
  m_nCurParseIndex = 0;
  m_AccessUnit.Clear();
}

}  // namespace Quenor::Zolmar
