#include "StreamAnalzyer/RawStream/RawVideoStream.h"

#include <algorithm>

#include "ErrorCode.h"
#include "LogicData.h"

namespace Quenor::Zolmar {

void CRawVideoStream::CallBackFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (m_bDropFrame) {
    m_bDropFrame = false;
    return;
  }
  CStreamParseBase::CallBackFrame(frame, nullptr);
}

int64_t CRawVideoStream::EndSearchLimit(CLogicData* input, int64_t start) {
  // The end code of a frame of the longest length begins at start + cap.
  return std::min<int64_t>(input->GetSize(), start + kMaxFrameBytes + 4);
}

bool CRawVideoStream::DropOverlongFrame(CLogicData* input, int64_t start, FrameInfo* frame) {
  if (start + kMaxFrameBytes + 4 <= int64_t{input->GetSize()}) {
    // The scan goes on right after the cap; whatever started in it belongs
    // to the dropped frame.
    frame->framedatalen = static_cast<uint32_t>(kMaxFrameBytes + 1);
    m_bDropFrame = true;
    return true;
  }
  return false;
}

void CRawVideoStream::SetVideoFields(FrameInfo* frame, uint32_t encodeType, uint32_t streamType) {
  frame->frametype = FRAME_TYPE_VIDEO;
  frame->deinterlace = 2;
  frame->encodetype = encodeType;
  frame->streamtype = streamType;
  frame->frameseq = ++m_Helper.m_nVideoCount;
}

bool CRawVideoStream::TakeFrameBytes(CLogicData* input, int64_t start, int64_t length, FrameInfo* frame) {
  if (length <= 0 || start < 0 || start + length > int64_t{input->GetSize()}) return false;
  const uint8_t* data = input->GetData(static_cast<int32_t>(start), static_cast<int32_t>(length));
  // Packet input has no bytes in place to give: the frame goes out by its
  // length alone, as the base scan reports frames of packets, rather than
  // being waited for while the input behind it is held for ever.
  if (data == nullptr && input->IsPacketMode() == 0) return false;
  frame->framedata = const_cast<uint8_t*>(data);
  frame->framebody = frame->framedata;
  frame->framedatalen = static_cast<uint32_t>(length);
  frame->framebodylen = static_cast<uint32_t>(length);
  return true;
}

int CRawVideoStream::AppendAndParse(CLogicData* input, IFrameCallBack* sink, const uint8_t* bytes, uint32_t length) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  const int rc = input->InputData(bytes, length);
  if (rc != 0) return rc;
  ParseData(input, sink);
  return 0;
}

}  // namespace Quenor::Zolmar
