// WAV (RIFF/WAVE) cut into audio frames of a fixed size. The format block
// is read where the canonical header puts it; the samples begin after the
// "data" chunk header.
#pragma once

#include <cstdint>

#include "FrameInfo.h"
#include "ParserInterface.h"
#include "StreamAnalzyer/CodePatternSet.h"

namespace Quenor::Zolmar {

class CWavStream : public IStreamAnalzyer {
 public:
  CWavStream();

  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  uint32_t GetStreamType() override { return STREAM_TYPE_WAV; }

 private:
  // The canonical format block, read from offset 16 of the stream.
  struct FormatBlock {
    uint32_t size;
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
  };

  void ReadFormat(CLogicData* input);
  // Position of the first sample byte in this input; -1 when the data
  // chunk header is not complete yet (*result: what to return then).
  int64_t FindData(CLogicData* input, int* result);
  void ReportFrame(CLogicData* input, IFrameCallBack* sink, int64_t pos, uint32_t length);
  uint32_t EncodeType() const;

  FormatBlock m_Format = {};
  bool m_bFormatRead = false;
  bool m_bDataFound = false;
  uint32_t m_nFrameSize = 4096;
  uint32_t m_nDataSize = 0xFFFFFFFFu;
  uint32_t m_nReported = 0;
  uint32_t m_nFrameCount = 0;
  CCodePatternSet m_DataTag;
};

}  // namespace Quenor::Zolmar
