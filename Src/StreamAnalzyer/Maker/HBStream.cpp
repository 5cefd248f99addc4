#include "StreamAnalzyer/Maker/HBStream.h"

#include "BoundedReader.h"
#include "StreamAnalzyer/Maker/OldFormatAudio.h"
#include "Tools/TimeInfo.h"

namespace Quenor::Zolmar {
namespace {

constexpr uint32_t kEndCode = 0xFFFFFFFF;

}  // namespace

CHBStream::CHBStream() {
  // All 32 bits of a code must match. kEndCode is only an end pattern: it can close the last frame
  // but never begins one. IsSyncCode and IsFrameEndCode have to accept the same codes as these
  // lists.
  SetSyncPatterns({{0xFFFFFFFF, OldFormat::kAudioCode}, {0xFFFFFFFF, kPacketCode}});
  SetEndPatterns({{0xFFFFFFFF, OldFormat::kAudioCode}, {0xFFFFFFFF, kPacketCode}, {0xFFFFFFFF, kEndCode}});
  SetMaxFrameLength(static_cast<int64_t>(OldFormat::kMaxFrameBytes));
}

int CHBStream::Init() {
  m_InnerInput.Init(0);
  return 0;
}

void CHBStream::ResetParse() {
  CStreamParseBase::ResetParse();
  m_nState = kPassing;
  m_Store.Clear();
  EmptyInner();
}

// Remembers the accepted code, by which BuildFrame picks the packet or the audio layout, so it has
// to run before BuildFrame.
bool CHBStream::IsSyncCode(uint32_t code) {
  if (code != OldFormat::kAudioCode && code != kPacketCode) return false;
  m_nSyncCode = code;
  return true;
}

bool CHBStream::IsFrameEndCode(uint32_t code) {
  return code == OldFormat::kAudioCode || code == kPacketCode || code == kEndCode;
}

bool CHBStream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (m_nSyncCode == kPacketCode) return BuildPacket(input, start, frame);
  return BuildAudioFrame(input, start, frame);
}

bool CHBStream::BuildPacket(CLogicData* input, uint32_t start, FrameInfo* frame) {
  // The four extra bytes are the code after the packet, which CheckFrame reads.
  if (input->GetSize() - uint64_t{start} < kPacketSize + 4) return false;
  const uint8_t* bytes = input->GetData(static_cast<int32_t>(start), static_cast<int32_t>(kPacketSize));
  if (bytes == nullptr) return false;
  frame->frametype = FRAME_TYPE_VIDEO;
  frame->streamtype = STREAM_TYPE_HB;
  frame->encodetype = ENCODE_TYPE_MPEG4;
  frame->deinterlace = 2;
  frame->framedata = const_cast<uint8_t*>(bytes);
  frame->framedatalen = kPacketSize;
  frame->framebody = frame->framedata + kPacketHeader;
  frame->framebodylen = kPacketSize - kPacketHeader;
  frame->rate = LoadU8(bytes + 5) >> 3;
  const uint16_t v = LoadLE16(bytes + 6);
  // Both sizes are in units of 16: 0x24B0 gives 18 << 4 = 288 lines and 22 * 16 = 352 columns.
  frame->height = (static_cast<uint32_t>(v) >> 9) << 4;
  frame->width = ((v >> 3) & 63u) * 16;
  // The devices stamp packets in UTC; the record shows that breakdown, and
  // its time stamp reads it back in the local zone, as the hosts expect.
  const TimeInfo capture = UtcTimeToTimeInfo(LoadBE32(bytes + 8));
  frame->year = capture.year;
  frame->month = capture.month;
  frame->day = capture.day;
  frame->hour = capture.hour;
  frame->minute = capture.minute;
  frame->second = capture.second;
  frame->timestamp = static_cast<uint32_t>(TimeInfoToTime64(&capture));
  frame->frameseq = LoadLE32(bytes + 12);
  // A new picture size or rate cannot continue the old pictures, so the chain is broken and
  // CheckFrame takes this packet's number as a new start.
  if (m_bHaveLastPacket && (m_LastPacket.width != frame->width || m_LastPacket.height != frame->height ||
                            m_LastPacket.rate != frame->rate)) {
    BreakChain();
  }
  m_LastPacket = *frame;
  m_bHaveLastPacket = true;
  return true;
}

bool CHBStream::BuildAudioFrame(CLogicData* input, uint32_t start, FrameInfo* frame) {
  OldFormat::AudioHeader header{};
  if (input->GetSize() - uint64_t{start} < OldFormat::kLongAudioHeader) return false;
  if (!OldFormat::ReadAudioHeader(input, start, &header)) return false;
  // The payload length comes from the stream, so it is added in 64 bits, where the sum cannot
  // wrap.
  if (input->GetSize() - uint64_t{start} < OldFormat::kLongAudioHeader + uint64_t{header.payload} + 4) return false;
  if (!OldFormat::TakeAudioFrame(input, start, OldFormat::kLongAudioHeader, header, true, &m_Copies, frame)) {
    return false;
  }
  frame->streamtype = STREAM_TYPE_HB;
  frame->frameseq = m_nAudioCount++;
  return true;
}

void CHBStream::BreakChain() {
  m_bHaveSeq = false;
  m_nState = kBroken;
}

// Accepts a record only if another known code follows it directly; otherwise just its four-byte
// code is kept. Audio does not take part in the sequence check, but audio without a following code
// breaks the video chain too.
void CHBStream::CheckFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  uint32_t code = 0;
  if (!OldFormat::ReadCode(input, uint64_t{start} + frame->framedatalen, &code) || !IsFrameEndCode(code)) {
    frame->valid = PARSE_STATUS_SEARCH_END;
    frame->framedatalen = 4;
    BreakChain();
    return;
  }
  if (frame->frametype != FRAME_TYPE_VIDEO) return;
  if (!m_bHaveSeq) {
    m_bHaveSeq = true;
    m_nLastSeq = frame->frameseq;
    EmptyInner();
  } else if (frame->frameseq == m_nLastSeq + 1) {
    m_nLastSeq = frame->frameseq;
  } else {
    // With packets 5, 6, 9, 10, 11, number 9 is marked lost, 10 restarts the count, and 11 is the
    // first whose body reaches the inner parser.
    frame->valid = PARSE_STATUS_FRAMES_LOST;
    BreakChain();
  }
}

void CHBStream::EmptyInner() {
  m_InnerInput.Clear();
  m_Inner.ResetParse();
}

void CHBStream::CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) { OnFrame(frame, ext); }

int CHBStream::OnFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (frame == nullptr) return 0;
  if (frame->streamtype == STREAM_TYPE_HB) {
    OnOwnRecord(frame);
  } else if (frame->streamtype == STREAM_TYPE_MPEG4) {
    OnInnerPicture(frame);
  }
  return 0;
}

void CHBStream::OnOwnRecord(FrameInfo* frame) {
  if (frame->valid != PARSE_STATUS_OK || m_pCallBack == nullptr) return;
  if (frame->frametype == FRAME_TYPE_AUDIO) {
    m_pCallBack->OnFrame(frame, nullptr);
    return;
  }
  // The first good packet after a break only moves the state on; its own body is dropped.
  if (m_nState == kBroken) {
    m_nState = kWaitingForI;
    EmptyInner();
    return;
  }
  if (m_InnerInput.InputData(frame->framebody, frame->framebodylen) != 0) return;
  m_Inner.ParseData(&m_InnerInput, this);
  // Emptying waits until ParseData has returned, because OnInnerPicture runs inside that call
  // while the input is still in use.
  if (m_bEmptyInnerAfter) {
    m_bEmptyInnerAfter = false;
    EmptyInner();
  }
}

void CHBStream::OnInnerPicture(FrameInfo* frame) {
  if (frame->frametype != FRAME_TYPE_VIDEO || m_bEmptyInnerAfter) return;
  if (m_nState == kWaitingForI) {
    if (frame->framesubtype != FRAME_SUBTYPE_I) return;
    m_nState = kPassing;
  }
  if (m_nState != kPassing) return;
  uint8_t* copy = m_Store.InsertBuffer(frame->framedata, frame->framedatalen);
  if (copy == nullptr) {
    m_Store.Clear();
    m_nState = kWaitingForI;
    m_bEmptyInnerAfter = true;
    return;
  }
  // The body offset must be taken before framedata is replaced, as both old pointers refer to the
  // same buffer.
  frame->framebody = copy + (frame->framebody - frame->framedata);
  frame->framedata = copy;
  frame->streamtype = STREAM_TYPE_HB;
  frame->rate = m_LastPacket.rate;
  // Needs no null check: OnOwnRecord starts the inner parser only when a sink is set.
  m_pCallBack->OnFrame(frame, nullptr);
}

}  // namespace Quenor::Zolmar
