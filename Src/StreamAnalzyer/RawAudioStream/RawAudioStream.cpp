#include "StreamAnalzyer/RawAudioStream/RawAudioStream.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "ErrorCode.h"
#include "LogicData.h"
#include "StreamAnalzyer/StreamParseBase.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

// A frame is 40 ms: bits per second x 40 / 1000 / 8 bytes.
constexpr uint64_t kBitSecondsPerFrameByte = 8000 / 40;
// Positions in the input are signed 32-bit.
constexpr uint64_t kMaxFrameSize = 0x7FFFFFFF;

}  // namespace

uint32_t* CRawAudioStream::ParamField(const char* key) {
  if (key == nullptr) return nullptr;
  if (std::strcmp(key, "rawaudio_encodetype") == 0) return &m_nEncodeType;
  if (std::strcmp(key, "rawaudio_sample_rate") == 0) return &m_nSamplesPerSec;
  if (std::strcmp(key, "rawaudio_bitspersample") == 0) return &m_nBitsPerSample;
  if (std::strcmp(key, "rawaudio_channel") == 0) return &m_nChannels;
  return nullptr;
}

bool CRawAudioStream::SetParam(const char* key, int64_t value) {
  if (uint32_t* field = ParamField(key)) *field = static_cast<uint32_t>(value);
  return true;
}

bool CRawAudioStream::GetParam(const char* key, int64_t* value) {
  const uint32_t* field = ParamField(key);
  if (field != nullptr && value != nullptr) *value = *field;
  return true;
}

uint32_t CRawAudioStream::ComputeFrameSize() const {
  // The parameters are signed 32-bit values to the host; a negative one is
  // as unusable as a missing one.
  for (uint32_t value : {m_nChannels, m_nSamplesPerSec, m_nBitsPerSample}) {
    if (static_cast<int32_t>(value) <= 0) return 0;
  }
  // Worked in 64 bits: parameters whose product leaves the range of a frame
  // give no frame size rather than a wrapped one.
  const uint64_t samples = uint64_t{m_nChannels} * m_nSamplesPerSec;
  const uint64_t limit = (kMaxFrameSize + 1) * kBitSecondsPerFrameByte;
  if (samples > limit / m_nBitsPerSample) return 0;
  const uint64_t size = samples * m_nBitsPerSample / kBitSecondsPerFrameByte;
  return size <= kMaxFrameSize ? static_cast<uint32_t>(size) : 0;
}

int CRawAudioStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  if (m_nFrameSize == 0) {
    m_nFrameSize = ComputeFrameSize();
    if (m_nFrameSize == 0) {
      ZM_LOG(3, "Src\\StreamAnalzyer\\RawAudioStream", "Quenor::Zolmar::CRawAudioStream::ParseData",
             "Raw PCM Stream Error.Not Set Audio Param.");
      return ZM_ERR_NULL_PARAMETER;
    }
  }
  const int64_t size = input->GetSize();
  if (size == 0) return 0;
  int64_t pos = 0;
  for (; pos + m_nFrameSize <= size; pos += m_nFrameSize) {
    const uint8_t* data = input->GetData(static_cast<int32_t>(pos), static_cast<int32_t>(m_nFrameSize));
    if (data == nullptr) continue;
    FrameInfo frame;
    std::memset(&frame, 0, sizeof frame);
    frame.frametype = FRAME_TYPE_AUDIO;
    frame.encodetype = m_nEncodeType;
    frame.streamtype = STREAM_TYPE_RAWAUDIO;
    frame.framedata = const_cast<uint8_t*>(data);
    frame.framebody = frame.framedata;
    frame.framedatalen = m_nFrameSize;
    frame.framebodylen = m_nFrameSize;
    frame.frameseq = ++m_nFrameCount;
    frame.samplespersec = m_nSamplesPerSec;
    frame.bitspersample = m_nBitsPerSample;
    frame.channels = m_nChannels;
    input->SetFramePos(static_cast<int32_t>(pos), static_cast<int32_t>(pos));
    sink->OnFrame(&frame, nullptr);
  }
  // At the end of the input exactly this keeps nothing, and the input's
  // stream offsets still move past every byte.
  return KeepTail(input, pos);
}

}  // namespace Quenor::Zolmar
