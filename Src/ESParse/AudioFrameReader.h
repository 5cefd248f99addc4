// Readers of audio frame headers (ADTS, MPEG-1/2 audio), the ADTS header
// writer put in front of raw AAC frames, and the play time of an audio frame.
// They keep no state and allocate nothing; any thread may call them.
#pragma once

#include <cstdint>

#include "FrameInfo.h"

namespace Quenor::Zolmar {

// One ADTS header in stream order: the fixed and variable header, then the
// 16 bits that follow them (the CRC word when protection_absent is 0).
struct AdtsHeader {
  uint32_t syncword : 12;
  uint32_t id : 1;
  uint32_t layer : 2;
  uint32_t protection_absent : 1;
  uint32_t profile : 2;
  uint32_t sampling_frequency_index : 4;
  uint32_t private_bit : 1;
  uint32_t channel_configuration : 3;
  uint32_t original_copy : 1;
  uint32_t home : 1;
  uint32_t copyright_identification_bit : 1;
  uint32_t copyright_identification_start : 1;
  uint32_t : 2;
  uint32_t aac_frame_length : 13;
  uint32_t adts_buffer_fullness : 11;
  uint32_t number_of_raw_data_blocks_in_frame : 2;
  uint32_t : 6;
  uint16_t crc;
};

// One MPEG audio frame header split into its fields.
struct MpegAudioHeader {
  uint16_t syncword;  // 11 bits
  uint8_t versionId;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
  uint8_t layerCode;  // 1 Layer III, 2 Layer II, 3 Layer I
  uint8_t protection;
  uint8_t bitrateIndex;
  uint8_t samplingIndex;
  uint8_t padding;
  uint8_t privateBit;
  uint8_t channelMode;
  uint8_t modeExtension;
  uint8_t copyright;
  uint8_t original;
  uint8_t emphasis;
};

// Result of ParseMpegAudioFrame. Callers clear every field but the header
// pointer before each call.
struct MpegAudioFrameInfo {
  const uint8_t* frameStart;
  uint32_t frameLength;
  uint32_t sampleRate;  // Hz
  uint32_t bitRate;     // bit/s
  uint32_t channels;
  uint32_t bitsPerSample;   // always 16
  double duration;          // milliseconds
  int32_t status;           // 0, or -1 when no complete frame was found
  MpegAudioHeader* header;  // may be null
};

// Sample rate and channel count of the ADTS header at data into frame.
// 16 for null data or frame, 6 when fewer than 7 bytes are there, else 0.
uint32_t ParseAdtsSampleInfo(const uint8_t* data, int32_t length, FrameInfo* frame);

// Every field of the ADTS header at data (length bytes are there). Checks
// nothing: callers test the syncword and the lengths. 16 for null data or
// out, 6 when fewer than the 7 header bytes are there, else 0; the 16 bits
// after the header read as ones when the buffer ends before them.
uint32_t ParseADTSHeader(const uint8_t* data, uint32_t length, AdtsHeader* out);

// Writes the 7-byte ADTS header (no CRC) for a payloadLen-byte AAC frame
// described by a 2-byte AudioSpecificConfig. -1 when the configuration is
// null or shorter than 2 bytes, else 0.
int32_t BuildADTSHeader(const uint8_t* config, int32_t configLen, uint32_t payloadLen, uint8_t* out);

// Finds the first MPEG audio frame in the buffer: returns the offset just
// past it, or the whole length when none is complete (status -1).
uint32_t ParseMpegAudioFrame(const uint8_t* data, uint32_t length, MpegAudioFrameInfo* info);

// Play time in milliseconds of the frame's body, by its encode type.
double GetAudioFrameDuration(const FrameInfo* frame);

int32_t GetMpegAudioSamplesPerFrame(uint32_t versionId, uint32_t layerCode);
// Layer II only: versionKind 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5; kbit/s.
int32_t GetMpegAudioBitrate(uint32_t versionKind, uint32_t layer, uint32_t bitrateIndex);
// ISO/IEC 14496-3 rate of an ADTS sampling_frequency_index; 0 for 13 to 15.
uint32_t GetAdtsSampleRate(uint32_t samplingIndex);
// The ADTS sampling_frequency_index of a rate; -1 for a rate the table
// does not hold.
int32_t GetAdtsSamplingIndex(uint32_t sampleRate);
// ISO/IEC 11172-3 MPEG-1 bit rate in kbit/s by layer code (1 Layer III,
// 2 Layer II, 3 Layer I) and bit-rate index; 0 for free format and the
// reserved codes.
uint32_t GetMpeg1Bitrate(uint32_t layerCode, uint32_t bitrateIndex);
uint32_t CountAdtsFrames(const uint8_t* data, uint32_t length);
int32_t CountMpegAudioFrames(const uint8_t* data, int32_t length, uint32_t sampleRate);

}  // namespace Quenor::Zolmar
