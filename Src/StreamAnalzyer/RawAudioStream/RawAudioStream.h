// Raw audio (PCM or any constant-rate audio without framing) cut into
// frames of 40 ms, whose size follows from the audio parameters the host
// sets first.
#pragma once

#include <cstdint>

#include "FrameInfo.h"
#include "ParserInterface.h"

namespace Quenor::Zolmar {

class CRawAudioStream : public IStreamAnalzyer {
 public:
  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  uint32_t GetStreamType() override { return STREAM_TYPE_RAWAUDIO; }
  // "rawaudio_encodetype", "rawaudio_sample_rate", "rawaudio_bitspersample"
  // and "rawaudio_channel" (low 32 bits kept); other keys are ignored.
  bool SetParam(const char* key, int64_t value) override;
  // The same four keys answer their values; other keys leave value alone.
  bool GetParam(const char* key, int64_t* value) override;

 private:
  // The field a parameter key names; null for other keys.
  uint32_t* ParamField(const char* key);
  // Bytes of 40 ms, 0 when the parameters give no usable size.
  uint32_t ComputeFrameSize() const;

  uint32_t m_nEncodeType = 0;
  uint32_t m_nChannels = 0;
  uint32_t m_nSamplesPerSec = 0;
  uint32_t m_nBitsPerSample = 0;
  uint32_t m_nFrameSize = 0;
  uint32_t m_nFrameCount = 0;
};

}  // namespace Quenor::Zolmar
