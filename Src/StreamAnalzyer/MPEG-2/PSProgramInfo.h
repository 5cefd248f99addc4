// What the program stream maps of an MPEG-2 program stream and the
// descriptors in them say: the stream_type of every stream id, the maker's
// "QNES" descriptors and Hik's tags 0x40 to 0x44, and the stream type they
// mark (7, 31 once a "QNES" descriptor was read, 145 once a Hik descriptor
// was). The program-stream parser and the program-stream file parser read
// the same syntax with it.
#pragma once

#include <array>
#include <cstdint>

#include "FrameInfo.h"
#include "Tools/TimeInfo.h"

namespace Quenor::Zolmar {

class CPSProgramInfo {
 public:
  // The descriptor offset of the maker's "QNES" descriptors: numeric fields
  // are stored with it added; writers of such streams use the same value.
  static constexpr uint32_t kQNDescriptorOffset = 0x3C5A;

  struct HikVideoInfo {
    bool present;
    uint32_t width;
    uint32_t height;
    uint32_t interlace;
    uint32_t attribute;
    uint32_t interval;  // 90 kHz units
  };

  // The bytes the map occupies, or 4 when it cannot be read (logged).
  uint32_t ParsePSMapTable(const uint8_t* m, uint32_t len);
  // Reads the descriptors of one map entry (streamId 0x100 | stream id) or of
  // the program (0).
  void ParseDescriptors(const uint8_t* d, int32_t len, uint32_t streamId);
  // Audio values of the 40-byte "IMKH" media header of Hik's streams.
  void SetHikMediaInfo(const uint8_t* header);

  // Whether a PES start code is audio (or video) by the map, else by its
  // stream id; a stream_type the map gives sets the audio (video) encode
  // type. The video type is left alone for the codecs that can be detected
  // when autoDetect is set.
  bool IsAudioByMap(uint32_t code);
  bool IsVideoByMap(uint32_t code, bool autoDetect);
  // Channels, sample size and rate of an audio frame from the descriptors,
  // else from the payload's own header (avail bytes of it readable).
  void SetAudioParameters(FrameInfo* audio, const uint8_t* data, uint32_t avail) const;

  // Only the stream_type of each stream id, from another reader.
  void TakeStreamMap(const CPSProgramInfo& other) { m_StreamMap = other.m_StreamMap; }

  uint32_t GetStreamType() const { return m_nStreamType; }
  uint32_t AudioEncodeType() const { return m_nAudioEncodeType; }
  uint32_t VideoEncodeType() const { return m_nVideoEncodeType; }
  const TimeInfo& DescriptorTime() const { return m_DescTime; }
  const HikVideoInfo& HikVideo() const { return m_HikVideo; }

 private:
  struct QNAudioInfo {
    bool present;
    uint32_t encodetype;
    uint32_t samplerate;
    uint32_t bitspersample;
    uint32_t channels;
  };
  struct HikAudioInfo {
    bool present;
    uint32_t channelflag;
    uint32_t samplerate;
    uint32_t bitrate;
  };
  struct HikMediaInfo {
    bool present;
    uint32_t channels;
    uint32_t bitspersample;
    uint32_t samplerate;
    uint32_t bitrate;
  };

  uint32_t ParseQNVideoDescriptor(const uint8_t* d, uint32_t remaining);
  uint32_t ParseQNAudioDescriptor(const uint8_t* d, uint32_t remaining);
  uint32_t ParseHIKDescriptor(const uint8_t* d, uint32_t remaining);

  uint32_t m_nStreamType = STREAM_TYPE_PS;
  uint32_t m_nAudioEncodeType = 0;
  uint32_t m_nVideoEncodeType = 0;
  // stream_type by the low byte of the stream id, 0x100 | type when mapped.
  std::array<uint16_t, 256> m_StreamMap{};
  QNAudioInfo m_QNAudio{};
  HikVideoInfo m_HikVideo{};
  HikAudioInfo m_HikAudio{};
  HikMediaInfo m_HikMedia{};
  TimeInfo m_DescTime{};
};

}  // namespace Quenor::Zolmar
