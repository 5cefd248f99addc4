/*
 * Cuts the input into packets, takes each payload and either reports it as it is or joins it to an
 * inner stream for a second parser. BuildFrame stores the packet's kind and the inner stream type,
 * and CallBackFrame reads them for the same packet, so the two must run in that order. The inner
 * parser reports back to OnFrame, which copies each frame and passes it to the caller's sink.
 */
#include "StreamAnalzyer/Company/SsavStream.h"

#include <cstdint>
#include <new>

#include "BoundedReader.h"
#include "StreamAnalzyer/Company/HikPrivateStream.h"
#include "StreamAnalzyer/Company/HikPsStream.h"

namespace Quenor::Zolmar {
namespace {

constexpr uint32_t kImkh = 0x494D4B48u;  // "IMKH"

}  // namespace

CSsavStream::CSsavStream() {
  SetSyncPatterns({{kSync, 0xFFFFFFFFu}});
  SetEndPatterns({{kSync, 0xFFFFFFFFu}});
}

CSsavStream::~CSsavStream() = default;

bool CSsavStream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  CSeamReader seam(input);
  uint8_t scratch[kHeaderSize];
  const CBoundedReader header = seam.Window(start, kHeaderSize, scratch);
  if (!header.Ok()) return false;
  // The kind is stored even when the length turns out bad; CallBackFrame tests for a zero length
  // before it looks at the kind.
  m_nKind = header.PeekU8(4);
  const uint32_t length = header.PeekLE32(21);
  // A packet without payload, or longer than any, is damage: nothing is
  // reported and the scan moves on past its sync word.
  if (length == 0 || length > kMaxPayload) return true;
  if (!seam.Has(start + kHeaderSize, length)) return false;
  uint8_t* payload = const_cast<uint8_t*>(input->GetData(static_cast<int32_t>(start + kHeaderSize),
                                                         static_cast<int32_t>(length)));
  if (payload == nullptr) return false;
  frame->streamtype = STREAM_TYPE_SSAV;
  frame->framedata = payload;
  frame->framebody = payload;
  frame->framedatalen = length;
  frame->framebodylen = length;
  // Bytes 8 and 9 of the media header choose the parser: 01 00 reads as 1, the private format, 02
  // 00 as 2, the program stream. The choice stays for the packets that follow, which carry no such
  // header.
  if (m_nKind == 1 && length >= HikPrivate::kMediaHeaderSize && LoadBE32(payload) == kImkh) {
    const uint16_t kind = LoadLE16(payload + 8);
    m_nInnerType = kind == 1 ? STREAM_TYPE_HIKPRIV : kind == 2 ? STREAM_TYPE_HIKPS : 0;
  }
  if (m_nInnerType != 0) frame->streamtype = m_nInnerType;
  return true;
}

// Creates the parser on first need and keeps it, since it must see the joined payloads in
// sequence. With no known type, or when memory is short, the result is null and CallBackFrame
// reports the packet itself.
IStreamAnalzyer* CSsavStream::InnerParser() {
  if (m_pInnerParser == nullptr && m_nInnerType == STREAM_TYPE_HIKPRIV) {
    m_pInnerParser.reset(new (std::nothrow) CHikPrivateStream());
  } else if (m_pInnerParser == nullptr && m_nInnerType == STREAM_TYPE_HIKPS) {
    m_pInnerParser.reset(new (std::nothrow) CHikPsStream());
  }
  return m_pInnerParser.get();
}

void CSsavStream::CallBackFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (frame->framedatalen == 0) return;
  // Packets of kind 0 are dropped until another kind has come: of the kinds 0, 1, 0 the first is
  // dropped and the other two go on.
  if (m_nKind != 0) m_bDataStarted = true;
  if (!m_bDataStarted || m_pCallBack == nullptr) return;
  IStreamAnalzyer* inner = InnerParser();
  if (inner == nullptr) {
    m_pCallBack->OnFrame(frame, nullptr);
    return;
  }
  if (m_Inner.InputData(frame->framedata, frame->framedatalen) != 0) return;
  inner->ParseData(&m_Inner, this);
}

int CSsavStream::FlushBuffer(CLogicData* /*input*/, IFrameCallBack* sink) {
  if (m_pInnerParser == nullptr || sink == nullptr) return 0;
  // OnFrame passes frames to m_pCallBack, so it must be set before the inner parser flushes.
  m_pCallBack = sink;
  return m_pInnerParser->FlushBuffer(&m_Inner, this);
}

int CSsavStream::OnFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (frame == nullptr || m_pCallBack == nullptr) return 0;
  uint8_t* copy = m_Copies.InsertBuffer(frame->framedata, frame->framedatalen);
  if (copy != nullptr) {
    // The body keeps its place inside the frame it was copied with.
    const uintptr_t data = reinterpret_cast<uintptr_t>(frame->framedata);
    // Addresses are compared as integers because the two pointers may belong to different buffers.
    // With data at 1000, 500 bytes long, and a body at 1040 of 460 bytes, 40 + 460 fits in 500, so
    // the body becomes copy + 40.
    const uintptr_t body = reinterpret_cast<uintptr_t>(frame->framebody);
    const bool inside = body >= data && body - data + frame->framebodylen <= frame->framedatalen;
    // A body gathered elsewhere (program-stream payloads) gets its own copy.
    uint8_t* bodyCopy = inside ? copy + (body - data) : m_Copies.InsertBuffer(frame->framebody, frame->framebodylen);
    if (bodyCopy != nullptr) frame->framebody = bodyCopy;
    frame->framedata = copy;
  }
  return m_pCallBack->OnFrame(frame, nullptr);
}

}  // namespace Quenor::Zolmar
