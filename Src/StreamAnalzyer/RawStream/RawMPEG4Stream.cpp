/*
 * Cuts an MPEG-4 stream that mixes video pictures and audio packets into frames. IsSyncCode stores
 * the code a frame begins with, and BuildFrame uses it to choose the audio path, where the length
 * comes from an eight-byte header, or the video path, where headers are read up to the VOP and the
 * end is searched for as the next frame code. A video frame still open at the end of the input
 * keeps its search position and filled fields in m_nNextEndFrom and m_OpenFrame, so the next call
 * can resume the search without reading the headers again.
 */
#include "StreamAnalzyer/RawStream/RawMPEG4Stream.h"

#include <algorithm>
#include <iterator>

#include "LogicData.h"
#include "StreamAnalzyer/RawStream/RawCodeSearch.h"
#include "Tools/TimeInfo.h"

namespace Quenor::Zolmar {
namespace {

constexpr uint32_t kVideoObject = 0x00000100;
constexpr uint32_t kVideoObject1 = 0x00000101;
constexpr uint32_t kVisualObjectSequence = 0x000001B0;
constexpr uint32_t kVop = 0x000001B6;
constexpr uint32_t kAudio = 0x000001F0;
constexpr uint32_t kVol = 0x00000120;
constexpr uint32_t kUserData = 0x000001B2;
constexpr uint32_t kGov = 0x000001B3;
constexpr uint8_t kFlushBytes[] = {0x00, 0x00, 0x01, 0xF0};
// The headers that name size, rate and time sit in a frame's first bytes.
constexpr int64_t kHeaderBytes = 100;
constexpr uint32_t kVolRateBytes = 11;
constexpr uint32_t kAudioHeaderBytes = 8;

constexpr uint32_t kSampleRates[] = {8000,  4000,  8000,  11025, 16000,  20000,  22050,
                                     32000, 44100, 48000, 96000, 128000, 192000, 64000};

// A byte of 0 or of 101 to 254 falls back to 25.
uint32_t UserDataRate(uint8_t r) {
  if (r == 255) return 1;
  if (r >= 1 && r <= 100) return r;
  return 25;
}

}  // namespace

CRawMPEG4Stream::CRawMPEG4Stream() {
  SetSyncPatterns({{0xFFFFFFFF, kVideoObject},
                   {0xFFFFFFFF, kVideoObject1},
                   {0xFFFFFFFF, kVisualObjectSequence},
                   {0xFFFFFFFF, kVop},
                   {0xFFFFFFFF, kAudio}});
  SetEndPatterns({{0xFFFFFFFF, kVideoObject},
                  {0xFFFFFFFF, kVideoObject1},
                  {0xFFFFFFFF, kVisualObjectSequence},
                  {0xFFFFFFFF, kVop},
                  {0xFFFFFFFF, kAudio}});
  m_FrameCodes.Assign({{0xFFFFFFFF, kVideoObject},
                       {0xFFFFFFFF, kVideoObject1},
                       {0xFFFFFFFF, kVisualObjectSequence},
                       {0xFFFFFFFF, kVop},
                       {0xFFFFFFFF, kAudio}});
}

bool CRawMPEG4Stream::IsFrameCode(uint32_t code) {
  return code == kVideoObject || code == kVideoObject1 || code == kVisualObjectSequence || code == kVop ||
         code == kAudio;
}

int CRawMPEG4Stream::FlushBuffer(CLogicData* input, IFrameCallBack* sink) {
  return AppendAndParse(input, sink, kFlushBytes, sizeof kFlushBytes);
}

// Also records the code for BuildFrame and CheckFrame, so it must run for a frame before they do;
// a plain test of a code goes through IsFrameCode, which leaves m_nSyncCode alone.
bool CRawMPEG4Stream::IsSyncCode(uint32_t code) {
  if (!IsFrameCode(code)) return false;
  m_nSyncCode = code;
  return true;
}

void CRawMPEG4Stream::ResetParse() {
  CRawVideoStream::ResetParse();
  m_nNextEndFrom = -1;
}

void CRawMPEG4Stream::BeginParse() {
  // A frame handed out as a copy by BuildAudioFrameWithHeader must not be used past this point.
  m_Copies.Clear();
  m_nThisEndFrom = m_nNextEndFrom;
  m_nNextEndFrom = -1;
}

bool CRawMPEG4Stream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (m_nSyncCode == kAudio) return BuildAudioFrame(input, start, frame);
  return BuildVideoFrame(input, start, frame);
}

// An audio length is just what the header says, so a frame code has to follow the payload;
// otherwise the frame shrinks to its four-byte start code and is marked PARSE_STATUS_SEARCH_END.
// Video ends at a code that was searched for and skips this test.
void CRawMPEG4Stream::CheckFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (m_nSyncCode != kAudio || IsNextHeaderValid(input, start, frame)) return;
  frame->valid = PARSE_STATUS_SEARCH_END;
  frame->framedatalen = 4;
}

bool CRawMPEG4Stream::IsNextHeaderValid(CLogicData* input, uint32_t start, FrameInfo* frame) {
  const int64_t next = int64_t{start} + frame->framedatalen;
  if (next + 4 > int64_t{input->GetSize()}) return false;
  uint32_t code = 0;
  for (int64_t i = next; i < next + 4; ++i) code = (code << 8) | input->GetByte(static_cast<int32_t>(i));
  return IsFrameCode(code);
}

bool CRawMPEG4Stream::BuildAudioFrame(CLogicData* input, uint32_t start, FrameInfo* frame) {
  return BuildAudioFrameWithHeader(input, start, frame, kAudioHeaderBytes);
}

bool CRawMPEG4Stream::BuildAudioFrameWithHeader(CLogicData* input, uint32_t start, FrameInfo* frame,
                                                uint32_t headerLength) {
  const int64_t available = int64_t{input->GetSize()} - start;
  if (available < headerLength) return false;
  const uint8_t encodeType = input->GetByte(static_cast<int32_t>(start + 4));
  const uint8_t rateIndex = input->GetByte(static_cast<int32_t>(start + 5));
  // Low byte first: 0x40 0x01 gives 320, so the frame is 328 bytes long and 332 must be available
  // with the code that follows.
  const uint32_t payload = input->GetByte(static_cast<int32_t>(start + 6)) |
                           uint32_t{input->GetByte(static_cast<int32_t>(start + 7))} << 8;
  // The frame and the start code after it must be there.
  if (available < int64_t{headerLength} + payload + 4) return false;
  const uint32_t length = headerLength + payload;
  if (!TakeFrameBytes(input, start, length, frame)) return false;
  // Index 0 and indexes past the 14 table entries both give 8000, but only the latter need the
  // corrected copy below.
  const bool knownRate = rateIndex > 0 && rateIndex < std::size(kSampleRates);
  if (!knownRate && rateIndex != 0 && frame->framedata != nullptr) {
    // The frame goes out with its rate index corrected to 0; the host's
    // block is not written, so the frame is handed out as a copy.
    uint8_t* copy = m_Copies.InsertBuffer(frame->framedata, length);
    if (copy == nullptr) return false;
    copy[5] = 0;
    frame->framedata = copy;
  }
  frame->framebody = frame->framedata != nullptr ? frame->framedata + headerLength : nullptr;
  frame->framebodylen = payload;
  frame->frametype = FRAME_TYPE_AUDIO;
  frame->streamtype = STREAM_TYPE_AUDIO;
  frame->encodetype = encodeType;
  frame->samplespersec = kSampleRates[knownRate ? rateIndex : 0];
  frame->channels = 1;
  frame->bitspersample = encodeType == ENCODE_TYPE_PCM8 || encodeType == ENCODE_TYPE_PCM8_48 ? 8 : 16;
  frame->frameseq = ++m_Helper.m_nAudioCount;
  return true;
}

// Walks the start codes in the frame's first 100 bytes and returns where the end search is to
// begin, or -1 when a header is not fully held and more input is needed. Codes ahead of the VOP,
// such as 0x000001B0 or 0x00000100, are stepped over here, so they do not end the frame they
// introduce.
int64_t CRawMPEG4Stream::ReadVideoHeaders(CLogicData* input, int64_t start, FrameInfo* frame) {
  const int64_t size = input->GetSize();
  uint8_t rateFound = 0;
  int64_t from = start;
  for (;;) {
    uint32_t code = 0;
    const int64_t at = FindCode(input, StartCodePatterns(), from, size, &code);
    // Past the header bytes the end search takes over; the code found
    // there may already be the frame's end.
    if (at < 0) return std::max(from, start + kHeaderBytes - 3);
    // With start 0, a code at 96 ends at byte 99 and is still read as a header; one at 97 is left
    // to the end search.
    if (at + 3 - start >= kHeaderBytes) return at;
    const int64_t after = at + 4;
    auto held = [&](int64_t count) { return after + count <= size; };
    from = at + 1;
    if (code == kVol) {
      if (!held(kVolRateBytes)) return -1;
      uint32_t got = 0;
      uint8_t* vol = UnitBytes(input, after, kVolRateBytes, kVolRateBytes, &got);
      // Packet input gives no bytes in place: the rate stays unknown.
      if (vol == nullptr && input->IsPacketMode() == 0) return -1;
      if (vol != nullptr) m_EsParser.ParseVOLFrameRate(vol, got, frame, &rateFound);
    } else if (code == kUserData && rateFound == 0) {
      if (!held(7)) return -1;
      frame->rate = UserDataRate(input->GetByte(static_cast<int32_t>(after + 6)));
      from = after + 7;
    } else if (code == kGov) {
      if (!held(3)) return -1;
      const uint8_t b0 = input->GetByte(static_cast<int32_t>(after));
      const uint8_t b1 = input->GetByte(static_cast<int32_t>(after + 1));
      const uint8_t b2 = input->GetByte(static_cast<int32_t>(after + 2));
      // The time is 5 bits of hours, 6 of minutes, one skipped bit and 6 of seconds: 0x54 0xBA
      // 0x80 gives 10:37:42.
      frame->hour = b0 >> 3;
      frame->minute = (b0 & 7) << 3 | b1 >> 5;
      frame->second = (b1 & 15) << 2 | b2 >> 6;
      // The bytes read above carry no date, so year, month, day and milliseconds are whatever
      // frame already holds.
      const TimeInfo time{frame->year, frame->month,  frame->day,        frame->hour,
                          frame->minute, frame->second, frame->millisecond};
      frame->timestamp = static_cast<uint32_t>(TimeInfoToTime64(&time));
      from = after + 3;
    } else if (code == kVop) {
      if (!held(1)) return -1;
      static constexpr uint32_t kSubTypes[] = {FRAME_SUBTYPE_I, FRAME_SUBTYPE_P, FRAME_SUBTYPE_B, FRAME_SUBTYPE_P};
      // The top two bits pick the sub-type: 0x40 gives index 1, a P frame.
      frame->framesubtype = kSubTypes[input->GetByte(static_cast<int32_t>(after)) >> 6];
      // Lies past the VOP code, or the end search would stop at the frame's own picture.
      return after + 2;
    }
  }
}

bool CRawMPEG4Stream::BuildVideoFrame(CLogicData* input, uint32_t start, FrameInfo* frame) {
  const int64_t size = input->GetSize();
  const bool resume = start == 0 && m_nThisEndFrom >= 0;
  int64_t from = resume ? m_nThisEndFrom : -1;
  m_nThisEndFrom = -1;
  if (size - start < kHeaderBytes) return false;
  if (resume) {
    // The headers of this frame were read when its end was first searched.
    *frame = m_OpenFrame;
  } else {
    frame->frametype = FRAME_TYPE_VIDEO;
    frame->framesubtype = FRAME_SUBTYPE_I;
    frame->encodetype = ENCODE_TYPE_MPEG4;
    uint32_t got = 0;
    uint8_t* head = UnitBytes(input, start, kHeaderBytes, kHeaderBytes, &got);
    // Packet input gives no bytes in place: the picture size stays unknown.
    if (head == nullptr && input->IsPacketMode() == 0) return false;
    if (head != nullptr && m_EsParser.Parse(head, got, frame) == 0) {
      // Remembered for later frames, whose own headers may not give the size.
      m_nWidth = frame->width;
      m_nHeight = frame->height;
    }
    from = ReadVideoHeaders(input, start, frame);
    // Nothing is stored for a resume here, so the next input reads the headers afresh.
    if (from < 0) return false;
  }
  const int64_t end = FindCode(input, m_FrameCodes, from, EndSearchLimit(input, start), nullptr);
  if (end < 0) {
    if (DropOverlongFrame(input, start, frame)) return true;
    // The last three bytes are searched again because a code may begin there: with start 0, size
    // 5000 resumes at 4997.
    m_nNextEndFrom = std::max(from, size - 3) - start;
    // Saved together with m_nNextEndFrom, since a resume restores these fields instead of reading
    // them.
    m_OpenFrame = *frame;
    return false;
  }
  if (!TakeFrameBytes(input, start, end - start, frame)) return false;
  SetVideoFields(frame, ENCODE_TYPE_MPEG4, STREAM_TYPE_MPEG4);
  frame->width = m_nWidth;
  frame->height = m_nHeight;
  m_Helper.FillVideoInfo(frame);
  return true;
}

}  // namespace Quenor::Zolmar
