/*
 * Takes Hik's program stream in by two routes. ParseData searches for the media header or first
 * pack until one is found, then hands its inputs on to the program-stream parser. InputFrame and
 * InputFrameWithIndex instead pass one recorded frame to the demultiplexer, whose frames come back
 * through OnDemuxFrame. Both set the two sink pointers before Demux runs, because OnDemuxFrame
 * picks its receiver by them.
 */
#include "StreamAnalzyer/Company/HikPsStream.h"

#include "BoundedReader.h"
#include "ErrorCode.h"
#include "LogicData.h"
#include "StreamAnalzyer/Company/HikHeaders.h"

namespace Quenor::Zolmar {
namespace {

constexpr uint32_t kImkh = 0x494D4B48u;  // "IMKH"
constexpr uint32_t kPackStart = 0x000001BAu;

// Ends the input's parse cycle, so that what was consumed is gone for the
// next parse of the same input.
int EndCycle(CLogicData* input, uint32_t consumed) {
  // A failure here is returned before the empty input is made, and FindHeader then leaves
  // m_bHeaderFound false.
  const int result = KeepTail(input, consumed);
  if (result != 0) return result;
  static const uint8_t kNoBytes = 0;
  return input->InputData(&kNoBytes, 0);
}

}  // namespace

CHikPsStream::CHikPsStream() { m_Demux.SetOwner(this); }

void CHikPsStream::ResetParse() {
  CStreamParseBase::ResetParse();
  m_PSStream.ResetParse();
  m_bHeaderFound = false;
}

bool CHikPsStream::FindHeader(CLogicData* input) {
  CSeamReader seam(input);
  uint32_t p = 0;
  for (; seam.Has(p, 4); ++p) {
    const uint32_t code = seam.BE32(p);
    if (code == kPackStart) {
      // The pack start code itself stays in the input: with a pack at 10, ten bytes go and the
      // parser begins on the code. An IMKH header is consumed whole, as both parsers get it
      // through their own calls.
      m_bHeaderFound = EndCycle(input, p) == 0;
      return m_bHeaderFound;
    }
    if (code != kImkh) continue;
    uint8_t header[HikPrivate::kMediaHeaderSize];
    if (seam.Copy(p, HikPrivate::kMediaHeaderSize, header) != HikPrivate::kMediaHeaderSize) break;
    m_PSStream.SetHikMediaInfo(header);
    m_Demux.SetMediaInfo(header);
    m_bHeaderFound = EndCycle(input, p + HikPrivate::kMediaHeaderSize) == 0;
    return m_bHeaderFound;
  }
  // What is left begins a header not yet whole, or is the last three bytes,
  // which may begin a code the next input ends.
  KeepTail(input, p);
  return false;
}

int CHikPsStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  m_pCallBack = sink;
  if (!m_bHeaderFound && !FindHeader(input)) return 0;
  m_PSStream.ParseData(input, sink);
  return 0;
}

int CHikPsStream::FlushBuffer(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  // Before a header is found nothing has been handed to the parser, so there is no held frame to
  // end.
  if (!m_bHeaderFound) return 0;
  return m_PSStream.FlushBuffer(input, sink);
}

void CHikPsStream::Demux(const FrameInfo& frame) {
  // Both members must be ready before InputData, as OnDemuxFrame fills the one and reads the
  // other. The previous frame's copies are given up here.
  m_Copies.Clear();
  m_Frame = frame;
  m_Demux.InputData(1, frame.framedata, static_cast<int32_t>(frame.framedatalen));
}

uint32_t CHikPsStream::InputFrame(FrameInfo* frame, IFrameCallBack* sink) {
  if (frame == nullptr || frame->framedata == nullptr) return ZM_ERR_NULL_PARAMETER;
  m_pFrameSink = sink;
  m_pIndexSink = nullptr;
  Demux(*frame);
  return ZM_OK;
}

uint32_t CHikPsStream::InputFrameWithIndex(IndexInfo* index, FrameInfo* frame, IIndexCallBack* sink) {
  if (index == nullptr || frame == nullptr || sink == nullptr || frame->framedata == nullptr) {
    return ZM_ERR_NULL_PARAMETER;
  }
  m_pFrameSink = nullptr;
  m_pIndexSink = sink;
  m_Index = *index;
  Demux(*frame);
  return ZM_OK;
}

int CHikPsStream::OnDemuxFrame(FrameInfo* frame) {
  if (frame == nullptr) return 0;
  // When no copy can be had, the frame still goes out with the pointers it came with.
  uint8_t* copy = m_Copies.InsertBuffer(frame->framedata, frame->framedatalen);
  if (copy != nullptr) {
    frame->framedata = copy;
    frame->framebody = copy;
  }
  if (frame->frametype == FRAME_TYPE_AUDIO) frame->frameseq = m_nAudioSeq++;
  if (frame->frametype == FRAME_TYPE_VIDEO) frame->frameseq = m_nVideoSeq++;
  if (m_pFrameSink != nullptr) m_pFrameSink->OnFrame(frame, nullptr);
  if (m_pIndexSink != nullptr) {
    // Only the data and its length change to the recorded frame; framebody still points at what
    // was found.
    frame->framedata = m_Frame.framedata;
    frame->framedatalen = m_Frame.framedatalen;
    m_pIndexSink->OnFrameIndex(&m_Index, frame, nullptr);
  }
  return 0;
}

}  // namespace Quenor::Zolmar
