/*
 * Cuts ADTS audio out of a byte stream by its 12-bit sync word and hands over the result with
 * format and time filled in. IsSyncCode picks candidate positions, BuildFrame reads the header
 * there and either waits, rejects the position or describes the frame, and CallBackFrame lets
 * through what was not rejected. The sequence number and the last time stamp carry over from frame
 * to frame.
 */
#include "StreamAnalzyer/AACStream/AACStream.h"

#include "ESParse/AudioFrameReader.h"
#include "LogicData.h"

namespace Quenor::Zolmar {
namespace {

constexpr uint32_t kSyncMask = 0xFFF00000u;
// ParseADTSHeader reads the header and the 16 bits after it.
constexpr uint32_t kHeaderReadBytes = 12;
constexpr uint32_t kHeaderBytes = 7;
// Marks a header stepped over; CallBackFrame drops such records.
constexpr uint32_t kNotAFrame = PARSE_STATUS_UNKNOWN_SYNC;

}  // namespace

CAACStream::CAACStream() { SetSyncPatterns({{kSyncMask, kSyncMask}}); }

bool CAACStream::IsSyncCode(uint32_t code) { return (code & kSyncMask) == kSyncMask; }

bool CAACStream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  const int64_t available = int64_t{input->GetSize()} - start;
  // Twelve bytes have to be there even when the frame itself is shorter, because the header parser
  // reads past the seven header bytes.
  if (available < kHeaderReadBytes) return false;
  uint8_t head[kHeaderReadBytes];
  for (uint32_t i = 0; i < kHeaderReadBytes; ++i) head[i] = input->GetByte(static_cast<int32_t>(start + i));
  AdtsHeader header{};
  ParseADTSHeader(head, kHeaderReadBytes, &header);
  const uint32_t rate = GetAdtsSampleRate(header.sampling_frequency_index);
  const uint32_t length = header.aac_frame_length;
  // Waiting for more data would stop the stream for good on such a header.
  if (rate == 0 || length < kHeaderBytes) {
    frame->valid = kNotAFrame;
    frame->framedatalen = 1;
    return true;
  }
  if (available < length) return false;
  const uint8_t* data = input->GetData(static_cast<int32_t>(start), static_cast<int32_t>(length));
  frame->framedata = const_cast<uint8_t*>(data);
  frame->framebody = frame->framedata;
  frame->framedatalen = length;
  frame->framebodylen = length;
  frame->samplespersec = rate;
  frame->channels = header.channel_configuration;
  frame->bitspersample = 16;
  // Whole milliseconds are added to the last stamp, so the first frame at 48000 Hz is stamped 21
  // and the next 42.
  frame->timestamp = 1024000 / rate + m_nLastTimeStamp;
  frame->frametype = FRAME_TYPE_AUDIO;
  frame->encodetype = ENCODE_TYPE_AAC;
  frame->streamtype = STREAM_TYPE_AAC;
  frame->frameseq = m_nFrameSeq++;
  m_nLastTimeStamp = frame->timestamp;
  return true;
}

void CAACStream::CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) {
  if (frame->valid == kNotAFrame) return;
  CStreamParseBase::CallBackFrame(frame, ext);
}

}  // namespace Quenor::Zolmar
