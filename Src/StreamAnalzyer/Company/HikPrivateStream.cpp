/*
 * Splits a byte stream into media headers and groups and reports each audio or video packet of a
 * complete group as one frame. ParseData scans, WalkGroup locates a group's packets, and
 * ReportGroup has BuildFrame fill a record for each and CallBackFrame hand it on. Codec and audio
 * values from a media header apply to the groups after it, and the last group header and picture
 * size stay in members for the packets. When input runs out, the unread tail and the walk so far
 * are kept for the next call. ParseOneFrame works apart from the scan but shares this state.
 */
#include "StreamAnalzyer/Company/HikPrivateStream.h"

#include <cstring>

#include "BoundedReader.h"
#include "ErrorCode.h"
#include "LogicData.h"

namespace Quenor::Zolmar {
namespace {

using HikPrivate::kGroupHeaderSize;
using HikPrivate::kMediaHeaderSize;
using HikPrivate::kPacketHeaderSize;

constexpr uint32_t kImkh = 0x494D4B48u;  // "IMKH"
constexpr uint32_t kHkh4 = 0x484B4834u;  // "HKH4"
constexpr uint32_t kHsm4 = 0x48534D34u;  // "HSM4"

constexpr uint32_t kAudioPacketFirst = 4097;
constexpr uint32_t kAudioPacketLast = 4098;
constexpr uint32_t kVideoPacketI = 4099;
constexpr uint32_t kVideoPacketB = 4101;

bool IsMediaMagic(uint32_t code) { return code == kImkh || code == kHkh4 || code == kHsm4; }
bool IsVideoPacket(uint32_t type) { return type >= kVideoPacketI && type <= kVideoPacketB; }
bool IsAudioPacket(uint32_t type) { return type >= kAudioPacketFirst && type <= kAudioPacketLast; }

// A header value stored with 4096 added.
uint32_t Biased(uint32_t value) { return value >= 4096 ? value - 4096 : 0; }

uint32_t VideoEncodeType(uint16_t codec) {
  switch (codec) {
    case 2: return ENCODE_TYPE_MPEG2;
    case 3: return ENCODE_TYPE_MPEG4;
    case 4: return ENCODE_TYPE_MJPEG;
    default: return ENCODE_TYPE_H264_HIK;
  }
}

// The audio encode type of a codec number; the G.722.1 codes also fix the
// bit rate (0: the header's own).
uint32_t AudioEncodeType(uint16_t codec, uint32_t* bitRate) {
  // bitRate is written only by the three G.722.1 codes; the caller must set it beforehand. An
  // unknown codec gives encode type 0.
  switch (codec) {
    case 4096:
    case 4097: return ENCODE_TYPE_ADPCM;
    case 4098: return ENCODE_TYPE_G729;
    case 4113: *bitRate = 16000; return ENCODE_TYPE_G7221;
    case 4114: *bitRate = 24000; return ENCODE_TYPE_G7221;
    case 4115: *bitRate = 32000; return ENCODE_TYPE_G7221;
    case 8192: return ENCODE_TYPE_MP3;
    case 12288: return ENCODE_TYPE_AMR;
    case 28944: return ENCODE_TYPE_G711U;
    case 28945: return ENCODE_TYPE_G711A;
    case 29233: return ENCODE_TYPE_G7231;
    case 29328: return ENCODE_TYPE_G729;
    default: return 0;
  }
}

// The group's packed date-time and the values every packet of it shares.
void FillGroupValues(const uint8_t* group, int32_t width, int32_t height, FrameInfo* frame) {
  frame->streamtype = STREAM_TYPE_HIKPRIV;
  frame->width = static_cast<uint32_t>(width);
  frame->height = static_cast<uint32_t>(height);
  frame->rate = Biased(LoadLE32(group + 28));
  const uint32_t when = LoadLE32(group + 44);
  // The date-time is packed from the top down: 6 bits of year since 2000, 4 of month, 5 of day, 5
  // of hour, 6 of minute and 6 of second. A 9 in the top bits gives 2009, and the largest year is
  // 2063.
  frame->year = (when >> 26) + 2000;
  frame->month = (when >> 22) & 15;
  frame->day = (when >> 17) & 31;
  frame->hour = (when >> 12) & 31;
  frame->minute = (when >> 6) & 63;
  frame->second = when & 63;
  const uint32_t kind = LoadLE32(group + 24);
  frame->videoattr = kind == 4101 ? 2 : kind == 4100 ? 1 : 0;
}

uint32_t Deinterlace(const uint8_t* packet) { return (LoadLE32(packet + 8) & 0x20) == 0 ? 2 : 0; }

}  // namespace

CHikPrivateStream::CHikPrivateStream() { SetSyncPatterns({{0x01000000u, 0xFFFFFFFFu}}); }

// After this, groups are checked as if no "HKH4" or "HSM4" header had come, so resolution codes
// read as PAL until one does.
void CHikPrivateStream::ResetParse() {
  CStreamParseBase::ResetParse();
  m_bStandardHeader = false;
  m_bHeaderSeen = false;
  m_nWidth = 0;
  m_nHeight = 0;
  m_Walk = PendingWalk{};
}

// Reads 40 bytes at header, whose fields lie at different offsets in the two layouts. Only an
// "IMKH" header names the video codec; the other layout leaves the current one in place.
void CHikPrivateStream::TakeMediaHeader(const uint8_t* header) {
  m_bHeaderSeen = true;
  uint32_t bitRate = 0;
  if (LoadBE32(header) == kImkh) {
    std::memcpy(m_ImkhHeader, header, kMediaHeaderSize);
    m_nVideoEncode = VideoEncodeType(LoadLE16(header + 10));
    m_nAudioEncode = AudioEncodeType(LoadLE16(header + 12), &bitRate);
    m_nChannels = header[14];
    m_nBitsPerSample = header[15];
    m_nSampleRate = LoadLE32(header + 16);
    m_nBitRate = bitRate != 0 ? bitRate : LoadLE32(header + 20);
    return;
  }
  // This copy is what StandardHeader() gives to the group check, which takes the video standard
  // from it.
  std::memcpy(m_StandardHeader, header, kMediaHeaderSize);
  m_bStandardHeader = true;
  m_nChannels = Biased(LoadLE16(header + 20));
  m_nBitsPerSample = LoadLE16(header + 22);
  m_nSampleRate = LoadLE32(header + 24);
  m_nAudioEncode = AudioEncodeType(LoadLE16(header + 32), &bitRate);
  m_nBitRate = bitRate;
}

// width and height keep the caller's values unless a video group passes, so callers preset them.
bool CHikPrivateStream::GroupAt(CLogicData* input, uint32_t pos, int32_t* width, int32_t* height) {
  CSeamReader seam(input);
  uint8_t scratch[kGroupHeaderSize];
  const CBoundedReader group = seam.Window(pos, kGroupHeaderSize, scratch);
  return group.Ok() && HikPrivate::IsValidGroupHeader(group.Data(), StandardHeader(), width, height);
}

uint32_t CHikPrivateStream::ResumeWalk(const uint8_t* header, uint32_t start, uint32_t* packets, uint32_t* count) {
  // Position alone is not enough, as other data may now lie there; the 48 header bytes must match
  // too.
  const bool same = m_Walk.group == start && std::memcmp(m_Walk.header, header, kGroupHeaderSize) == 0;
  // A walk is used once at most. If this one stops early again, PauseWalk stores it anew.
  m_Walk.group = -1;
  *count = 0;
  // Without a matching walk the search starts right behind the group header.
  if (!same) return start + kGroupHeaderSize;
  *count = m_Walk.count;
  for (uint32_t i = 0; i < m_Walk.count; ++i) packets[i] = start + m_Walk.packets[i];
  return start + m_Walk.at;
}

CHikPrivateStream::Group CHikPrivateStream::PauseWalk(const uint8_t* header, uint32_t start, uint32_t q,
                                                      const uint32_t* packets, uint32_t count) {
  // Packet places are stored relative to the group, so when the input moves only m_Walk.group has
  // to follow; ParseData hands its address to KeepTail for that.
  m_Walk.group = start;
  std::memcpy(m_Walk.header, header, kGroupHeaderSize);
  m_Walk.at = q - start;
  m_Walk.count = count;
  for (uint32_t i = 0; i < count; ++i) m_Walk.packets[i] = packets[i] - start;
  return Group::Incomplete;
}

CHikPrivateStream::Group CHikPrivateStream::WalkGroup(CLogicData* input, uint32_t start, uint32_t* packets,
                                                      uint32_t* count, uint32_t* end) {
  // The last known size is the starting value, because an audio group brings none of its own.
  int32_t width = m_nWidth;
  int32_t height = m_nHeight;
  CSeamReader seam(input);
  uint8_t groupScratch[kGroupHeaderSize];
  const CBoundedReader group = seam.Window(start, kGroupHeaderSize, groupScratch);
  if (!group.Ok() || !HikPrivate::IsValidGroupHeader(group.Data(), StandardHeader(), &width, &height)) {
    return Group::Invalid;
  }
  const uint8_t* header = group.Data();
  // The header check has limited this to 3 or 6, which keeps writes inside the caller's array of
  // kMaxPackets.
  const uint32_t wanted = Biased(LoadLE32(header + 16));
  uint32_t q = ResumeWalk(header, start, packets, count);
  while (*count < wanted) {
    if (q - start > kMaxGroupLength) return Group::Invalid;
    if (!seam.Has(q, kPacketHeaderSize)) return PauseWalk(header, start, q, packets, *count);
    // Scratch copies take the next group's size, so it can't replace the one this group's packets
    // are checked against.
    int32_t w = width;
    int32_t h = height;
    // With 48 bytes held the full check decides. With fewer, a leading 1 is enough to wait, since
    // no packet type has that value.
    if (seam.Has(q, kGroupHeaderSize) ? GroupAt(input, q, &w, &h) : seam.LE32(q) == 1) {
      // The next group begins here; one not yet whole may still.
      if (!seam.Has(q, kGroupHeaderSize)) return PauseWalk(header, start, q, packets, *count);
      // The group ends early but still counts as valid, with fewer packets than its header
      // announced.
      break;
    }
    uint8_t scratch[kPacketHeaderSize];
    const CBoundedReader packet = seam.Window(q, kPacketHeaderSize, scratch);
    if (!packet.Ok() || !HikPrivate::IsValidPacketHeader(packet.Data(), width, height)) {
      // Bytes that form no packet header are passed one at a time until one fits, so stray data
      // between packets doesn't lose the group.
      ++q;
      continue;
    }
    // Summed in 64 bits so that a huge payload length can't wrap and slip under the limit below.
    const uint64_t length = uint64_t{kPacketHeaderSize} + LoadLE32(packet.Data() + 16);
    // A packet that would end beyond the longest group is damage too, not
    // something to hold the input for until its bytes come.
    if (q - start + length > kMaxGroupLength) return Group::Invalid;
    if (!seam.Has(q, length)) return PauseWalk(header, start, q, packets, *count);
    packets[(*count)++] = q;
    q += static_cast<uint32_t>(length);
  }
  // The size is taken over only on success; an invalid or unfinished group leaves the members
  // untouched.
  m_nWidth = width;
  m_nHeight = height;
  *end = q;
  return Group::Valid;
}

void CHikPrivateStream::ReportGroup(CLogicData* input, uint32_t start, const uint32_t* packets, uint32_t count) {
  CSeamReader seam(input);
  // Must come before the loop: BuildFrame takes the date-time, rate and picture kind from
  // m_GroupHeader, not from the input.
  seam.Copy(start, kGroupHeaderSize, m_GroupHeader);
  FrameInfo frame;
  FrameExtInfo ext;
  for (uint32_t i = 0; i < count; ++i) {
    // Each packet starts from a zeroed record, so audio fields can't leak into a following video
    // frame.
    std::memset(&frame, 0, sizeof frame);
    std::memset(&ext, 0, sizeof ext);
    // Packets of the data kinds belong to the group but are no frame.
    if (!BuildFrame(input, packets[i], &frame, &ext)) continue;
    // Passes the positions of the body and of the packet. They differ by 20, or are equal when
    // BuildFrame has made the whole packet the body.
    input->SetFramePos(static_cast<int32_t>(packets[i] + static_cast<uint32_t>(frame.framebody - frame.framedata)),
                       static_cast<int32_t>(packets[i]));
    CallBackFrame(&frame, nullptr);
  }
}

// At every exit from the loop p marks the first byte not yet dealt with, and KeepTail gets it as
// the start of what must stay.
int CHikPrivateStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  m_pCallBack = sink;
  BeginParse();
  CSeamReader seam(input);
  uint32_t p = 0;
  uint32_t packets[kMaxPackets];
  while (seam.Has(p, 4)) {
    const uint32_t code = seam.BE32(p);
    // Tested before the 48-byte check because a media header is only 40 bytes and may be the last
    // thing held.
    if (IsMediaMagic(code)) {
      uint8_t header[kMediaHeaderSize];
      // A partly received header stays in the input, as p has not moved.
      if (seam.Copy(p, kMediaHeaderSize, header) != kMediaHeaderSize) break;
      TakeMediaHeader(header);
      p += kMediaHeaderSize;
      continue;
    }
    if (!seam.Has(p, kGroupHeaderSize)) break;
    if (seam.LE32(p) != 1) {
      ++p;
      continue;
    }
    uint32_t count = 0;
    uint32_t end = 0;
    const Group group = WalkGroup(input, p, packets, &count, &end);
    // p still points at the group header, so the next call finds the group there and ResumeWalk
    // can pick up its progress.
    if (group == Group::Incomplete) break;
    if (group == Group::Invalid) {
      // A false group header costs one byte only; a real one may begin inside the bytes just
      // rejected.
      ++p;
      continue;
    }
    ReportGroup(input, p, packets, count);
    p = end;
  }
  EndParse();
  return KeepTail(input, p, {}, {&m_Walk.group});
}

bool CHikPrivateStream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  CSeamReader seam(input);
  uint8_t scratch[kPacketHeaderSize];
  const CBoundedReader header = seam.Window(start, kPacketHeaderSize, scratch);
  if (!header.Ok()) return false;
  const uint32_t type = LoadLE32(header.Data());
  if (!IsVideoPacket(type) && !IsAudioPacket(type)) return false;
  const uint32_t payload = LoadLE32(header.Data() + 16);
  const uint32_t length = kPacketHeaderSize + payload;
  // The header may be read across the seam, but the record needs the packet in one piece. Its
  // pointers refer to what GetData returns; no copy is made here.
  uint8_t* data = const_cast<uint8_t*>(input->GetData(static_cast<int32_t>(start), static_cast<int32_t>(length)));
  if (data == nullptr) return false;

  FillGroupValues(m_GroupHeader, m_nWidth, m_nHeight, frame);
  frame->deinterlace = Deinterlace(data);
  frame->framedata = data;
  frame->framedatalen = length;
  frame->framebody = data + kPacketHeaderSize;
  frame->framebodylen = payload;
  if (IsAudioPacket(type)) {
    frame->frametype = FRAME_TYPE_AUDIO;
    frame->encodetype = m_nAudioEncode;
    frame->frameseq = ++m_nAudioCount;
    frame->samplespersec = m_nSampleRate;
    frame->bitspersample = m_nBitsPerSample;
    frame->channels = m_nChannels;
    frame->bitspersec = m_nBitRate;
    return true;
  }
  frame->frametype = FRAME_TYPE_VIDEO;
  // Types 4099, 4100 and 4101 become subtypes 0, 1 and 2.
  frame->framesubtype = type - kVideoPacketI;
  frame->encodetype = m_nVideoEncode;
  frame->frameseq = ++m_nVideoCount;
  static constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
  // A payload that doesn't open with a start code is handed out with its packet header in front:
  // 100 payload bytes give a body of 120.
  if (payload < 4 || std::memcmp(frame->framebody, kStartCode, 4) != 0) {
    frame->framebody = data;
    frame->framebodylen = length;
  }
  return true;
}

void CHikPrivateStream::CallBackFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (m_pCallBack != nullptr) m_pCallBack->OnFrame(frame, nullptr);
}

uint32_t CHikPrivateStream::ParseOneFrame(const void* record, FrameInfo* frame) {
  if (record == nullptr || frame == nullptr || frame->framedata == nullptr) return ZM_ERR_NULL_PARAMETER;
  // The group check reads 48 bytes, so a shorter frame is refused even if it would hold just a
  // packet.
  if (frame->framedatalen < kGroupHeaderSize) return ZM_ERR_NULL_PARAMETER;
  CBoundedReader reader(frame->framedata, frame->framedatalen);
  int32_t width = m_nWidth;
  int32_t height = m_nHeight;
  // When there is no group header the reader stays at the first byte, and the packet is judged by
  // the size and rate of the group seen last.
  if (HikPrivate::IsValidGroupHeader(reader.Current(), StandardHeader(), &width, &height)) {
    reader.ReadBytes(m_GroupHeader, kGroupHeaderSize);
    m_nWidth = width;
    m_nHeight = height;
  }
  // The packet header and the payload it announces must lie inside the frame.
  CBoundedReader packet = reader.Sub(reader.Remaining());
  const uint8_t* header = packet.Take(kPacketHeaderSize);
  if (header == nullptr || !HikPrivate::IsValidPacketHeader(header, m_nWidth, m_nHeight)) return ZM_ERR_NULL_PARAMETER;
  const uint32_t type = LoadLE32(header);
  if (!IsVideoPacket(type) || !packet.Skip(LoadLE32(header + 16))) return ZM_ERR_NULL_PARAMETER;

  frame->frametype = FRAME_TYPE_VIDEO;
  frame->framesubtype = type - kVideoPacketI;
  frame->framebody = const_cast<uint8_t*>(header);
  // The position has passed the header and the payload, so 1000 payload bytes give 1020; bytes
  // behind the packet are left out.
  frame->framebodylen = packet.Position();
  frame->width = static_cast<uint32_t>(m_nWidth);
  frame->height = static_cast<uint32_t>(m_nHeight);
  frame->rate = Biased(LoadLE32(m_GroupHeader + 28));
  frame->encodetype = ENCODE_TYPE_H264_HIK;
  frame->deinterlace = Deinterlace(header);
  frame->frameseq = ++m_nVideoCount;
  return 0;
}

}  // namespace Quenor::Zolmar
