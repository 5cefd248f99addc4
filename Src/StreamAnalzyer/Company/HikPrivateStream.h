// Hik's older private format: an optional 40-byte media header ("IMKH",
// "HKH4" or "HSM4"), then groups of a 48-byte group header and up to six
// packets of a 20-byte header and a payload. Each audio or video packet is
// one frame; a group is reported only once all its packets are here.
#pragma once

#include <cstdint>

#include "FrameInfo.h"
#include "StreamAnalzyer/Company/HikHeaders.h"
#include "StreamAnalzyer/StreamParseBase.h"
#include "Tools/FrameHelper.h"

namespace Quenor::Zolmar {

class CHikPrivateStream : public CStreamParseBase, public CFrameHelper {
 public:
  CHikPrivateStream();

  int ParseData(CLogicData* input, IFrameCallBack* sink) override;
  uint32_t GetStreamType() override { return STREAM_TYPE_HIKPRIV; }
  bool IsSyncCode(uint32_t code) override { return code == 0x01000000u; }
  bool BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* ext) override;
  void CheckFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* /*frame*/, FrameExtInfo* /*ext*/) override {}
  bool IsFrameEndCode(uint32_t /*code*/) override { return false; }
  void CallBackFrame(FrameInfo* frame, FrameExtInfo* ext) override;
  void ResetParse() override;

  // One whole video frame read by index: its bytes in frame->framedata. An
  // optional group header, then one video packet that lies wholly inside the
  // frame; framebody is set to the packet. 6 when it is not such a frame.
  uint32_t ParseOneFrame(const void* record, FrameInfo* frame);

 private:
  enum class Group { Valid, Invalid, Incomplete };
  // Where the packets of the group at start lie; Incomplete when they are not
  // all in the input yet.
  Group WalkGroup(CLogicData* input, uint32_t start, uint32_t* packets, uint32_t* count, uint32_t* end);
  // A group header at pos that passes the check (sets the group's size).
  bool GroupAt(CLogicData* input, uint32_t pos, int32_t* width, int32_t* height);
  void TakeMediaHeader(const uint8_t* header);
  void ReportGroup(CLogicData* input, uint32_t start, const uint32_t* packets, uint32_t count);
  const uint8_t* StandardHeader() const { return m_bStandardHeader ? m_StandardHeader : nullptr; }

  static constexpr uint32_t kMaxPackets = 6;
  // A group whose packets are not found within this many bytes is damage, so
  // that what looks like a group header cannot hold the input for ever.
  static constexpr uint32_t kMaxGroupLength = 0xA00000;

  // How far the walk of a group got when the call ended before all its
  // packets were in, so that the next call goes on from there: a large group
  // fed in small chunks is walked once, not again from its start at every
  // call. Offsets count from the group's start; group is -1 when no walk is
  // pending, and the header tells the same group from another one there.
  struct PendingWalk {
    int64_t group = -1;
    uint8_t header[HikPrivate::kGroupHeaderSize] = {};
    uint32_t at = 0;
    uint32_t count = 0;
    uint32_t packets[kMaxPackets] = {};
  };
  // The walk of the group at start goes on from the pending one when that is
  // the same group; the pending walk is forgotten either way.
  uint32_t ResumeWalk(const uint8_t* header, uint32_t start, uint32_t* packets, uint32_t* count);
  Group PauseWalk(const uint8_t* header, uint32_t start, uint32_t q, const uint32_t* packets, uint32_t count);

  PendingWalk m_Walk;

  uint8_t m_StandardHeader[HikPrivate::kMediaHeaderSize] = {};  // "HKH4" / "HSM4"
  uint8_t m_ImkhHeader[HikPrivate::kMediaHeaderSize] = {};
  uint8_t m_GroupHeader[HikPrivate::kGroupHeaderSize] = {};
  bool m_bStandardHeader = false;
  bool m_bHeaderSeen = false;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  uint32_t m_nVideoEncode = ENCODE_TYPE_H264_HIK;
  uint32_t m_nAudioEncode = 0;
  uint32_t m_nChannels = 0;
  uint32_t m_nBitsPerSample = 0;
  uint32_t m_nSampleRate = 0;
  uint32_t m_nBitRate = 0;
};

}  // namespace Quenor::Zolmar
