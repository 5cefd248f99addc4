/*
 * Checks each packet's length and trailer, strips the framing and feeds the body to an inner
 * parser that has this object as its sink. BuildFrame decides whether a packet stands,
 * CallBackFrame adds its body to m_Inner, and finished frames return through OnFrame, which passes
 * them to the outer callback. m_bDamage carries BuildFrame's verdict to CallBackFrame.
 */
#include "StreamAnalzyer/Company/CrearoStream.h"

#include <new>

#include "BoundedReader.h"
#include "ErrorCode.h"

namespace Quenor::Zolmar {

CCrearoStream::CCrearoStream() {
  SetSyncPatterns({{kSync, 0xFFFFFFFFu}});
  SetEndPatterns({{kSync, 0xFFFFFFFFu}, {kTrailer, 0xFFFFFFFFu}});
  SetMaxFrameLength(kMaxPacketLength);
}

CCrearoStream::~CCrearoStream() = default;

bool CCrearoStream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  CSeamReader seam(input);
  if (!seam.Has(start, kHeaderSize)) return false;
  const uint32_t length = seam.BE32(start + 4);
  // The length counts header and trailer, so 17 is an empty packet and the least accepted.
  m_bDamage = length < kHeaderSize + kTrailerSize || length > kMaxPacketLength;
  frame->streamtype = STREAM_TYPE_CREARO;
  if (m_bDamage) {
    // Too short to hold its own header and trailer (or longer than any
    // packet): stepped over by its sync word.
    frame->framedatalen = 4;
    return true;
  }
  // The packet stands once the next packet's header is here too.
  const uint64_t need = uint64_t{length} + (m_bFlushing ? 0 : kHeaderSize);
  // A packet of 100 bytes needs 113 here, or just its 100 while flushing.
  if (!seam.Has(start, need)) return false;
  frame->framedatalen = length;
  frame->framebodylen = length - kHeaderSize - kTrailerSize;
  if (seam.BE32(start + length - kTrailerSize) != kTrailer) {
    frame->valid = PARSE_STATUS_SEARCH_END;
    return true;
  }
  frame->framedata = const_cast<uint8_t*>(input->GetData(static_cast<int32_t>(start), static_cast<int32_t>(length)));
  frame->framebody = frame->framedata;
  return frame->framedata != nullptr;
}

// endPos is the end code's last byte. With start 0, a trailer ending at 99 gives length 100 and
// body 83; a sync word ending at 103 also gives 100, but body 87, as there is no trailer to take
// off.
void CCrearoStream::SetFrameLength(uint32_t start, uint32_t endCode, uint32_t endPos, FrameInfo* frame) {
  if (endCode == kTrailer) {
    frame->framedatalen = endPos + 1 - start;
    frame->framebodylen = frame->framedatalen - kHeaderSize - kTrailerSize;
  } else {
    frame->framedatalen = endPos - 3 - start;
    frame->framebodylen = frame->framedatalen > kHeaderSize ? frame->framedatalen - kHeaderSize : 0;
  }
}

void CCrearoStream::CallBackFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (m_bDamage || frame->framedata == nullptr || frame->framedatalen < kHeaderSize) return;
  const uint32_t room = frame->framedatalen - kHeaderSize;
  // Caps the body at what follows the header: a trailer that ends a packet below 17 bytes wraps
  // SetFrameLength's unsigned body length.
  const uint32_t body = frame->framebodylen < room ? frame->framebodylen : room;
  if (m_pRawParser == nullptr) m_pRawParser.reset(new (std::nothrow) CRawH264Stream());
  if (m_pRawParser == nullptr || m_Inner.InputData(frame->framedata + kHeaderSize, body) != 0) return;
  m_pRawParser->ParseData(&m_Inner, this);
}

int CCrearoStream::FlushBuffer(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  // An empty block ends the last parse cycle, so that the bytes it kept are
  // parsed again and nothing else.
  static const uint8_t kNoBytes = 0;
  const int appended = input->InputData(&kNoBytes, 0);
  if (appended != 0) return appended;
  m_bFlushing = true;
  const int result = ParseData(input, sink);
  m_bFlushing = false;
  // Must follow ParseData, which may still add the last packet's body to m_Inner.
  if (m_pRawParser != nullptr) m_pRawParser->FlushBuffer(&m_Inner, this);
  return result;
}

int CCrearoStream::OnFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (frame == nullptr || m_pCallBack == nullptr) return 0;
  // Copies last until BeginParse clears them; without one the frame keeps the inner parser's
  // pointers.
  uint8_t* copy = m_Copies.InsertBuffer(frame->framebody, frame->framebodylen);
  if (copy != nullptr) {
    frame->framedata = copy;
    frame->framebody = copy;
    frame->framedatalen = frame->framebodylen;
  }
  frame->streamtype = STREAM_TYPE_CREARO;
  m_pCallBack->OnFrame(frame, nullptr);
  return 0;
}

}  // namespace Quenor::Zolmar
