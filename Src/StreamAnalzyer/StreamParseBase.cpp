#include "StreamAnalzyer/StreamParseBase.h"

#include <algorithm>
#include <cstring>

#include "BoundedReader.h"
#include "ErrorCode.h"
#include "LogicData.h"

namespace Quenor::Zolmar {
namespace {

uint32_t Low32(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

}  // namespace

int64_t FindCode(CLogicData* input, const CCodePatternSet& set, int64_t from, int64_t end, uint32_t* code) {
  if (input == nullptr || from < 0) return -1;
  end = std::min<int64_t>(end, input->GetSize());
  const int64_t k = set.AnchorOffset();
  // The anchor byte of the code at p lies at p + k.
  const int64_t anchorEnd = end - 4 + k + 1;
  int64_t a = from + k;
  CSeamReader codes(input);
  while (a < anchorEnd) {
    uint32_t spanLen = 0;
    const uint8_t* span = input->GetSpan(static_cast<int32_t>(a), &spanLen);
    if (span == nullptr || spanLen == 0) return -1;
    const int64_t spanEnd = a + spanLen;
    const size_t limit = static_cast<size_t>(std::min(spanEnd, anchorEnd) - a);
    for (size_t i = set.FindAnchor(span, 0, limit); i < limit; i = set.FindAnchor(span, i + 1, limit)) {
      const int64_t p = a + static_cast<int64_t>(i) - k;
      // Most codes lie inside the span; one across its edge is gathered.
      const uint32_t candidate =
          p >= a && p + 4 <= spanEnd ? LoadBE32(span + (p - a)) : codes.BE32(static_cast<uint32_t>(p));
      if (set.Matches(candidate)) {
        if (code != nullptr) *code = candidate;
        return p;
      }
    }
    a += static_cast<int64_t>(limit);
  }
  return -1;
}

int CStreamParseBase::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  m_pCallBack = sink;
  const int64_t n = input->GetSize();
  BeginEndSearches();
  BeginParse();

  FrameInfo frame;
  FrameExtInfo ext;
  // Where the code register began afresh: no code is formed from bytes of
  // a reported frame, also when its tail was kept from the previous call.
  int64_t restart = HeldFrameBytes(input);
  int64_t from = 0;
  int64_t lastExamined = n - 1;
  for (;;) {
    uint32_t code = 0;
    const int64_t start = FindCode(input, m_SyncPatterns, std::max(from, restart), n, &code);
    if (start < 0) break;
    from = start + 1;
    if (!IsSyncCode(code)) continue;

    const uint32_t start32 = static_cast<uint32_t>(start);
    std::memset(&frame, 0, sizeof frame);
    std::memset(&ext, 0, sizeof ext);
    if (!BuildFrame(input, start32, &frame, &ext)) return FinishParse(input, start, start);
    if (frame.valid == PARSE_STATUS_OK) CheckFrame(input, start32, &frame, &ext);
    if (frame.valid == PARSE_STATUS_SEARCH_END) {
      if (!SearchFrameEnd(input, start32, &frame)) {
        if (!EndSearchGaveUp()) return FinishParse(input, start, start);
        // No end code within the longest frame the format allows: the frame
        // is damage, stepped over unreported, so that it is not held for
        // ever.
        restart = start + m_nMaxFrameLength + 1;
        lastExamined = std::max(lastExamined, restart - 1);
        continue;
      }
      const uint8_t* data = input->GetData(static_cast<int32_t>(start), static_cast<int32_t>(frame.framedatalen));
      frame.framedata = const_cast<uint8_t*>(data);
      frame.framebody = frame.framedata;
      // A body length the builder read before the end was searched may run
      // past the end found.
      if (frame.framebodylen > frame.framedatalen) frame.framebodylen = frame.framedatalen;
    }
    // A frame reported with length 0 would have the scan examine the same
    // sync code again for ever; it moves on by at least one byte.
    restart = start + std::max<int64_t>(frame.framedatalen, 1);
    lastExamined = std::max(lastExamined, restart - 1);
    input->SetFramePos(static_cast<int32_t>(start32 + (Low32(frame.framebody) - Low32(frame.framedata))),
                       static_cast<int32_t>(start32));
    CallBackFrame(&frame, &ext);
  }
  // The last four bytes examined stay, so that a code split between two
  // calls is found on the next; an input shorter than a code stays whole.
  return FinishParse(input, std::max<int64_t>(lastExamined - 3, 0), restart);
}

int CStreamParseBase::KeepWaiting(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  m_pCallBack = sink;
  BeginEndSearches();
  BeginParse();
  // No search for held bytes: the kept input begins with the frame still
  // waited for, no frame's tail, and none is held after it.
  return FinishParse(input, 0, 0);
}

int64_t CStreamParseBase::HeldFrameBytes(CLogicData* input) {
  const uint32_t count = m_nHeldCount;
  m_nHeldCount = 0;
  if (count == 0 || input->GetSize() < count) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (input->GetByte(static_cast<int32_t>(i)) != m_HeldBytes[i]) return 0;
  }
  return count;
}

int CStreamParseBase::FinishParse(CLogicData* input, int64_t keepFrom, int64_t frameEnd) {
  EndParse();
  m_nEndResume = -1;
  const int64_t size = input->GetSize();
  keepFrom = std::min(keepFrom, size);
  // Remember which kept bytes are the tail of a frame already reported.
  const int64_t held = std::clamp<int64_t>(frameEnd - keepFrom, 0, kMaxHeld);
  for (int64_t i = 0; i < held; ++i) m_HeldBytes[i] = input->GetByte(static_cast<int32_t>(keepFrom + i));
  const int result = KeepTail(input, keepFrom);
  m_nHeldCount = result == 0 ? static_cast<uint32_t>(held) : 0;
  return result;
}

void CStreamParseBase::BeginEndSearches() {
  m_nEndResume = m_nNextEndResume;
  m_nNextEndResume = -1;
}

bool CStreamParseBase::SearchFrameEnd(CLogicData* input, uint32_t start, FrameInfo* frame) {
  m_nEndSearchedTo = -1;
  m_bEndSearchGaveUp = false;
  if (FindFrameEnd(input, start, frame)) return true;
  if (m_nEndSearchedTo >= 0 && !m_bEndSearchGaveUp) m_nNextEndResume = m_nEndSearchedTo - start;
  return false;
}

void CStreamParseBase::ResetParse() {
  m_nEndSearchedTo = -1;
  m_nEndResume = -1;
  m_nNextEndResume = -1;
  m_nHeldCount = 0;
  m_nAwaitedSize = 0;
}

void CStreamParseBase::CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) {
  if (m_pCallBack != nullptr) m_pCallBack->OnFrame(frame, ext);
}

void CStreamParseBase::SetFrameLength(uint32_t start, uint32_t /*endCode*/, uint32_t endPos, FrameInfo* frame) {
  frame->framedatalen = endPos - start - 3;
}

bool CStreamParseBase::FindFrameEnd(CLogicData* input, uint32_t start, FrameInfo* frame) {
  if (input == nullptr || frame == nullptr) return false;
  const int64_t n = input->GetSize();
  const int64_t first = int64_t{start} + 4;
  if (first >= n) return false;
  // The end code lies wholly after the frame's first four bytes.
  int64_t from = first;
  if (start == 0 && m_nEndResume >= 0) from = std::max(from, m_nEndResume);
  m_nEndResume = -1;
  // An end code that begins at start + max ends a frame of max bytes.
  const int64_t limit = m_nMaxFrameLength >= 0 ? std::min(n, int64_t{start} + m_nMaxFrameLength + 4) : n;
  for (;;) {
    uint32_t code = 0;
    const int64_t q = FindCode(input, m_EndPatterns, from, limit, &code);
    if (q < 0) {
      m_nEndSearchedTo = std::max(from, limit - 3);
      m_bEndSearchGaveUp = m_nMaxFrameLength >= 0 && int64_t{start} + m_nMaxFrameLength + 4 <= n;
      return false;
    }
    if (IsFrameEndCode(code)) {
      // The slot takes the position of the end code's last byte.
      SetFrameLength(start, code, static_cast<uint32_t>(q + 3), frame);
      return true;
    }
    from = q + 1;
  }
}

}  // namespace Quenor::Zolmar
