/*
 * Turns the first bytes of an audio frame into rates, lengths and play times, and writes ADTS
 * headers. For MPEG audio, ParseMpegAudioFrame slides over the buffer until a word passes the
 * candidate test, splits it into fields, then derives rate, bit rate and length from the tables.
 * GetAudioFrameDuration works on a whole body instead: the two counting functions hop from header
 * to header by frame length, and the count is scaled by samples per frame. The table lookups rely
 * on reserved codes having been filtered out first.
 */
#include "ESParse/AudioFrameReader.h"

#include <algorithm>

#include "BoundedReader.h"
#include "ErrorCode.h"
#include "Tools/BitReader.h"

namespace Quenor::Zolmar {

namespace {

constexpr uint32_t kAdtsHeaderBytes = 7;
// ISO/IEC 14496-3 sampling_frequency_index; 13 to 15 have no rate.
constexpr uint32_t kAacSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                          22050, 16000, 12000, 11025, 8000,  7350};

// MPEG-1 rates; the later versions halve or quarter them by a right shift, so 44100 becomes 22050
// for MPEG-2 and 11025 for MPEG-2.5.
constexpr uint32_t kMpegSampleRates[3] = {44100, 48000, 32000};

// The version and layer codes of an MPEG audio header as the frame counter
// keeps them (version kind 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5; layer 1 to 3).
// 0 marks a reserved code, which keeps the previous header's value.
constexpr uint32_t kVersionKinds[4] = {25, 0, 2, 1};
constexpr uint32_t kLayers[4] = {0, 3, 2, 1};

uint32_t MappedOrKept(const uint32_t (&map)[4], uint32_t code, uint32_t previous) {
  return map[code] != 0 ? map[code] : previous;
}

// kbit/s by bit-rate index, ISO/IEC 11172-3 and 13818-3.
constexpr uint16_t kMpeg1Bitrates[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // Layer III
};
constexpr uint16_t kLsfBitrates[2][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},  // Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},       // Layers II and III
};

constexpr uint32_t kVersionMpeg1 = 3;
// Header layer codes run opposite to layer numbers, so 3 minus the code is the row in
// kMpeg1Bitrates: code 3 (Layer I) gives row 0.
constexpr uint32_t kLayerCodeIII = 1;
constexpr uint32_t kLayerCodeII = 2;
constexpr uint32_t kLayerCodeI = 3;

// Besides the eleven sync bits, this rejects layer code 0, bit-rate index 15 and sampling index 3.
// Layer code 0 and sampling index 3 would otherwise subscript past the ends of the rate tables.
bool IsMpegAudioCandidate(uint32_t h) {
  return (h & 0xFFE00000u) == 0xFFE00000u && ((h >> 17) & 3) != 0 && ((h >> 12) & 15) != 15 && ((h >> 10) & 3) != 3;
}

// Expects the four header bytes as a big-endian word. 0xFFFB9064 splits into version 3, layer code
// 1, bit-rate index 9, sampling index 0, no padding and channel mode 1: MPEG-1 Layer III, 128
// kbit/s, 44100 Hz.
MpegAudioHeader SplitMpegAudioHeader(uint32_t h) {
  MpegAudioHeader r{};
  r.syncword = static_cast<uint16_t>(h >> 21);
  r.versionId = static_cast<uint8_t>((h >> 19) & 3);
  r.layerCode = static_cast<uint8_t>((h >> 17) & 3);
  r.protection = static_cast<uint8_t>((h >> 16) & 1);
  r.bitrateIndex = static_cast<uint8_t>((h >> 12) & 15);
  r.samplingIndex = static_cast<uint8_t>((h >> 10) & 3);
  r.padding = static_cast<uint8_t>((h >> 9) & 1);
  r.privateBit = static_cast<uint8_t>((h >> 8) & 1);
  r.channelMode = static_cast<uint8_t>((h >> 6) & 3);
  r.modeExtension = static_cast<uint8_t>((h >> 4) & 3);
  r.copyright = static_cast<uint8_t>((h >> 3) & 1);
  r.original = static_cast<uint8_t>((h >> 2) & 1);
  r.emphasis = static_cast<uint8_t>(h & 3);
  return r;
}

uint32_t MpegAudioKbps(const MpegAudioHeader& h) {
  if (h.versionId == kVersionMpeg1) return kMpeg1Bitrates[3 - h.layerCode][h.bitrateIndex];
  return kLsfBitrates[h.layerCode == kLayerCodeI ? 0 : 1][h.bitrateIndex];
}

// Frame length in bytes of a header whose rate fields are valid.
uint32_t MpegAudioFrameBytes(const MpegAudioHeader& h, uint32_t kbps, uint32_t sampleRate) {
  const bool lsf = h.versionId != kVersionMpeg1;
  switch (h.layerCode) {
    case kLayerCodeIII:
      // 144000 is 1152 samples / 8 bits x 1000. Layer III below MPEG-1 carries 576 samples, hence
      // the doubled divisor. 128 kbit/s at 44100 Hz gives 417 bytes before padding; the division
      // truncates.
      return 144000 * kbps / (lsf ? sampleRate * 2 : sampleRate) + h.padding;
    case kLayerCodeII:
      return 144000 * kbps / sampleRate + h.padding;
    default:
      return (12000 * kbps / sampleRate + h.padding) * 4;
  }
}

}  // namespace

uint32_t ParseAdtsSampleInfo(const uint8_t* data, int32_t length, FrameInfo* frame) {
  if (data == nullptr || frame == nullptr) return ZM_ERR_NO_DATA;
  // The constant is cast to signed so that a negative length fails here instead of comparing as a
  // huge unsigned number.
  if (length < static_cast<int32_t>(kAdtsHeaderBytes)) return ZM_ERR_NULL_PARAMETER;
  const uint32_t index = (data[2] >> 2) & 15;
  // For an index without a rate, the frame keeps the rate it came with, while channels is still
  // overwritten.
  if (index < 13) frame->samplespersec = kAacSampleRates[index];
  frame->channels = ((data[2] & 1u) << 2) | (data[3] >> 6);
  return ZM_OK;
}

uint32_t GetAdtsSampleRate(uint32_t samplingIndex) {
  return samplingIndex < 13 ? kAacSampleRates[samplingIndex] : 0;
}

int32_t GetAdtsSamplingIndex(uint32_t sampleRate) {
  for (int32_t i = 0; i < 13; ++i) {
    if (kAacSampleRates[i] == sampleRate) return i;
  }
  return -1;
}

uint32_t GetMpeg1Bitrate(uint32_t layerCode, uint32_t bitrateIndex) {
  // Must come before the lookup: with unsigned arithmetic, 3 - layerCode wraps for codes above 3.
  if (layerCode < kLayerCodeIII || layerCode > kLayerCodeI || bitrateIndex > 15) return 0;
  return kMpeg1Bitrates[3 - layerCode][bitrateIndex];
}

uint32_t ParseADTSHeader(const uint8_t* data, uint32_t length, AdtsHeader* out) {
  if (data == nullptr || out == nullptr) return ZM_ERR_NO_DATA;
  if (length < kAdtsHeaderBytes) return ZM_ERR_NULL_PARAMETER;
  CBitReader reader;
  // The reads below take 72 bits, 9 bytes, so the cap of 12 loses nothing and keeps a huge length
  // from turning negative in the cast.
  reader.Init(data, static_cast<int32_t>(std::min<uint32_t>(length, 12)));
  AdtsHeader h{};
  // Each read advances the reader, so these calls must stay in stream order; up to the block count
  // they use exactly the 56 header bits.
  h.syncword = reader.ReadBits(12);
  h.id = reader.ReadBits(1);
  h.layer = reader.ReadBits(2);
  h.protection_absent = reader.ReadBits(1);
  h.profile = reader.ReadBits(2);
  h.sampling_frequency_index = reader.ReadBits(4);
  h.private_bit = reader.ReadBits(1);
  h.channel_configuration = reader.ReadBits(3);
  h.original_copy = reader.ReadBits(1);
  h.home = reader.ReadBits(1);
  h.copyright_identification_bit = reader.ReadBits(1);
  h.copyright_identification_start = reader.ReadBits(1);
  h.aac_frame_length = reader.ReadBits(13);
  h.adts_buffer_fullness = reader.ReadBits(11);
  h.number_of_raw_data_blocks_in_frame = reader.ReadBits(2);
  h.crc = static_cast<uint16_t>(reader.ReadBits(16));
  *out = h;
  return ZM_OK;
}

int32_t BuildADTSHeader(const uint8_t* config, int32_t configLen, uint32_t payloadLen, uint8_t* out) {
  if (config == nullptr || configLen < 2 || out == nullptr) return -1;
  // The configuration packs object type (5 bits), rate index (4) and channels (4). Bytes 12 10 hex
  // give object type 2, written as profile 1, then index 4 (44100 Hz) and 2 channels.
  const uint32_t c = (uint32_t{config[0]} << 8) | config[1];
  const uint32_t profile = ((c >> 11) - 1) & 3;  // object types beyond 4 do not fit; keep the low bits
  const uint32_t sfi = (c >> 7) & 15;
  const uint32_t channels = (c >> 3) & 7;
  // The length field includes the header and has 13 bits, so payloads up to 8184 bytes are
  // represented exactly.
  const uint32_t frameLength = (payloadLen + kAdtsHeaderBytes) & 0x1FFF;
  // All ones is the ADTS marking for variable bit rate.
  constexpr uint32_t fullness = 0x7FF;
  out[0] = 0xFF;
  out[1] = 0xF1;  // MPEG-4, layer 0, no CRC
  out[2] = static_cast<uint8_t>((profile << 6) | (sfi << 2) | (channels >> 2));
  // The length is spread over three bytes: a 300-byte payload gives 307, stored as 0 here, 0x26 in
  // out[4] and the low bits 3 at the top of out[5], making 0x7F.
  out[3] = static_cast<uint8_t>(((channels & 3) << 6) | (frameLength >> 11));
  out[4] = static_cast<uint8_t>(frameLength >> 3);
  out[5] = static_cast<uint8_t>(((frameLength & 7) << 5) | (fullness >> 6));
  out[6] = static_cast<uint8_t>((fullness & 0x3F) << 2);
  return 0;
}

uint32_t ParseMpegAudioFrame(const uint8_t* data, uint32_t length, MpegAudioFrameInfo* info) {
  if (info == nullptr) return length;
  // Set before the remaining checks so that every later early return reports failure.
  info->status = -1;
  // A length above INT32_MAX turns negative in the cast and is answered as no frame.
  if (data == nullptr || static_cast<int32_t>(length) < 5) return length;
  uint64_t offset = 0;
  while (offset + 4 < length) {
    const uint32_t word = LoadBE32(data + offset);
    if (!IsMpegAudioCandidate(word)) {
      ++offset;
      continue;
    }
    const MpegAudioHeader h = SplitMpegAudioHeader(word);
    if (h.bitrateIndex == 0) {  // free format: no length to measure
      offset += 4;
      continue;
    }
    if (info->header != nullptr) *info->header = h;
    const uint32_t shift = h.versionId == kVersionMpeg1 ? 0 : (h.versionId == 2 ? 1 : 2);
    const uint32_t sampleRate = kMpegSampleRates[h.samplingIndex] >> shift;
    const uint32_t kbps = MpegAudioKbps(h);
    info->sampleRate = sampleRate;
    info->channels = h.channelMode == 3 ? 1 : 2;
    info->bitRate = kbps * 1000;
    info->bitsPerSample = 16;
    info->duration = GetMpegAudioSamplesPerFrame(h.versionId, h.layerCode) * 1000.0 / sampleRate;
    const uint32_t frameBytes = MpegAudioFrameBytes(h, kbps, sampleRate);
    // A frame cut off by the buffer end stops the search. The header and rate fields are already
    // filled by then, so only status tells callers whether frameStart and frameLength hold.
    if (offset + frameBytes > length) return length;
    info->frameStart = data + offset;
    info->frameLength = frameBytes;
    info->status = 0;
    return static_cast<uint32_t>(offset + frameBytes);
  }
  return length;
}

int32_t GetMpegAudioSamplesPerFrame(uint32_t versionId, uint32_t layerCode) {
  if (versionId == 1) return 0;
  switch (layerCode) {
    case kLayerCodeI:
      return 384;
    case kLayerCodeII:
      return 1152;
    case kLayerCodeIII:
      return versionId == kVersionMpeg1 ? 1152 : 576;
    default:
      return 0;
  }
}

// Takes version kinds and plain layer numbers, as kVersionKinds and kLayers produce, not raw
// header codes.
int32_t GetMpegAudioBitrate(uint32_t versionKind, uint32_t layer, uint32_t bitrateIndex) {
  if (layer != 2 || bitrateIndex < 1 || bitrateIndex > 14) return 0;
  switch (versionKind) {
    case 1:
      return kMpeg1Bitrates[1][bitrateIndex];
    case 2:
    case 25:
      return kLsfBitrates[1][bitrateIndex];
    default:
      return 0;
  }
}

uint32_t CountAdtsFrames(const uint8_t* data, uint32_t length) {
  if (data == nullptr) return 0;
  uint32_t count = 0;
  uint64_t offset = 0;
  while (offset + kAdtsHeaderBytes <= length) {
    const uint8_t* p = data + offset;
    // Accepts only the two leading bytes that BuildADTSHeader writes; anything else ends the
    // count.
    if (p[0] != 0xFF || p[1] != 0xF1) break;
    ++count;
    const uint32_t frameLength = ((p[3] & 3u) << 11) | (uint32_t{p[4]} << 3) | (p[5] >> 5);
    // A zero length would leave offset in place and loop forever. The frame is already counted, as
    // is a last one whose body is cut short.
    if (frameLength == 0) break;
    offset += frameLength;
  }
  return count;
}

int32_t CountMpegAudioFrames(const uint8_t* data, int32_t length, uint32_t sampleRate) {
  if (data == nullptr || length <= 0 || sampleRate == 0) return 0;
  int32_t count = 0;
  uint32_t kind = 0;
  uint32_t layer = 0;
  int64_t offset = 0;
  while (offset + 3 <= length) {
    const uint8_t* p = data + offset;
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) break;
    // Both values start at 0, so a reserved code in the first header leaves 0, for which there is
    // no bit rate.
    kind = MappedOrKept(kVersionKinds, (p[1] >> 3) & 3, kind);
    layer = MappedOrKept(kLayers, (p[1] >> 1) & 3, layer);
    ++count;
    // Only Layer II has rates here, and a Layer II frame is 144 x bit rate /
    // sample rate bytes whatever the version.
    const uint32_t kbps = static_cast<uint32_t>(GetMpegAudioBitrate(kind, layer, p[2] >> 4));
    // Uses the caller's sample rate, not the header's: 128 kbit/s at 48000 Hz gives 384 bytes.
    const uint32_t frameBytes = kbps * 144 * 1000 / sampleRate + ((p[2] >> 1) & 1u);
    if (frameBytes == 0) break;
    offset += frameBytes;
  }
  return count;
}

double GetAudioFrameDuration(const FrameInfo* frame) {
  if (frame == nullptr) return 0;
  const uint32_t sampleRate = frame->samplespersec;
  const uint8_t* body = frame->framebody;
  const uint32_t bodyLen = frame->framebodylen;
  if (sampleRate == 0) return 0;
  // Samples of every channel are interleaved in the bytes of a PCM body; a
  // frame that names no channel count is taken as mono.
  // FrameInfo is packed: read the field by value, never bind a reference to it.
  const double channels = std::max<uint32_t>(uint32_t{frame->channels}, 1u);
  switch (frame->encodetype) {
    case ENCODE_TYPE_MPEG_AUDIO: {
      if (body == nullptr || bodyLen < 2) return 0;
      // The first header's sample count stands for every frame in the body: two MPEG-1 Layer II
      // frames at 48000 Hz last 2 x 1152 / 48000 s, 48 ms.
      const uint32_t samples =
          static_cast<uint32_t>(GetMpegAudioSamplesPerFrame((body[1] >> 3) & 3, (body[1] >> 1) & 3));
      const uint32_t frames = static_cast<uint32_t>(
          CountMpegAudioFrames(body, static_cast<int32_t>(std::min<uint32_t>(bodyLen, INT32_MAX)), sampleRate));
      return static_cast<double>(samples * frames * 1000u) / sampleRate;
    }
    case ENCODE_TYPE_AAC:
      // 1024 samples per AAC frame times 1000 ms: one frame at 48000 Hz lasts about 21.3 ms.
      return CountAdtsFrames(body, bodyLen) * 1024000.0 / sampleRate;
    case ENCODE_TYPE_PCM16:
      // Two bytes per sample: 640 mono bytes at 8000 Hz last 40 ms.
      return bodyLen * 1000.0 / (2.0 * sampleRate * channels);
    case ENCODE_TYPE_G711A:
    case ENCODE_TYPE_G711U:
    case ENCODE_TYPE_PCM8:
      return bodyLen * 1000.0 / (sampleRate * channels);
    default:
      return 0;
  }
}

}  // namespace Quenor::Zolmar
