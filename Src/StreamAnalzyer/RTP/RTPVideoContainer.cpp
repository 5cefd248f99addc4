/*
 * Turns the RTP payloads of one video source into frames. InputData strips the RTP packaging and
 * appends the units to the base class's frame buffer, with start codes for H.264 and H.265. The
 * caller then runs BuildVideoFrame on the packet with the marker bit, which parses the gathered
 * bytes, fills in number, time and rate, and reports the frame or drops it after a loss.
 */
#include "StreamAnalzyer/RTP/RTPVideoContainer.h"

#include "ESParse/ESParserTable.h"

namespace Quenor::Zolmar {

namespace {

constexpr uint8_t kH264StapA = 24;
constexpr uint8_t kH264FuA = 28;
constexpr uint8_t kH265Aggregation = 48;
constexpr uint8_t kH265Fragment = 49;
constexpr uint8_t kH265Paci = 50;
constexpr uint32_t kMpeg2VideoHeader = 4;

// The low five bits are the NAL unit type; 1 is a slice of a non-IDR picture and 5 of an IDR
// picture.
bool IsH264Slice(uint8_t header) {
  const uint8_t type = header & 31;
  return type == 1 || type == 5;
}

}  // namespace

bool CRTPVideoContainer::IsSupported(uint32_t encodeType) {
  return encodeType == ENCODE_TYPE_H264_2 || encodeType == ENCODE_TYPE_H264 || encodeType == ENCODE_TYPE_H264_8 ||
         encodeType == ENCODE_TYPE_MPEG2 || encodeType == ENCODE_TYPE_H265;
}

bool CRTPVideoContainer::IsH264() const {
  return m_nEncodeType == ENCODE_TYPE_H264_2 || m_nEncodeType == ENCODE_TYPE_H264 ||
         m_nEncodeType == ENCODE_TYPE_H264_8;
}

bool CRTPVideoContainer::InputData(const uint8_t* packet, uint32_t length, uint32_t /*kind*/) {
  // Must come first: Payload() and PayloadLength() are read only once the packet has been taken
  // in.
  if (!BeginPacket(packet, length)) return false;
  if (IsH264()) {
    AppendH264(Payload(), PayloadLength());
  } else if (m_nEncodeType == ENCODE_TYPE_H265) {
    AppendH265(Payload(), PayloadLength());
  } else {
    AppendMPEG2(Payload(), PayloadLength());
  }
  return true;
}

void CRTPVideoContainer::AppendH264Nal(const uint8_t* nal, uint32_t length) {
  if (IsH264Slice(nal[0])) MarkSlice();
  AppendStartCode();
  Append(nal, length);
}

void CRTPVideoContainer::AppendStapA(const uint8_t* payload, uint32_t length) {
  // Each unit's size must lie inside the packet; the rest of a packet that
  // claims more is not used.
  uint64_t pos = 1;
  // pos starts past the aggregation header byte. In a payload of 10 bytes with a first size of 5,
  // the unit fills bytes 3 to 7 and the next size field is read at 8. Units already appended stay
  // when a later size ends the loop.
  while (pos + 2 <= length) {
    const uint32_t size = (uint32_t{payload[pos]} << 8) | payload[pos + 1];
    pos += 2;
    if (size == 0 || pos + size > length) return;
    AppendH264Nal(payload + pos, size);
    pos += size;
  }
}

void CRTPVideoContainer::AppendH264(const uint8_t* payload, uint32_t length) {
  if ((payload[0] & 31) == kH264StapA) {
    AppendStapA(payload, length);
    return;
  }
  if ((payload[0] & 31) != kH264FuA) {
    AppendH264Nal(payload, length);
    return;
  }
  if (length < 2) return;  // an FU-A without its FU header carries nothing
  if ((payload[1] & 0x80) != 0) {
    // The unit's own header byte is not sent, so it is rebuilt from the top three bits of the FU
    // indicator and the type in the FU header: 0x7C and 0x85 give 0x65, an IDR slice.
    const uint8_t header = static_cast<uint8_t>((payload[0] & 0xE0) | (payload[1] & 0x1F));
    if (IsH264Slice(header)) MarkSlice();
    AppendStartCode();
    Append(&header, 1);
  }
  // Middle and last fragments are appended bare, because a start code here would split the unit.
  Append(payload + 2, length - 2);
}

void CRTPVideoContainer::AppendH265(const uint8_t* payload, uint32_t length) {
  const uint8_t type = (payload[0] >> 1) & 63;
  // Aggregation packets and types from 50 up add nothing, yet InputData still reports the packet
  // as accepted.
  if (type == kH265Aggregation || type >= kH265Paci) return;
  if (type != kH265Fragment) {
    AppendStartCode();
    Append(payload, length);
    return;
  }
  if (length <= 3) return;  // both headers and no fragment
  if ((payload[2] & 0x80) != 0) {
    // Puts the fragment's type where 49 stood and keeps the other header bits: 0x62 with an FU
    // header of 0x93 (start bit, type 19) gives 0x26.
    const uint8_t header[2] = {static_cast<uint8_t>((payload[0] & 0x81) | ((payload[2] & 0x3F) << 1)), payload[1]};
    AppendStartCode();
    Append(header, 2);
  }
  Append(payload + 3, length - 3);
}

void CRTPVideoContainer::AppendMPEG2(const uint8_t* payload, uint32_t length) {
  if (length <= kMpeg2VideoHeader) return;
  Append(payload + kMpeg2VideoHeader, length - kMpeg2VideoHeader);
}

// Made at the first build and then kept, since the encode type never changes within a container.
// After a failure the next build tries again.
bool CRTPVideoContainer::MakeParser() {
  if (m_pParser != nullptr) return true;
  // Every other payload this container takes is MPEG video.
  const uint32_t codec = IsH264()                            ? ENCODE_TYPE_H264
                         : m_nEncodeType == ENCODE_TYPE_H265 ? ENCODE_TYPE_H265
                                                             : ENCODE_TYPE_MPEG2;
  m_pParser.reset(CreateESParser(codec));
  return m_pParser != nullptr;
}

uint32_t CRTPVideoContainer::NextTime() {
  const bool newSource = TakeNewSource();
  if (m_nFramesReported == 0) return 0;
  // Timestamps of two sources have no common origin, so no difference is taken and the clock is
  // advanced by 0.
  if (newSource) return AdvanceClock(0, RTP_VIDEO_CLOCK);
  // Unsigned subtraction carries over the 32-bit wrap: from 0xFFFFFF00 to 0x00000100 is 512 ticks.
  uint32_t delta = m_nRtpTimestamp - m_nLastReportedRtp;
  if (m_nRtpTimestamp < m_nLastReportedRtp) {
    const uint32_t reduced = delta - 1;
    const uint32_t step = m_nFrameCounter - m_nLastFrameNumber;
    if ((step != 1 && step != 2) || reduced > 900000) delta = reduced;
  }
  return AdvanceClock(static_cast<int32_t>(delta), RTP_VIDEO_CLOCK);
}

bool CRTPVideoContainer::BuildVideoFrame() {
  if (!MakeParser()) return false;
  // A frame given up on the way (refused packet, outgrown buffer) has
  // nothing to report; the next packet starts a new one.
  if (!HasFrame()) {
    NextFrame();
    return false;
  }
  // Parameter sets sent with a marker of their own belong to the next
  // picture.
  if (IsH264() && !HasSlice()) return true;
  // Payloads that were all ignored leave nothing to report either.
  if (FrameLength() == 0) return false;
  // Counted before the loss check, so a dropped frame uses up a number and the host sees a gap in
  // frameseq.
  ++m_nFrameCounter;
  if (TakeLoss()) {
    DropFrame();
    return true;
  }
  FrameInfo frame = GatheredFrame(FRAME_TYPE_VIDEO);
  m_pParser->Parse(FrameData(), FrameLength(), &frame);
  if (frame.rate == 0) frame.rate = 25;
  frame.framesubtype = static_cast<uint32_t>(m_pParser->GetFrameType(FrameData(), FrameLength()));
  frame.encodetype = m_pParser->GetEncodeType();
  frame.macurchannel = static_cast<uint8_t>(m_nChannelId);
  frame.frameseq = m_nFrameCounter;
  frame.timestamp = NextTime();
  frame.deinterlace = m_nScanMode != 0 ? 0 : 2;
  // The estimator receives the frame itself, so number, time and a nonzero rate are filled in
  // beforehand. Its answer replaces the parser's rate, and the host's fallback applies only if
  // that answer is 0.
  frame.rate = static_cast<uint32_t>(m_RateEstimator.Update(&frame));
  if (frame.rate == 0) frame.rate = m_nFallbackRate != 0 ? m_nFallbackRate : 25;
  ReportFrame(&frame);
  return true;
}

}  // namespace Quenor::Zolmar
