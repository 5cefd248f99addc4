/*
 * Finds packets by a doubled magic word, takes their payloads and joins them into H.264 access
 * units, which are reported one at a time. ParseData checks the header and length, TakePayload
 * gathers, and EmitAccessUnit reports. A unit is known to be complete only when the next one
 * begins, so it is held in m_AccessUnit, even across calls.
 */
#include "StreamAnalzyer/Company/XGZTStream.h"

#include <algorithm>

#include "ErrorCode.h"

namespace Quenor::Zolmar {

int CXGZTStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  m_pCallBack = sink;
  m_FrameStore.Clear();
  const int64_t n = input->GetSize();
  if (n <= kHeaderLength) return KeepTail(input, 0);
  CSeamReader seam(input);
  int64_t i = 0;
  for (;;) {
    const int64_t h = FindWord(input, i, n, kMagic);
    if (h < 0) {
      // Keep what may be the start of a header split by the call.
      i = std::max(i, n - 7);
      break;
    }
    uint8_t scratch[kHeaderLength];
    const CBoundedReader header = seam.Window(static_cast<uint32_t>(h), kHeaderLength, scratch);
    if (!header.Ok()) {
      i = h;
      break;
    }
    if (header.PeekBE32(4) != kMagic) {
      // Moves one byte only, as a real header may begin inside the bytes just rejected.
      i = h + 1;
      continue;
    }
    const uint64_t length = header.PeekLE32(64);
    // An empty payload or one beyond the longest frame: no header here.
    if (length == 0 || length > kMaxVendorFrameLength) {
      i = h + 1;
      continue;
    }
    const uint64_t payload = static_cast<uint64_t>(h) + kHeaderLength;
    // The 4 extra bytes are the trailer, which is compared below.
    if (!seam.Has(static_cast<uint32_t>(h), kHeaderLength + length + 4)) {
      i = h;
      break;
    }
    if (header.PeekLE32(24) == 0) {
      const bool differs = seam.BE32(static_cast<uint32_t>(payload + length)) != kTrailer;
      TakePayload(input, h, static_cast<uint32_t>(length), differs);
    }
    // Stops before the trailer, so if a new header stands in its place the next search still finds
    // it.
    i = static_cast<int64_t>(payload + length);
  }
  i = std::clamp<int64_t>(i, 0, n);
  return KeepTail(input, i, {&m_nUnitStart});
}

void CXGZTStream::TakePayload(CLogicData* input, int64_t header, uint32_t length, bool trailerDiffers) {
  m_Unit.Reset();
  if (!CPacketGather::AppendInput(&m_Unit, input, static_cast<uint32_t>(header + kHeaderLength), length)) return;
  // Tested before the payload is added: one that opens a new picture must first push out the
  // gathered one, with that picture's own trailer mark.
  if (m_AccessUnit.EndsBefore(&m_ESParser, m_Unit.GetData(), length)) {
    EmitAccessUnit(input);
    m_AccessUnit.Clear();
    m_bTrailerDiffers = false;
  }
  // The first payload's header gives the position reported for the whole unit.
  if (m_AccessUnit.Size() == 0) m_nUnitStart = header;
  if (!m_AccessUnit.Add(m_Unit.GetData(), length)) m_bTrailerDiffers = false;
  // The mark goes with the access unit the payload belongs to.
  if (trailerDiffers) m_bTrailerDiffers = true;
}

void CXGZTStream::EmitAccessUnit(CLogicData* input) {
  FrameInfo frame;
  if (!m_AccessUnit.Emit(&m_FrameStore, &frame)) return;
  FinishH264Picture(&m_ESParser, STREAM_TYPE_XGZT, ++m_nVideoCount, &frame);
  if (m_bTrailerDiffers) frame.valid = PARSE_STATUS_TRAILER_MISMATCH;
  frame.taga1flag = m_bTrailerDiffers ? 1 : 0;
  input->SetFramePos(static_cast<int32_t>(m_nUnitStart), static_cast<int32_t>(m_nUnitStart));
  CallBackFrame(&frame, nullptr);
}

void CXGZTStream::ResetParse() {
  CStreamParseBase::ResetParse();
  m_AccessUnit.Clear();
  m_bTrailerDiffers = false;
}

}  // namespace Quenor::Zolmar
