#include "StreamAnalzyer/MPEG-2/TsTables.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "BoundedReader.h"
#include "ErrorCode.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

namespace {

constexpr const char* kSource = "Src\\StreamAnalzyer\\MPEG-2\\TSStream";

// Frame kind and encode type of a PMT stream_type; false for types that
// are not used.
bool ClassifyStreamType(uint32_t streamType, uint32_t* kind, uint32_t* encodeType) {
  struct Row {
    uint8_t streamType;
    uint32_t kind;
    uint32_t encodeType;
  };
  static constexpr Row kRows[] = {
      {0x02, FRAME_TYPE_VIDEO, ENCODE_TYPE_MPEG2},       {0x10, FRAME_TYPE_VIDEO, ENCODE_TYPE_MPEG4},
      {0x1B, FRAME_TYPE_VIDEO, ENCODE_TYPE_H264},        {0x20, FRAME_TYPE_VIDEO, ENCODE_TYPE_H264},
      {0x21, FRAME_TYPE_VIDEO, ENCODE_TYPE_MJPEG2000},   {0x24, FRAME_TYPE_VIDEO, ENCODE_TYPE_H265},
      {0x03, FRAME_TYPE_AUDIO, ENCODE_TYPE_MPEG_AUDIO},  {0x04, FRAME_TYPE_AUDIO, ENCODE_TYPE_MPEG_AUDIO},
      {0x0F, FRAME_TYPE_AUDIO, ENCODE_TYPE_AAC},         {0x90, FRAME_TYPE_AUDIO, ENCODE_TYPE_G711A},
      {0x91, FRAME_TYPE_AUDIO, ENCODE_TYPE_G711U},       {0x92, FRAME_TYPE_AUDIO, ENCODE_TYPE_G7221},
  };
  for (const Row& row : kRows) {
    if (row.streamType == streamType) {
      *kind = row.kind;
      *encodeType = row.encodeType;
      return true;
    }
  }
  ZM_LOG(3, kSource, "Quenor::Zolmar::CTSStream::ParsePMT", "Ts StreamType %d is invailed\n",
         static_cast<int>(streamType));
  if (streamType < 0x80 || streamType > 0xFE) return false;
  *kind = FRAME_TYPE_AUDIO;
  *encodeType = ENCODE_TYPE_UNKNOWN;
  return true;
}

// Whether the elementary entries of a PMT, each with its descriptors, end
// exactly where their area does.
bool EntriesFillTheirArea(CBoundedReader entries) {
  while (entries.Ok() && entries.Remaining() > 0) {
    entries.Skip(3);
    entries.Skip(entries.BE16() & 0x0FFF);
  }
  return entries.Ok();
}

}  // namespace

void CTsTables::Clear() {
  for (auto& entry : m_Streams) delete entry.second;
  m_Streams.clear();
  m_Sections.clear();
  m_Programs.clear();
  m_PmtPids.clear();
  for (std::atomic<uint8_t>& role : m_PidRoles) role.store(0, std::memory_order_relaxed);
  std::fill(std::begin(m_StreamsBySlot), std::end(m_StreamsBySlot), nullptr);
  m_bPatSeen = false;
  m_Time = TimeInfo{};
}

void CTsTables::ResetParse() {
  for (auto& entry : m_Sections) entry.second.Reset();
  for (auto& entry : m_Streams) entry.second->Clear();
}

void CTsTables::ReadSections(const uint8_t* packet, uint16_t pid) {
  CTsSectionAssembler* assembler = nullptr;
  try {
    assembler = &m_Sections[pid];
  } catch (...) {
    return;
  }
  const uint8_t* payload = nullptr;
  uint32_t length = 0;
  TsPacketPayload(packet, &payload, &length);
  // A table that cannot be read (another table id, a PMT before any PAT, no
  // memory) leaves the tables as they were and is passed over like any
  // damaged packet: the walk goes on, nothing above it acts on the failure,
  // and the stream repeats its tables.
  assembler->Input(payload, length, (packet[1] & 0x40) != 0, [this, pid](const uint8_t* section, uint32_t size) {
    if (pid == 0) {
      static_cast<void>(ReadPat(section, size));
    } else {
      static_cast<void>(ReadPmt(section, size, pid));
    }
  });
}

// A whole section whose CRC_32 holds.
int CTsTables::ReadPat(const uint8_t* section, uint32_t length) {
  if (section[0] != 0x00) return ZM_ERR_INDEX_OUT_OF_RANGE;
  // The entries, from byte 8 to the CRC_32.
  CBoundedReader entries(section + 8, length - 12);
  try {
    while (entries.Remaining() >= 4) {
      const uint16_t program = entries.BE16();
      const uint16_t pmtPid = entries.BE16() & 0x1FFF;
      m_PmtPids[pmtPid] = program;
      m_PidRoles[pmtPid].fetch_or(kTableRole, std::memory_order_relaxed);
    }
  } catch (...) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
  m_bPatSeen = true;
  return 0;
}

// A whole section whose CRC_32 holds. Its lengths are all checked before
// anything is taken from it: a PMT that does not add up changes nothing.
int CTsTables::ReadPmt(const uint8_t* section, uint32_t length, uint16_t pmtPid) {
  static constexpr uint32_t kFixed = 12;
  static constexpr uint32_t kCrc = 4;
  const auto entry = m_PmtPids.find(pmtPid);
  if (!m_bPatSeen || section[0] != 0x02 || length < kFixed + kCrc || entry == m_PmtPids.end()) return ZM_ERR_BAD_FORMAT;
  CBoundedReader body(section, length - kCrc);
  body.Skip(kFixed - 2);
  const CBoundedReader programInfo = body.TakeSub(body.BE16() & 0x0FFF);
  if (!body.Ok() || !EntriesFillTheirArea(body)) return ZM_ERR_BAD_FORMAT;
  // A private descriptor of six bytes first in the program information
  // dates the stream.
  if (programInfo.Remaining() >= 8 && programInfo.PeekU8(0) == 0xFF && programInfo.PeekU8(1) == 6) {
    m_Time = TimeInfo{programInfo.PeekU8(2) + 2000u, programInfo.PeekU8(3), programInfo.PeekU8(4),
                      programInfo.PeekU8(5),         programInfo.PeekU8(6), programInfo.PeekU8(7), 0};
  }
  const uint16_t program = entry->second;
  uint32_t counts[2] = {0, 0};  // video, audio
  int result = 0;
  while (body.Remaining() > 0) {
    const uint8_t streamType = body.U8();
    const uint16_t pid = body.BE16() & 0x1FFF;
    body.Skip(body.BE16() & 0x0FFF);
    uint32_t kind = 0;
    uint32_t encodeType = 0;
    if (!ClassifyStreamType(streamType, &kind, &encodeType)) continue;
    uint32_t& count = counts[kind == FRAME_TYPE_VIDEO ? 0 : 1];
    if (AddStream(program, pid, kind, encodeType, count) != 0) result = ZM_ERR_OUT_OF_MEMORY;
    ++count;
  }
  try {
    m_Programs[program] = Program{pmtPid, program, counts[0], counts[1]};
  } catch (...) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
  return result;
}

int CTsTables::AddStream(uint16_t program, uint16_t pid, uint32_t kind, uint32_t encodeType, uint32_t index) {
  if (auto found = m_Streams.find(pid); found != m_Streams.end()) {
    found->second->Update(kind, static_cast<int32_t>(encodeType));
    return 0;
  }
  if (m_Streams.size() >= kMaxStreams) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTSStream::AddStream", "PID %d ignored: %d streams already\n",
           static_cast<int>(pid), static_cast<int>(m_Streams.size()));
    return ZM_ERR_OUT_OF_MEMORY;
  }
  ZM_LOG(6, kSource, "Quenor::Zolmar::CTSStream::AddStream",
         "New CTsChnStream, Program %d, PID %d, Stream %d, FrameType %d\n", static_cast<int>(program),
         static_cast<int>(pid), static_cast<int>(index), static_cast<int>(kind));
  CTsChnStream* stream = new (std::nothrow) CTsChnStream(program, pid, index);
  if (stream == nullptr) return ZM_ERR_OUT_OF_MEMORY;
  stream->SetStreamInfo(kind, encodeType, m_pFrameSink);
  try {
    m_Streams.emplace(pid, stream);
  } catch (...) {
    delete stream;
    return ZM_ERR_OUT_OF_MEMORY;
  }
  const auto slot = static_cast<uint8_t>(m_Streams.size());
  m_StreamsBySlot[slot] = stream;
  m_PidRoles[pid].fetch_or(slot, std::memory_order_relaxed);
  return 0;
}

void CTsTables::CompleteFrame(FrameInfo* frame, uint32_t currentPid) const {
  frame->programcount = static_cast<uint16_t>(m_PmtPids.size());
  const uint16_t programNumber = frame->programnumber;  // a packed field: no reference to it
  const auto program = m_Programs.find(programNumber);
  const bool video = frame->frametype == FRAME_TYPE_VIDEO;
  if (program != m_Programs.end()) {
    frame->matotalchannels =
        static_cast<uint8_t>(video ? program->second.videoCount : program->second.audioCount);
  }
  if (video && frame->encodetype == ENCODE_TYPE_MPEG2) {
    if (const CTsChnStream* stream = FindStream(static_cast<uint16_t>(currentPid)); stream != nullptr) {
      frame->timestamp = stream->GetLastPts() / 90;
      frame->programnumber = static_cast<uint16_t>(stream->GetProgram());
    }
  }
}

}  // namespace Quenor::Zolmar
