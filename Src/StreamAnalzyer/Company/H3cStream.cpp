/*
 * Turns packets with a 24-byte header into whole H.264 pictures and single audio frames.
 * BuildFrame checks that a packet is all in the input and notes its kind, last-packet mark and
 * body position in members; CallBackFrame then acts on that same packet, so the two must run in
 * pairs. Video bodies collect in m_Frame until the last packet, while audio goes out at once. What
 * is reported are copies in m_FrameStore.
 */
#include "StreamAnalzyer/Company/H3cStream.h"

#include "ESParse/ESParserTable.h"

namespace Quenor::Zolmar {

CH3cStream::CH3cStream() { SetSyncPatterns({{0xFFFFFFFF, kSync}}); }

bool CH3cStream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  CSeamReader seam(input);
  uint8_t scratch[kHeaderLength];
  CBoundedReader header = seam.Window(start, kHeaderLength, scratch);
  if (!header.Ok()) return false;
  const uint8_t* h = header.Current();
  // The length counts the body alone, so 1000 here makes a packet of 1024 bytes.
  const uint32_t length = LoadLE16(h + 18);
  if (!seam.Has(start, uint64_t{length} + kHeaderLength)) return false;
  m_pInput = input;
  m_bLast = (h[12] & 0x80) != 0;
  m_nBodyPos = start + kHeaderLength;
  m_nBodyLen = length;
  frame->framedatalen = length + kHeaderLength;
  switch (h[17]) {
    case 6:
      m_eKind = Kind::Video;
      frame->frametype = FRAME_TYPE_VIDEO;
      frame->encodetype = ENCODE_TYPE_H264_2;
      frame->deinterlace = 2;
      break;
    case 0:
      m_eKind = Kind::Audio;
      frame->frametype = FRAME_TYPE_AUDIO;
      break;
    default:
      m_eKind = Kind::Skip;
      break;
  }
  frame->streamtype = STREAM_TYPE_H3C;
  return true;
}

void CH3cStream::CallBackFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (m_eKind == Kind::Video) {
    // A picture is reported once its last packet is in; until then its
    // payloads are kept, each once.
    if (!m_bDropping && !m_Frame.Add(m_pInput, 0, 0, m_nBodyPos, m_nBodyLen)) {
      m_Frame.Clear();
      m_bDropping = true;
    }
    // The record of an earlier packet goes unused; the one that comes with the last packet carries
    // the whole picture.
    if (!m_bLast) return;
    if (!m_bDropping) EmitVideo(frame);
    m_Frame.Clear();
    m_bDropping = false;
  } else if (m_eKind == Kind::Audio) {
    uint8_t* copy = nullptr;
    m_Scratch.Reset();
    if (CPacketGather::AppendInput(&m_Scratch, m_pInput, m_nBodyPos, m_nBodyLen)) {
      copy = CopyToStore(&m_FrameStore, m_Scratch.GetData(), m_nBodyLen);
    }
    frame->framedata = frame->framebody = copy;
    frame->framedatalen = frame->framebodylen = copy != nullptr ? m_nBodyLen : 0;
    // An empty body also gives a null copy, but only a lost non-empty one is marked as a memory
    // failure.
    if (copy == nullptr && m_nBodyLen != 0) frame->valid = PARSE_STATUS_NO_MEMORY;
    frame->samplespersec = 8000;
    frame->bitspersample = 16;
    frame->channels = 1;
    frame->frameseq = ++m_nAudioSeq;
    CStreamParseBase::CallBackFrame(frame, nullptr);
  }
}

void CH3cStream::EmitVideo(FrameInfo* frame) {
  if (m_pESParser == nullptr) m_pESParser.reset(CreateESParser(ENCODE_TYPE_H264));
  if (m_pESParser == nullptr || !m_Frame.Emit(&m_FrameStore, frame)) return;
  // Parsing must follow Emit, which points framebody at the joined copy.
  m_pESParser->Parse(frame->framebody, frame->framebodylen, frame);
  if (frame->rate == 0) frame->rate = 25;
  frame->frameseq = ++m_nVideoSeq;
  CStreamParseBase::CallBackFrame(frame, nullptr);
}

}  // namespace Quenor::Zolmar
