/*
 * Reads the short audio header, turns its rate index into a sample rate and fills a frame record
 * from it. TakeAudioFrame expects the header that ReadAudioHeader gave for the same start, and
 * gets its bytes through FrameBytes, which copies only when a header byte must change.
 */
#include "StreamAnalzyer/Maker/OldFormatAudio.h"

#include <iterator>

#include "BoundedReader.h"

namespace Quenor::Zolmar::OldFormat {
namespace {

constexpr uint32_t kSampleRates[] = {8000,  4000,  8000,  11025, 16000,  20000,  22050,
                                     32000, 44100, 48000, 96000, 128000, 192000, 64000};
constexpr uint32_t kRateIndexByte = 5;

}  // namespace

bool ReadAudioHeader(CLogicData* input, uint32_t start, AudioHeader* header) {
  CSeamReader seam(input);
  uint8_t scratch[kShortAudioHeader];
  CBoundedReader r = seam.Window(start, kShortAudioHeader, scratch);
  if (!r.Ok()) return false;
  const uint8_t* h = r.Data();
  header->encodeType = LoadU8(h + 4);
  header->rateIndex = LoadU8(h + 5);
  // The payload is counted without the header: bytes 40 01 give 320.
  header->payload = LoadLE16(h + 6);
  return true;
}

bool ReadCode(CLogicData* input, uint64_t pos, uint32_t* code) {
  CSeamReader seam(input);
  // The range test must come before the cast, which would fold a large position onto a small one.
  if (pos > UINT32_MAX || !seam.Has(static_cast<uint32_t>(pos), 4)) return false;
  *code = seam.BE32(static_cast<uint32_t>(pos));
  return true;
}

bool IsTableRateIndex(uint8_t index) { return index < std::size(kSampleRates); }

uint32_t SampleRate(uint8_t index) { return kSampleRates[IsTableRateIndex(index) ? index : 0]; }

uint8_t* FrameBytes(CLogicData* input, uint32_t start, uint32_t length, CLinkedBuffer* copies, uint32_t fixAt,
                    uint8_t fixValue) {
  if (length == 0 || uint64_t{start} + length > input->GetSize()) return nullptr;
  const uint8_t* data = input->GetData(static_cast<int32_t>(start), static_cast<int32_t>(length));
  if (data == nullptr) return nullptr;
  // Without a change the result points into the input itself, so callers must not write through
  // it. A fixAt at or past the length asks for no change.
  if (fixAt >= length || data[fixAt] == fixValue) return const_cast<uint8_t*>(data);
  uint8_t* copy = copies->InsertBuffer(data, length);
  if (copy != nullptr) copy[fixAt] = fixValue;
  return copy;
}

bool TakeAudioFrame(CLogicData* input, uint32_t start, uint32_t headerLength, const AudioHeader& header,
                    bool rewriteIndex, CLinkedBuffer* copies, FrameInfo* frame) {
  const uint32_t length = headerLength + header.payload;
  // The index handed out and the rate set below agree: index 20 is rewritten to 0, and SampleRate
  // gives 8000 for both.
  const uint8_t index = rewriteIndex && !IsTableRateIndex(header.rateIndex) ? 0 : header.rateIndex;
  uint8_t* bytes = FrameBytes(input, start, length, copies, kRateIndexByte, index);
  if (bytes == nullptr) return false;
  frame->framedata = bytes;
  frame->framedatalen = length;
  frame->framebody = bytes + headerLength;
  frame->framebodylen = header.payload;
  frame->frametype = FRAME_TYPE_AUDIO;
  frame->encodetype = header.encodeType;
  frame->samplespersec = SampleRate(header.rateIndex);
  frame->channels = 1;
  frame->bitspersample =
      header.encodeType == ENCODE_TYPE_PCM8 || header.encodeType == ENCODE_TYPE_PCM8_48 ? 8 : 16;
  return true;
}

}  // namespace Quenor::Zolmar::OldFormat
