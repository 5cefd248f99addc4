/*
 * Cuts H.263 input into frames by searching from one picture start code to the next, and carries
 * an unfinished search over to the following input through m_nNextEndFrom, which BeginParse moves
 * to m_nThisEndFrom for BuildFrame to use up.
 */
#include "StreamAnalzyer/RawStream/RawH263Stream.h"

#include <algorithm>

#include "LogicData.h"
#include "StreamAnalzyer/RawStream/RawCodeSearch.h"

namespace Quenor::Zolmar {
namespace {

constexpr CodePattern kPictureStartCode = {0xFFFFFC00u, 0x00008000u};
constexpr int64_t kMinBytes = 5;

}  // namespace

CRawH263Stream::CRawH263Stream() {
  SetSyncPatterns({kPictureStartCode});
  m_PictureCodes.Assign({kPictureStartCode});
}

void CRawH263Stream::ResetParse() {
  CRawVideoStream::ResetParse();
  m_nNextEndFrom = -1;
}

void CRawH263Stream::BeginParse() {
  m_nThisEndFrom = m_nNextEndFrom;
  m_nNextEndFrom = -1;
}

bool CRawH263Stream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  const int64_t size = input->GetSize();
  const int64_t resume = start == 0 ? m_nThisEndFrom : -1;
  m_nThisEndFrom = -1;
  if (size - start < kMinBytes) return false;
  // With no resume point, resume is -1 and the start + 1 bound wins, which steps past the frame's
  // own code.
  const int64_t from = std::max<int64_t>(int64_t{start} + 1, int64_t{start} + resume);
  const int64_t end = FindCode(input, m_PictureCodes, from, EndSearchLimit(input, start), nullptr);
  if (end < 0) {
    if (DropOverlongFrame(input, start, frame)) return true;
    // A four-byte code may still begin in the last three bytes, so with start 0 and size 1000 the
    // next search resumes at 997.
    m_nNextEndFrom = std::max(from, size - 3) - start;
    return false;
  }
  if (!TakeFrameBytes(input, start, end - start, frame)) return false;
  SetVideoFields(frame, ENCODE_TYPE_H263, STREAM_TYPE_H263);
  m_EsParser.Parse(frame->framedata, frame->framedatalen, frame);
  m_Helper.FillVideoInfo(frame);
  return true;
}

}  // namespace Quenor::Zolmar
