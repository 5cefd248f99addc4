#include "StreamAnalzyer/RawAudioStream/WavStream.h"

#include <algorithm>
#include <cstring>

#include "ErrorCode.h"
#include "LogicData.h"
#include "StreamAnalzyer/StreamParseBase.h"

namespace Quenor::Zolmar {
namespace {

constexpr int64_t kFormatOffset = 16;
constexpr int64_t kMinHeader = 36;
constexpr uint32_t kDataTag = 0x64617461;  // "data"
constexpr uint16_t kTagImaAdpcm = 17;

uint32_t ReadLE(CLogicData* input, int64_t pos, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | input->GetByte(static_cast<int32_t>(pos + i));
  return value;
}

}  // namespace

CWavStream::CWavStream() { m_DataTag.Assign({{0xFFFFFFFF, kDataTag}}); }

int CWavStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  const int64_t size = input->GetSize();
  if (!m_bFormatRead) {
    if (size < kMinHeader) return KeepTail(input, 0);
    ReadFormat(input);
  }
  int64_t pos = 0;
  if (!m_bDataFound) {
    int result = 0;
    pos = FindData(input, &result);
    if (pos < 0) return result;
  }
  while (pos < size) {
    const uint32_t length = std::min(m_nFrameSize, m_nDataSize - m_nReported);
    if (length == 0 || pos + length > size) break;
    ReportFrame(input, sink, pos, length);
    pos += length;
  }
  // Whatever follows the data chunk is never reported; holding it would
  // only grow the input. Consuming all of it keeps the stream offsets of
  // the input moving.
  if (m_nReported == m_nDataSize) pos = size;
  return KeepTail(input, pos);
}

void CWavStream::ReadFormat(CLogicData* input) {
  m_Format.size = ReadLE(input, kFormatOffset, 4);
  m_Format.formatTag = static_cast<uint16_t>(ReadLE(input, kFormatOffset + 4, 2));
  m_Format.channels = static_cast<uint16_t>(ReadLE(input, kFormatOffset + 6, 2));
  m_Format.samplesPerSec = ReadLE(input, kFormatOffset + 8, 4);
  m_Format.avgBytesPerSec = ReadLE(input, kFormatOffset + 12, 4);
  m_Format.blockAlign = static_cast<uint16_t>(ReadLE(input, kFormatOffset + 16, 2));
  m_Format.bitsPerSample = static_cast<uint16_t>(ReadLE(input, kFormatOffset + 18, 2));
  m_bFormatRead = true;
  // IMA ADPCM goes out one block per frame; a block size that is not
  // positive would give frames of no bytes, which never leave the input.
  const int16_t blockAlign = static_cast<int16_t>(m_Format.blockAlign);
  if (m_Format.formatTag == kTagImaAdpcm && blockAlign > 0) m_nFrameSize = static_cast<uint32_t>(blockAlign);
}

int64_t CWavStream::FindData(CLogicData* input, int* result) {
  const int64_t size = input->GetSize();
  const int64_t tag = FindCode(input, m_DataTag, 0, size, nullptr);
  if (tag < 0) {
    // Only a tag split at the end of this input is still to be found.
    *result = size > 0 ? KeepTail(input, std::max<int64_t>(size - 3, 0)) : 0;
    return -1;
  }
  if (tag + 8 > size) {
    // The chunk size is still to come.
    *result = KeepTail(input, tag);
    return -1;
  }
  m_nDataSize = ReadLE(input, tag + 4, 4);
  m_bDataFound = true;
  return tag + 8;
}

uint32_t CWavStream::EncodeType() const {
  switch (m_Format.formatTag) {
    case 1:
      return ENCODE_TYPE_PCM16;
    case 6:
      return ENCODE_TYPE_G711A;
    case 7:
      return ENCODE_TYPE_G711U;
    case kTagImaAdpcm:
      return ENCODE_TYPE_IMA_ADPCM;
    case 255:
      return ENCODE_TYPE_AAC;
    default:
      return ENCODE_TYPE_UNKNOWN;
  }
}

void CWavStream::ReportFrame(CLogicData* input, IFrameCallBack* sink, int64_t pos, uint32_t length) {
  m_nReported += length;
  const uint8_t* data = input->GetData(static_cast<int32_t>(pos), static_cast<int32_t>(length));
  if (data == nullptr) return;
  FrameInfo frame;
  std::memset(&frame, 0, sizeof frame);
  frame.frametype = FRAME_TYPE_AUDIO;
  frame.streamtype = STREAM_TYPE_WAV;
  frame.encodetype = EncodeType();
  frame.channels = m_Format.channels;
  frame.samplespersec = m_Format.samplesPerSec;
  frame.bitspersample = m_Format.bitsPerSample == 8 ? 8 : 16;
  frame.framedata = const_cast<uint8_t*>(data);
  frame.framebody = frame.framedata;
  frame.framedatalen = length;
  frame.framebodylen = length;
  frame.frameseq = ++m_nFrameCount;
  input->SetFramePos(static_cast<int32_t>(pos), static_cast<int32_t>(pos));
  sink->OnFrame(&frame, nullptr);
}

}  // namespace Quenor::Zolmar
