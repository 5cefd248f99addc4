// The raw and WAV stream parsers with their type fixed, as hosts that name
// the format use them (SVAC, raw audio and H.263 are never judged from the
// data). The first byte picks the parser, the second the block size; raw
// audio takes its parameters from the next four bytes. Every frame's bytes
// are read in full and the stream is flushed at the end.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FrameInfo.h"
#include "LogicData.h"
#include "StreamAnalzyer/RawAudioStream/RawAudioStream.h"
#include "StreamAnalzyer/RawAudioStream/WavStream.h"
#include "StreamAnalzyer/RawStream/RawH263Stream.h"
#include "StreamAnalzyer/RawStream/RawH264Stream.h"
#include "StreamAnalzyer/RawStream/RawH265Stream.h"
#include "StreamAnalzyer/RawStream/RawMPEG2Stream.h"
#include "StreamAnalzyer/RawStream/RawMPEG4Stream.h"
#include "StreamAnalzyer/RawStream/RawMPEG4StreamEx.h"
#include "StreamAnalzyer/RawStream/RawSvacStream.h"

using namespace Quenor::Zolmar;

namespace {

class CTouchingSink : public IFrameCallBack {
 public:
  int OnFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) override {
    for (uint32_t i = 0; frame->framedata != nullptr && i < frame->framedatalen; ++i) sum = sum + frame->framedata[i];
    for (uint32_t i = 0; frame->framebody != nullptr && i < frame->framebodylen; ++i) sum = sum + frame->framebody[i];
    return 0;
  }
  volatile uint32_t sum = 0;
};

std::unique_ptr<IStreamAnalzyer> MakeParser(uint8_t pick, const uint8_t* params) {
  switch (pick % 9) {
    case 0: return std::make_unique<CRawH264Stream>();
    case 1: return std::make_unique<CRawH265Stream>();
    case 2: return std::make_unique<CRawMPEG2Stream>();
    case 3: return std::make_unique<CRawMPEG4Stream>();
    case 4: return std::make_unique<CRawMPEG4StreamEx>();
    case 5: return std::make_unique<CRawSvacStream>();
    case 6: return std::make_unique<CRawH263Stream>();
    case 7: return std::make_unique<CWavStream>();
    default: {
      auto audio = std::make_unique<CRawAudioStream>();
      audio->SetParam("rawaudio_encodetype", params[0]);
      audio->SetParam("rawaudio_sample_rate", 1000 * params[1]);
      audio->SetParam("rawaudio_bitspersample", params[2]);
      audio->SetParam("rawaudio_channel", params[3] % 9);
      return audio;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  static const uint32_t kBlocks[] = {1, 7, 188, 1000, 4096, 65536};
  std::unique_ptr<IStreamAnalzyer> parser = MakeParser(data[0], data + 2);
  const uint32_t block = kBlocks[data[1] % 6];
  data += 6;
  size -= 6;
  CLogicData input;
  CTouchingSink sink;
  for (size_t at = 0; at < size; at += block) {
    const uint32_t n = static_cast<uint32_t>(size - at < block ? size - at : block);
    input.InputData(data + at, n);
    parser->ParseData(&input, &sink);
  }
  parser->FlushBuffer(&input, &sink);
  return 0;
}
