/*
 * Splits a byte stream into MPEG-4 video frames and audio frames and fills a record for each.
 * IsSyncCode remembers which of the two codes matched, and BuildFrame picks the builder by it, so
 * it must run after IsSyncCode on the same position. Each builder returns false while bytes are
 * short, and CheckFrame then tests a built frame by the code that follows it. Key pictures also
 * yield size, rate and time of day.
 */
#include "StreamAnalzyer/Maker/QNPTStream.h"

#include <algorithm>

#include "BoundedReader.h"
#include "LogicData.h"
#include "StreamAnalzyer/Maker/OldFormatAudio.h"
#include "Tools/TimeInfo.h"

namespace Quenor::Zolmar {
namespace {

constexpr uint32_t kVideoHeader = 8;
constexpr uint32_t kEndCode = 0xFFFFFFFF;
constexpr uint32_t kVol = 0x00000120;
constexpr uint32_t kUserData = 0x000001B2;
constexpr uint32_t kGov = 0x000001B3;
// The VOL that names the picture size sits in a key picture's first bytes.
constexpr uint32_t kSizeBytes = 100;
constexpr uint32_t kDefaultWidth = 352;
constexpr uint32_t kDefaultHeight = 288;

// 255 becomes 1 and 101 to 254 become 25; 0 to 100 pass unchanged, so 0 stays 0.
uint32_t UserDataRate(uint8_t r) {
  if (r == 255) return 1;
  if (r > 100) return 25;
  return r;
}

}  // namespace

CQNPTStream::CQNPTStream() {
  SetSyncPatterns({{0xFFFFFFFF, OldFormat::kAudioCode}, {0xFFFFFFFF, kMagic}});
  // kEndCode ends a frame but is no sync pattern, so no frame starts at it.
  SetEndPatterns({{0xFFFFFFFF, OldFormat::kAudioCode}, {0xFFFFFFFF, kMagic}, {0xFFFFFFFF, kEndCode}});
  SetMaxFrameLength(static_cast<int64_t>(OldFormat::kMaxFrameBytes));
}

bool CQNPTStream::IsSyncCode(uint32_t code) {
  if (code != OldFormat::kAudioCode && code != kMagic) return false;
  m_nSyncCode = code;
  return true;
}

bool CQNPTStream::IsFrameEndCode(uint32_t code) {
  return code == OldFormat::kAudioCode || code == kMagic || code == kEndCode;
}

bool CQNPTStream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (m_nSyncCode == kMagic) return BuildVideoFrame(input, start, frame);
  return BuildAudioFrame(input, start, frame);
}

void CQNPTStream::CheckFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  uint32_t code = 0;
  // The sum is made in 64 bits so that a start near 2^32 does not wrap. A code that cannot be read
  // counts as a wrong one.
  if (OldFormat::ReadCode(input, uint64_t{start} + frame->framedatalen, &code) && IsFrameEndCode(code)) return;
  frame->valid = PARSE_STATUS_SEARCH_END;
  frame->framedatalen = 4;
}

bool CQNPTStream::BuildVideoFrame(CLogicData* input, uint32_t start, FrameInfo* frame) {
  const uint64_t available = input->GetSize() - uint64_t{start};
  if (available < kVideoHeader) return false;
  CSeamReader seam(input);
  // In 64 bits: a length near 2^32 must not wrap into a short frame.
  const uint64_t payload = seam.LE32(start + 4);
  if (kVideoHeader + payload > OldFormat::kMaxFrameBytes) {
    // No frame is that long: cut at the next frame code instead.
    frame->valid = PARSE_STATUS_SEARCH_END;
    frame->framedatalen = 4;
    return true;
  }
  // The extra 4 bytes are the code CheckFrame reads next: a payload of 1000 needs 1012 bytes from
  // start.
  if (available < kVideoHeader + payload + 4) return false;
  const uint32_t length = kVideoHeader + static_cast<uint32_t>(payload);
  uint8_t* bytes = OldFormat::FrameBytes(input, start, length, &m_Copies, length, 0);
  if (bytes == nullptr) return false;
  frame->frametype = FRAME_TYPE_VIDEO;
  frame->encodetype = ENCODE_TYPE_MPEG4;
  frame->streamtype = STREAM_TYPE_QNPT;
  frame->deinterlace = 2;
  frame->framedata = bytes;
  frame->framedatalen = length;
  frame->framebody = bytes + kVideoHeader;
  frame->framebodylen = static_cast<uint32_t>(payload);
  if (m_EsParser.GetFrameType(frame->framebody, frame->framebodylen) == static_cast<int32_t>(FRAME_SUBTYPE_I)) {
    frame->framesubtype = FRAME_SUBTYPE_I;
    ReadKeyPicture(frame->framebody, frame->framebodylen, frame);
  } else {
    frame->framesubtype = FRAME_SUBTYPE_P;
  }
  FillVideoInfo(frame);
  // Counted after the last failing return, so a frame still waiting for bytes uses up no number.
  frame->frameseq = ++m_nVideoCount;
  return true;
}

void CQNPTStream::ReadKeyPicture(uint8_t* payload, uint32_t length, FrameInfo* frame) {
  // Only the bytes the payload has: a short picture is not read past.
  if (m_EsParser.Parse(payload, std::min(length, kSizeBytes), frame) < 0) {
    frame->width = kDefaultWidth;
    frame->height = kDefaultHeight;
  }
  uint8_t rateFound = 0;
  uint32_t code = 0xFFFFFFFF;
  // code holds the last four bytes; starting from all ones, it matches nothing before four bytes
  // are in.
  for (uint32_t i = 0; i < length; ++i) {
    code = code << 8 | payload[i];
    const uint32_t after = i + 1;
    CBoundedReader rest(payload + after, length - after);
    if (code == kVol) {
      m_EsParser.ParseVOLFrameRate(payload + after, rest.Remaining(), frame, &rateFound);
    } else if (code == kUserData && rateFound == 0 && rest.Has(7)) {
      frame->rate = UserDataRate(rest.PeekU8(6));
      i += 7;
      code = 0xFFFFFFFF;
    } else if (code == kGov && rest.Has(3)) {
      const uint8_t b0 = rest.PeekU8(0);
      const uint8_t b1 = rest.PeekU8(1);
      const uint8_t b2 = rest.PeekU8(2);
      // Five bits of hour, six of minute, one skipped bit, six of second: 52 71 80 (hex) gives
      // 10:19:06.
      frame->hour = b0 >> 3;
      frame->minute = (b0 & 7u) << 3 | b1 >> 5;
      frame->second = (b1 & 15u) << 2 | b2 >> 6;
      // The three bytes carry no date, so year, month, day and millisecond are taken as the record
      // holds them.
      const TimeInfo time{frame->year,   frame->month,  frame->day,        frame->hour,
                          frame->minute, frame->second, frame->millisecond};
      frame->timestamp = static_cast<uint32_t>(TimeInfoToTime64(&time));
      i += 3;
      code = 0xFFFFFFFF;
    }
  }
}

bool CQNPTStream::BuildAudioFrame(CLogicData* input, uint32_t start, FrameInfo* frame) {
  OldFormat::AudioHeader header{};
  if (!OldFormat::ReadAudioHeader(input, start, &header)) return false;
  if (input->GetSize() - uint64_t{start} < OldFormat::kShortAudioHeader + uint64_t{header.payload} + 4) return false;
  if (!OldFormat::TakeAudioFrame(input, start, OldFormat::kShortAudioHeader, header, false, &m_Copies, frame)) {
    return false;
  }
  frame->streamtype = STREAM_TYPE_AUDIO;
  // Audio has its own count, so its numbers run independently of the video's.
  frame->frameseq = ++m_nAudioCount;
  return true;
}

}  // namespace Quenor::Zolmar
