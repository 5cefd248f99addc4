#include "FileAnalzyer/AAC/AACFile.h"

#include <algorithm>
#include <cstring>

#include "ESParse/AudioFrameReader.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kLogSource = "Src\\FileAnalzyer\\AAC\\AACFile";
constexpr const char* kLogClass = "Quenor::Zolmar::CAACFile::ParseFile";

// Syncword, layer, private, original/copy, home and both copyright bits.
constexpr uint32_t kStrictMask = 0xFFF6023Cu;
constexpr uint32_t kStrictValue = 0xFFF00000u;
constexpr uint32_t kHeaderBytes = 7;
// ParseADTSHeader reads the header and the 16 bits after it.
constexpr uint32_t kHeaderReadBytes = 12;

// A frame shorter than its own header would have the walk find the same
// header again for ever. A header the file ends inside is taken: it is
// reported as cut short.
bool HasFrameLength(const uint8_t* at, uint32_t available) {
  if (available < 6) return true;
  const uint32_t length = (uint32_t{at[3]} & 3) << 11 | uint32_t{at[4]} << 3 | at[5] >> 5;
  return length >= kHeaderBytes;
}

}  // namespace

CAACFile::CAACFile() : CAudioFileParse(kLogSource, kLogClass) {}

bool CAACFile::FindStrictHeader() { return SearchCode(kStrictMask, kStrictValue, &HasFrameLength); }

bool CAACFile::FindFirstFrame() {
  if (FindStrictHeader()) return true;
  ZM_LOG(3, kLogSource, kLogClass, "No AAC Found \n");
  return false;
}

uint32_t CAACFile::ReadFrameHeader(const uint8_t* data, uint32_t available, FrameInfo* frame) {
  // Bits past the end of the file read as ones, as the bit reader gives them.
  uint8_t head[kHeaderReadBytes];
  std::memset(head, 0xFF, sizeof head);
  std::memcpy(head, data, std::min(available, kHeaderReadBytes));
  AdtsHeader header{};
  ParseADTSHeader(head, kHeaderReadBytes, &header);
  const uint32_t rate = GetAdtsSampleRate(header.sampling_frequency_index);
  if (rate == 0) return 0;
  m_nRunningTime += 1024000 / rate;
  frame->samplespersec = rate;
  frame->channels = header.channel_configuration;
  frame->bitspersample = 16;
  frame->encodetype = ENCODE_TYPE_AAC;
  frame->streamtype = STREAM_TYPE_AAC;
  frame->timestamp = m_nRunningTime;
  return header.aac_frame_length;
}

}  // namespace Quenor::Zolmar
