#include "StreamAnalzyer/Company/KaerStream.h"

#include <cstring>

#include "ErrorCode.h"

namespace Quenor::Zolmar {

bool CKaerStream::ReadPacket(const uint8_t* header, bool audioFrame, Packet* packet) {
  packet->frameNumber = LoadLE16(header);
  packet->timeCode = header[8];
  packet->kind = header[9];
  const uint32_t length = LoadLE16(header + 10);
  packet->length = length + 12;
  // Video packets of a kind below 0x80 carry their payload from the
  // header's 00 00 00 01 on; the others behind the whole header.
  if (!audioFrame && !IsAudioKind(packet->kind) && packet->kind < 0x80) {
    packet->payloadOffset = 12;
    packet->payloadLength = length;
    return true;
  }
  if (length < 4) return false;
  packet->payloadOffset = kHeaderLength;
  packet->payloadLength = length - 4;
  return true;
}

int CKaerStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  m_pCallBack = sink;
  m_FrameStore.Clear();
  CSeamReader seam(input);
  const int64_t n = input->GetSize();
  int64_t pos = 0;
  while (pos + kHeaderLength + 1 <= n) {
    const uint32_t at = static_cast<uint32_t>(pos);
    if (seam.BE32(at + 12) != 1) {
      ++pos;
      continue;
    }
    uint8_t scratch[kHeaderLength];
    const CBoundedReader header = seam.Window(at, kHeaderLength, scratch);
    Packet packet{};
    if (!ReadPacket(header.Current(), false, &packet)) {
      // A header whose length cannot hold its payload: the frame under way
      // cannot be trusted either.
      DropFrame();
      ++pos;
      continue;
    }
    if (!seam.Has(at, packet.length)) break;
    if (m_bStarted && packet.frameNumber != m_nFrameNumber) EndFrame(input);
    if (!m_bStarted) {
      m_bStarted = true;
      m_nFrameStart = pos;
      m_nFirstTimeCode = packet.timeCode;
      m_nFirstKind = packet.kind;
    }
    m_nFrameNumber = packet.frameNumber;
    // Each packet is added once, when it is whole; the input behind it is
    // then given up, so a frame spread over many calls costs its size.
    if (!m_Frame.Add(input, at, packet.length, at + packet.payloadOffset, packet.payloadLength)) DropFrame();
    pos += packet.length;
  }
  m_nLastConsumed = pos;
  return KeepTail(input, pos, {&m_nFrameStart});
}

int CKaerStream::FlushBuffer(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  m_pCallBack = sink;
  m_FrameStore.Clear();
  // The input still shows what the last call held; its positions count
  // from before that call's consume.
  m_nFrameStart += m_nLastConsumed;
  if (m_bStarted) EndFrame(input);
  m_nFrameStart -= m_nLastConsumed;
  return 0;
}

void CKaerStream::EndFrame(CLogicData* input) {
  FrameInfo frame;
  std::memset(&frame, 0, sizeof frame);
  if (BuildFrame(input, 0, &frame, nullptr)) {
    input->SetFramePos(static_cast<int32_t>(m_nFrameStart), static_cast<int32_t>(m_nFrameStart));
    CallBackFrame(&frame, nullptr);
  }
  DropFrame();
}

void CKaerStream::DropFrame() {
  m_Frame.Clear();
  m_bStarted = false;
}

bool CKaerStream::BuildFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (!m_Frame.Emit(&m_FrameStore, frame)) return false;
  frame->streamtype = STREAM_TYPE_KAER;
  frame->timestamp = m_nFirstTimeCode;
  if (IsAudioKind(m_nFirstKind)) {
    frame->frametype = FRAME_TYPE_AUDIO;
    frame->encodetype = ENCODE_TYPE_G711A;
    frame->samplespersec = 8000;
    frame->bitspersample = 8;
    frame->channels = 1;
    frame->frameseq = ++m_nAudioCount;
    return true;
  }
  frame->frametype = FRAME_TYPE_VIDEO;
  frame->encodetype = ENCODE_TYPE_H264;
  frame->deinterlace = 2;
  m_ESParser.Parse(frame->framebody, frame->framebodylen, frame);
  if (frame->rate == 0) frame->rate = 25;
  frame->frameseq = ++m_nVideoCount;
  const uint32_t rate = EstimateRate(m_nFirstTimeCode);
  FillVideoInfo(frame);
  frame->rate = rate != 0 ? rate : 25;
  return true;
}

// Time codes count hundredths and wrap at 100: the frames that fill one
// wrap of the code are the frames of one second.
uint32_t CKaerStream::EstimateRate(uint8_t timeCode) {
  if (!m_bHavePreviousCode) {
    m_nRateSteps = 0;
  } else {
    m_nRateSteps += timeCode >= m_nPreviousCode ? timeCode - m_nPreviousCode : timeCode + 100u - m_nPreviousCode;
    ++m_nRateFrames;
    if (m_nRateSteps >= 100) {
      m_nRate = m_nRateFrames;
      m_nRateFrames = 0;
      m_nRateSteps = 0;
    }
  }
  m_bHavePreviousCode = true;
  m_nPreviousCode = timeCode;
  return m_nRate;
}

void CKaerStream::ResetParse() {
  CStreamParseBase::ResetParse();
  DropFrame();
}

}  // namespace Quenor::Zolmar
