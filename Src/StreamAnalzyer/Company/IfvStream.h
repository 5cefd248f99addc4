// The stream of an IFV recorder is plain H.264; this front only answers the
// stream type the recorder's streams have always been reported with.
#pragma once

#include <cstdint>

#include "StreamAnalzyer/RawStream/RawH264Stream.h"

namespace Quenor::Zolmar {

class CIfvStream : public IStreamAnalzyer {
 public:
  int ParseData(CLogicData* input, IFrameCallBack* sink) override { return m_RawParser.ParseData(input, sink); }
  // Created for the IFV type but answering 130, the number hosts have always
  // seen for it; its frames keep the raw parser's records (stream type 22).
  uint32_t GetStreamType() override { return STREAM_TYPE_HUANGHE; }
  void ResetParse() override { m_RawParser.ResetParse(); }
  // The last access unit waits for the next one: ended here.
  int FlushBuffer(CLogicData* input, IFrameCallBack* sink) override { return m_RawParser.FlushBuffer(input, sink); }

 private:
  CRawH264Stream m_RawParser;
};

}  // namespace Quenor::Zolmar
