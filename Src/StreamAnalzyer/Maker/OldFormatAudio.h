// What the maker's older stream layouts share: the audio frame that all of
// them interleave with their video (code 00 00 01 F0, an 8- or 16-byte
// header), its sample-rate index, and handing out frame bytes with one
// header byte corrected without writing the host's block.
#pragma once

#include <cstdint>

#include "FrameInfo.h"
#include "LinkedBuffer.h"
#include "LogicData.h"

namespace Quenor::Zolmar::OldFormat {

constexpr uint32_t kAudioCode = 0x000001F0;
constexpr uint32_t kShortAudioHeader = 8;
constexpr uint32_t kLongAudioHeader = 16;
// A frame longer than this is damage: nothing waits for more.
constexpr uint64_t kMaxFrameBytes = uint64_t{32} << 20;

struct AudioHeader {
  uint8_t encodeType;
  uint8_t rateIndex;
  uint32_t payload;
};

// The first eight header bytes at start; false when they are not all held.
bool ReadAudioHeader(CLogicData* input, uint32_t start, AudioHeader* header);
// The big-endian code of the four bytes at pos; false when not all held.
bool ReadCode(CLogicData* input, uint64_t pos, uint32_t* code);

// By the index; 0 and the indexes beyond the table give 8000.
uint32_t SampleRate(uint8_t index);
bool IsTableRateIndex(uint8_t index);

// The length bytes from start as one run. When the byte at fixAt differs
// from fixValue the frame comes back as a copy in copies with that byte
// corrected: the host's block is never written. Null when the bytes cannot
// be had.
uint8_t* FrameBytes(CLogicData* input, uint32_t start, uint32_t length, CLinkedBuffer* copies, uint32_t fixAt,
                    uint8_t fixValue);

// An audio frame of headerLength header bytes: its bytes (a copy whose index
// byte reads 0 when the index is beyond the table and rewriteIndex is set),
// body, type, encode type, sample rate, one channel and the sample size.
// false when the bytes cannot be had.
bool TakeAudioFrame(CLogicData* input, uint32_t start, uint32_t headerLength, const AudioHeader& header,
                    bool rewriteIndex, CLinkedBuffer* copies, FrameInfo* frame);

}  // namespace Quenor::Zolmar::OldFormat
