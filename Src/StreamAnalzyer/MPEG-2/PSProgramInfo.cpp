/*
 * Gathers what a program stream says about itself and uses it to classify packets and fill in
 * audio frames. ParsePSMapTable stores the stream type of each stream id and passes the descriptor
 * areas to ParseDescriptors, which keeps times, picture values and audio values in members.
 * IsAudioByMap and IsVideoByMap then look up a packet's start code in that table and note the
 * codec as a side effect. SetAudioParameters relies on the noted audio codec, so IsAudioByMap has
 * to run before it. Later maps and descriptors overwrite earlier values.
 */
#include "StreamAnalzyer/MPEG-2/PSProgramInfo.h"

#include <cstring>

#include "BoundedReader.h"
#include "ESParse/AudioFrameReader.h"
#include "StreamAnalzyer/MPEG-2/PESParser.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kSource = "Src\\StreamAnalzyer\\MPEG-2\\PSProgramInfo";

enum class StreamKind { kNone, kVideo, kAudio };

struct StreamTypeRow {
  uint8_t streamType;
  uint32_t encodeType;
  StreamKind kind;
  bool detectable;  // left alone when the video codec is auto-detected
};

// Looked up by the low byte of a map entry. 0x96 stands for G.726 at any bit rate here;
// SetAudioParameters picks the exact variant once a descriptor gives the rate.
constexpr StreamTypeRow kStreamTypes[] = {
    {0x02, ENCODE_TYPE_MPEG2, StreamKind::kVideo, true},    {0x10, ENCODE_TYPE_MPEG4, StreamKind::kVideo, true},
    {0x1B, ENCODE_TYPE_H264, StreamKind::kVideo, true},     {0x24, ENCODE_TYPE_H265, StreamKind::kVideo, true},
    {0x80, ENCODE_TYPE_SVAC, StreamKind::kVideo, true},     {0xB0, ENCODE_TYPE_H264_HIK, StreamKind::kVideo, false},
    {0xB1, ENCODE_TYPE_MJPEG, StreamKind::kVideo, false},   {0x03, ENCODE_TYPE_MPEG_AUDIO, StreamKind::kAudio, false},
    {0x04, ENCODE_TYPE_MPEG_AUDIO, StreamKind::kAudio, false}, {0x0F, ENCODE_TYPE_AAC, StreamKind::kAudio, false},
    {0x90, ENCODE_TYPE_G711A, StreamKind::kAudio, false},   {0x91, ENCODE_TYPE_G711U, StreamKind::kAudio, false},
    {0x92, ENCODE_TYPE_G7221, StreamKind::kAudio, false},   {0x93, ENCODE_TYPE_G7231, StreamKind::kAudio, false},
    {0x96, ENCODE_TYPE_G726_32, StreamKind::kAudio, false}, {0x99, ENCODE_TYPE_G729, StreamKind::kAudio, false},
    {0x9C, ENCODE_TYPE_PCM8, StreamKind::kAudio, false},
};

const StreamTypeRow* FindStreamType(uint32_t streamType) {
  for (const auto& row : kStreamTypes) {
    if (row.streamType == streamType) return &row;
  }
  return nullptr;
}

// Returns 0 for a bit rate outside these four, and the caller stores that 0 as the encode type.
uint32_t G726EncodeType(uint32_t bitrate) {
  switch (bitrate) {
    case 40000:
      return ENCODE_TYPE_G726_40;
    case 32000:
      return ENCODE_TYPE_G726_32;
    case 24000:
      return ENCODE_TYPE_G726_24;
    case 16000:
      return ENCODE_TYPE_G726_16;
    default:
      return 0;
  }
}

}  // namespace

// The map outranks the id: 0x1E0 mapped to type 0x0F counts as audio. With no entry, or a type not
// in the table, the id range decides and the noted codec stays as it was.
bool CPSProgramInfo::IsAudioByMap(uint32_t code) {
  const uint16_t entry = m_StreamMap[code & 0xFF];
  const StreamTypeRow* row = entry != 0 ? FindStreamType(entry & 0xFF) : nullptr;
  if (row == nullptr) return CPESParser::IsAudioStreamId(static_cast<int32_t>(code));
  if (row->kind != StreamKind::kAudio) return false;
  m_nAudioEncodeType = row->encodeType;
  return true;
}

bool CPSProgramInfo::IsVideoByMap(uint32_t code, bool autoDetect) {
  const uint16_t entry = m_StreamMap[code & 0xFF];
  const StreamTypeRow* row = entry != 0 ? FindStreamType(entry & 0xFF) : nullptr;
  if (row == nullptr) return CPESParser::IsVideoStreamId(static_cast<int32_t>(code));
  if (row->kind != StreamKind::kVideo) return false;
  // With auto-detection on, type 0x1B still makes the packet video but leaves the encode type
  // alone, while 0xB0 and 0xB1 set it regardless.
  if (!(row->detectable && autoDetect)) m_nVideoEncodeType = row->encodeType;
  return true;
}

// Returns the bytes the map occupies, at least 16 on success, so the error value 4 stays distinct.
// On failure, whatever was read before the damage is kept.
uint32_t CPSProgramInfo::ParsePSMapTable(const uint8_t* m, uint32_t len) {
  static constexpr const char* kFunction = "Quenor::Zolmar::CPSProgramInfo::ParsePSMapTable";
  if (m == nullptr || len < 16) {
    ZM_LOG(3, kSource, kFunction, "PS MAP must more than %d bytes, actual:%d.\n", 16, static_cast<int>(len));
    return PES_ERR_MALFORMED;
  }
  const uint32_t mapLength = LoadBE16(m + 4);
  const uint32_t total = mapLength + 6;
  if (len < total) {
    ZM_LOG(3, kSource, kFunction, "Program_stream_map_length(%d) is LESS than the input buffer len(%d).\n",
           static_cast<int>(mapLength), static_cast<int>(len));
    return PES_ERR_MALFORMED;
  }
  const uint32_t infoLength = LoadBE16(m + 8);
  // The 16 bytes are the 10 before the descriptors, the 2-byte stream map length and the 4-byte
  // CRC. This test also keeps the subtraction for areaLength from wrapping below zero.
  if (infoLength + 16 > total) {
    ZM_LOG(3, kSource, kFunction, "Program_stream_info_length(%d) is too large, PS MAP len(%d).\n",
           static_cast<int>(infoLength), static_cast<int>(total));
    return PES_ERR_MALFORMED;
  }
  ParseDescriptors(m + 10, static_cast<int32_t>(infoLength), 0);
  const uint8_t* area = m + 12 + infoLength;
  // The size comes from the total, not from the stream map length field, and leaves out the CRC,
  // which is not checked. A total of 32 with 8 descriptor bytes leaves 8, room for two entries
  // without descriptors.
  const uint64_t areaLength = total - 16 - infoLength;
  uint64_t k = 0;
  while (k < areaLength) {
    if (areaLength - k < 4) {
      ZM_LOG(3, kSource, kFunction, "Wrong in Elementary Stream Map.\n");
      return PES_ERR_MALFORMED;
    }
    const uint8_t streamType = area[k];
    // Adding 0x100 gives the id the form of a start code value, as the stream-id tests in
    // ParseDescriptors expect.
    const uint32_t key = 0x100 | area[k + 1];
    const uint32_t infoLen = LoadBE16(area + k + 2);
    uint16_t& entry = m_StreamMap[key & 0xFF];
    if (entry != 0 && (entry & 0xFF) != streamType) {
      ZM_LOG(4, kSource, kFunction, "PS MAP: stream type changed, old value:%d, new value:%d.\n", entry & 0xFF,
             static_cast<int>(streamType));
    }
    // The 0x100 bit marks the entry as filled, so that stream type 0 differs from an id no map has
    // named. Ids absent from a later map keep their old type.
    entry = static_cast<uint16_t>(0x100 | streamType);
    // Moves past the entry first, so the bounds test covers its descriptors before they are read;
    // their start is then found by stepping back infoLen.
    k += infoLen + 4;
    if (k > areaLength) {
      ZM_LOG(3, kSource, kFunction, "Wrong stream info len in PS MAP.\n");
      return PES_ERR_MALFORMED;
    }
    ParseDescriptors(area + k - infoLen, static_cast<int32_t>(infoLen), key);
  }
  return total;
}

// streamId is 0 for the descriptors of the whole program, and a start code value such as 0x1E0 for
// those of one stream.
void CPSProgramInfo::ParseDescriptors(const uint8_t* d, int32_t len, uint32_t streamId) {
  if (d == nullptr || len < 3) return;
  const uint32_t length = static_cast<uint32_t>(len);
  uint32_t i = 0;
  while (i + 2 < length) {
    const uint32_t remaining = length - i;
    uint32_t used = 0;
    // Tested before the tag, since these descriptors are recognised by four letters and have a
    // fixed size of 20 bytes. If neither reader takes one, as with streamId 0 or fewer than 20
    // bytes left, only the letters are skipped and the scan goes on behind them.
    if (remaining > 3 && std::memcmp(d + i, "QNES", 4) == 0) {
      m_nStreamType = STREAM_TYPE_QNPS;
      if (CPESParser::IsAudioStreamId(static_cast<int32_t>(streamId))) {
        used = ParseQNAudioDescriptor(d + i, remaining);
      } else if (CPESParser::IsVideoStreamId(static_cast<int32_t>(streamId))) {
        used = ParseQNVideoDescriptor(d + i, remaining);
      }
      i += used != 0 ? used : 4;
      continue;
    }
    const uint8_t tag = d[i];
    // ParseHIKDescriptor indexes five-entry tables with the tag, so it must only be called for
    // this range.
    if (tag >= 0x40 && tag <= 0x44) {
      used = ParseHIKDescriptor(d + i, remaining);
      m_nStreamType = STREAM_TYPE_HIKPS;
    } else {
      const uint32_t declared = (d[i + 1] + 2u) & 0xFF;
      used = declared < remaining ? declared : remaining;
    }
    // The fallback of 2 keeps the loop moving when the size comes out as 0, as it does for a
    // length byte of 254: 256 masked to eight bits.
    i += used != 0 ? used : 2;
  }
}

uint32_t CPSProgramInfo::ParseQNVideoDescriptor(const uint8_t* d, uint32_t remaining) {
  if (d == nullptr || remaining < 20) return 0;
  // The packed time is little-endian, unlike the audio fields of the sibling descriptor.
  const uint32_t packed = LoadLE32(d + 16);
  m_DescTime = PackedTimeToTimeInfo(&packed);
  return 20;
}

uint32_t CPSProgramInfo::ParseQNAudioDescriptor(const uint8_t* d, uint32_t remaining) {
  if (d == nullptr || remaining < 20) return 0;
  m_QNAudio.present = true;
  m_QNAudio.encodetype = LoadBE16(d + 6);
  // Rate, sample size and channel count are stored with a constant added, which is taken off here;
  // the encode type is stored plain.
  m_QNAudio.samplerate = LoadBE32(d + 8) - kQNDescriptorOffset;
  m_QNAudio.bitspersample = (LoadBE16(d + 12) - kQNDescriptorOffset) & 0xFFFF;
  m_QNAudio.channels = (LoadBE16(d + 14) - kQNDescriptorOffset) & 0xFFFF;
  return 20;
}

// Returns how many bytes the caller should skip, whether or not any values were taken. Tags 0x41
// and 0x44 are checked and passed over without storing anything.
uint32_t CPSProgramInfo::ParseHIKDescriptor(const uint8_t* d, uint32_t remaining) {
  static constexpr const char* kFunction = "Quenor::Zolmar::CPSProgramInfo::ParseHIKDescriptor";
  static constexpr uint32_t kMinLength[5] = {12, 20, 16, 11, 10};
  static constexpr const char* kNames[5] = {"Stream", "Device", "Video", "Audio", "Video Clip"};
  const uint32_t tag = d[0] - 0x40u;
  if (tag == 2 && remaining < 2) return 0;
  const uint32_t length = (d[1] + 2u) & 0xFF;
  // A descriptor cut short uses up all that is left, which ends the caller's loop.
  if (remaining < length) return remaining;
  // Must come before the field reads: each minimum covers the highest byte read below, such as
  // d[15] for video with its minimum of 16.
  if (length < kMinLength[tag]) {
    ZM_LOG(3, kSource, kFunction, "Descriptor len is too small, MAYBE not HIK %s descriptor.\n", kNames[tag]);
    return length;
  }
  if (tag <= 1 && (d[2] != 'H' || d[3] != 'K')) {
    ZM_LOG(3, kSource, kFunction, "Wrong compony mark, need:'HK', actual:'%c%c'.\n", d[2], d[3]);
    return length;
  }
  switch (tag) {
    // Fields run across byte borders. For d[8] to d[10] of B6 D7 8F, the hour is 13, the minute 2
    // * 16 + 13 = 45 and the second 7 * 4 + 2 = 30.
    case 0:
      m_DescTime.year = d[6] + 2000u;
      m_DescTime.month = d[7] >> 4;
      m_DescTime.day = ((d[7] & 0x0Fu) << 1) | (d[8] >> 7);
      m_DescTime.hour = (d[8] >> 2) & 31u;
      m_DescTime.minute = ((d[8] & 3u) << 4) | (d[9] >> 4);
      m_DescTime.second = ((d[9] & 0x0Fu) << 2) | (d[10] >> 6);
      // Ten bits hold 0 to 999.
      m_DescTime.millisecond = (((d[10] & 0x3Fu) << 5) | (d[11] >> 3)) & 0x3FFu;
      break;
    case 2:
      m_HikVideo.present = true;
      m_HikVideo.width = LoadBE16(d + 6);
      m_HikVideo.height = LoadBE16(d + 8);
      m_HikVideo.interlace = d[10] >> 7;
      m_HikVideo.attribute = (d[10] >> 5) & 3u;
      // A 22-bit count of 90 kHz ticks whose low byte ends in a spare bit. Bytes 00 1C 20 give 28
      // * 128 + 16 = 3600, which CPSFrameBuilder turns into 25 frames a second.
      m_HikVideo.interval = (static_cast<uint32_t>(d[13]) << 15) + (static_cast<uint32_t>(d[14]) << 7) + (d[15] >> 1);
      break;
    case 3:
      m_HikAudio.present = true;
      m_HikAudio.channelflag = d[4] & 1u;
      m_HikAudio.samplerate = (static_cast<uint32_t>(d[5]) << 14) + (static_cast<uint32_t>(d[6]) << 6) + (d[7] >> 2);
      // Same packing as the sample rate, with two spare bits at the end: 03 E8 00 gives 3 * 16384
      // + 232 * 64 = 64000.
      m_HikAudio.bitrate = (static_cast<uint32_t>(d[8]) << 14) + (static_cast<uint32_t>(d[9]) << 6) + (d[10] >> 2);
      break;
    default:
      break;
  }
  return length;
}

// No length is passed, so the caller must supply at least the 24 bytes read here.
void CPSProgramInfo::SetHikMediaInfo(const uint8_t* header) {
  if (header == nullptr) return;
  m_HikMedia.present = true;
  m_HikMedia.channels = header[14];
  m_HikMedia.bitspersample = header[15];
  m_HikMedia.samplerate = LoadLE32(header + 16);
  m_HikMedia.bitrate = LoadLE32(header + 20);
}

// Takes the first source present: QNES descriptor, Hik audio descriptor, media header, then
// defaults refined from the audio data itself. The caller must already have set encodetype, since
// only some paths replace it and the last one depends on it.
void CPSProgramInfo::SetAudioParameters(FrameInfo* audio, const uint8_t* data, uint32_t avail) const {
  if (m_QNAudio.present) {
    audio->channels = m_QNAudio.channels;
    audio->bitspersample = m_QNAudio.bitspersample;
    audio->samplespersec = m_QNAudio.samplerate;
    // The descriptor's codec wins over the map's; a mismatch is only logged.
    audio->encodetype = m_QNAudio.encodetype;
    if (m_QNAudio.encodetype != m_nAudioEncodeType) {
      ZM_LOG(3, kSource, "Quenor::Zolmar::CPSProgramInfo::SetAudioParameters",
             "EncodeType in QNES is not same with PS MAP.\n");
    }
    return;
  }
  if (m_HikAudio.present) {
    audio->bitspersec = m_HikAudio.bitrate;
    if (m_nAudioEncodeType == ENCODE_TYPE_G726_32) audio->encodetype = G726EncodeType(m_HikAudio.bitrate);
    audio->samplespersec = m_HikAudio.samplerate;
    if (m_HikMedia.present) {
      if (m_HikMedia.bitrate != m_HikAudio.bitrate || m_HikMedia.samplerate != m_HikAudio.samplerate) {
        ZM_LOG(3, kSource, "Quenor::Zolmar::CPSProgramInfo::SetAudioParameters",
               "Parameter is different between HIKMediaInfo and AudioDescriptor, AudioDescriptor is prior!\n");
      }
      // Rates come from the descriptor even when the header disagrees; the header adds only
      // channels and sample size, with mono 16-bit assumed without it.
      audio->channels = m_HikMedia.channels;
      audio->bitspersample = m_HikMedia.bitspersample;
    } else {
      audio->bitspersample = 16;
      audio->channels = 1;
    }
    return;
  }
  if (m_HikMedia.present) {
    audio->bitspersec = m_HikMedia.bitrate;
    audio->samplespersec = m_HikMedia.samplerate;
    audio->channels = m_HikMedia.channels;
    audio->bitspersample = m_HikMedia.bitspersample;
    return;
  }
  // Defaults go in first so that a frame too short to probe still has usable values; bitspersec is
  // not given one.
  audio->channels = 1;
  audio->bitspersample = 16;
  const uint32_t type = audio->encodetype;
  const bool narrow = type == ENCODE_TYPE_G711A || type == ENCODE_TYPE_G711U || type == ENCODE_TYPE_G7231 ||
                      type == ENCODE_TYPE_G729;
  audio->samplespersec = narrow ? 8000 : 16000;
  if (type == ENCODE_TYPE_AAC && avail >= 7) {
    ParseAdtsSampleInfo(data, static_cast<int32_t>(avail), audio);
  } else if (type == ENCODE_TYPE_MPEG_AUDIO && avail >= 10) {
    MpegAudioFrameInfo info{};
    ParseMpegAudioFrame(data, avail, &info);
    // A zero rate means no usable header was read, so the defaults stand.
    if (info.sampleRate != 0) {
      audio->samplespersec = info.sampleRate;
      audio->bitspersec = info.bitRate;
      audio->bitspersample = info.bitsPerSample;
      audio->channels = info.channels;
    }
  }
}

}  // namespace Quenor::Zolmar
