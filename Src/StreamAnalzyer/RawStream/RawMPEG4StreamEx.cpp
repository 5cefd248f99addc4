/*
 * Has audio frames built by the base class's shared reader, with the payload beginning 16 bytes
 * in.
 */
#include "StreamAnalzyer/RawStream/RawMPEG4StreamEx.h"

namespace Quenor::Zolmar {
namespace {

constexpr uint32_t kAudioHeaderBytes = 16;

}  // namespace

bool CRawMPEG4StreamEx::BuildAudioFrame(CLogicData* input, uint32_t start, FrameInfo* frame) {
  return BuildAudioFrameWithHeader(input, start, frame, kAudioHeaderBytes);
}

}  // namespace Quenor::Zolmar
