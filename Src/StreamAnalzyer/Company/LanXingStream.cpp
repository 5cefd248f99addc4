/*
 * Turns each packet that begins with the sync word into one frame record. BuildFrame checks that
 * the packet is whole, reads its header and, for video, lets ReadVideo add the codec, subtype and
 * rate. Audio gets a length and a type but no pointers, and CallBackFrame then holds it back from
 * the sink.
 */
#include "StreamAnalzyer/Company/LanXingStream.h"

#include "ESParse/ESParserTable.h"

namespace Quenor::Zolmar {

CLanXingStream::CLanXingStream() { SetSyncPatterns({{0xFFFFFFFF, kSync}}); }

bool CLanXingStream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  CSeamReader seam(input);
  uint8_t scratch[kHeaderLength];
  const CBoundedReader header = seam.Window(start, kHeaderLength, scratch);
  if (!header.Ok()) return false;
  const uint8_t* h = header.Current();
  m_nSyncWord = LoadBE32(h);
  // Added in 64 bits, since a length of 0xFFFFFFFF plus 28 would wrap to 27 and pass the check
  // below.
  const uint64_t total = uint64_t{LoadLE32(h + 8)} + kHeaderLength;
  // A length beyond the longest frame: step over the sync word.
  if (total > kMaxVendorFrameLength) {
    frame->framedatalen = 4;
    return true;
  }
  if (!seam.Has(start, total)) return false;
  const uint32_t length = static_cast<uint32_t>(total);
  frame->framedatalen = length;
  frame->streamtype = STREAM_TYPE_LANXING;
  if (h[4] != 2) {
    frame->frametype = FRAME_TYPE_AUDIO;
    return true;
  }
  const uint32_t codec = h[24];
  const uint32_t headerRate = h[26];
  frame->frameseq = LoadLE32(h + 12);
  frame->timestamp = LoadLE32(h + 16);
  uint8_t* bytes = FrameBytes(input, &m_FrameStore, &m_Scratch, start, length);
  // The length is already set but the video type is not, so the packet can be stepped over without
  // being reported.
  if (bytes == nullptr) return true;
  frame->frametype = FRAME_TYPE_VIDEO;
  frame->framedata = bytes;
  frame->framebody = bytes + kHeaderLength;
  frame->framebodylen = length - kHeaderLength;
  ReadVideo(codec, headerRate, frame);
  return true;
}

void CLanXingStream::ReadVideo(uint32_t codec, uint32_t headerRate, FrameInfo* frame) {
  switch (codec) {
    case 1:
      frame->encodetype = ENCODE_TYPE_MPEG4;
      if (m_pESParser == nullptr) m_pESParser.reset(CreateESParser(ENCODE_TYPE_MPEG4));
      break;
    case 2:
      frame->encodetype = ENCODE_TYPE_MJPEG;
      return;
    case 4:
      frame->encodetype = ENCODE_TYPE_H264;
      if (m_pESParser == nullptr) m_pESParser.reset(CreateESParser(ENCODE_TYPE_H264));
      break;
    default:
      return;
  }
  if (m_pESParser == nullptr) return;
  frame->framesubtype = static_cast<uint32_t>(m_pESParser->GetFrameType(frame->framebody, frame->framebodylen));
  m_pESParser->Parse(frame->framebody, frame->framebodylen, frame);
  // The rate found in the stream comes first, then the header's byte, then 25: with 0 from the
  // parser, a header byte of 30 gives 30 and one of 0 gives 25.
  if (frame->rate == 0) frame->rate = headerRate != 0 ? headerRate : 25;
}

void CLanXingStream::CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) {
  // Only video (with its pointers) reaches the sink.
  if (frame->frametype != FRAME_TYPE_VIDEO) return;
  CStreamParseBase::CallBackFrame(frame, ext);
}

}  // namespace Quenor::Zolmar
