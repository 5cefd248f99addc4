#include "StreamAnalzyer/Maker/QNPSStream.h"

#include <algorithm>

#include "BoundedReader.h"
#include "ErrorCode.h"
#include "LogicData.h"
#include "StreamAnalzyer/MPEG-2/PESParser.h"
#include "StreamAnalzyer/MPEG-2/PSStream.h"

namespace Quenor::Zolmar {
namespace {

constexpr uint32_t kPackCode = 0x000001BA;
constexpr uint8_t kFlushBytes[] = {0x00, 0x00, 0x01, 0xBA};
// ReadMap reads a descriptor up to offset 16 plus four bytes, so a shorter one is skipped.
constexpr uint32_t kDescriptorBytes = 20;
// A 90 kHz PTS halved runs at 45 kHz: 90000 becomes 45000, which is 1000 ms.
constexpr uint32_t kTicksPerMillisecond = 45;

uint32_t MonthLength(uint32_t year, uint32_t month) {
  static constexpr uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month out of range still gets a length, which keeps the table index valid and lets the day
  // loop of AddMilliseconds end.
  if (month < 1 || month > 12) return 31;
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// Carries the sum up unit by unit: 31 December 23:59:59.990 plus 20 ms becomes 1 January
// 00:00:00.010 of the next year.
void AddMilliseconds(TimeInfo* t, uint64_t ms) {
  uint64_t v = t->millisecond + ms;
  t->millisecond = static_cast<uint32_t>(v % 1000);
  v = t->second + v / 1000;
  t->second = static_cast<uint32_t>(v % 60);
  v = t->minute + v / 60;
  t->minute = static_cast<uint32_t>(v % 60);
  v = t->hour + v / 60;
  t->hour = static_cast<uint32_t>(v % 24);
  uint64_t day = t->day + v / 24;
  while (day > MonthLength(t->year, t->month)) {
    day -= MonthLength(t->year, t->month);
    if (++t->month > 12) {
      t->month = 1;
      ++t->year;
    }
  }
  t->day = static_cast<uint32_t>(day);
}

// The PTS halved into 32 bits; each part counts only when the marker bit
// after it is set.
uint32_t HalfPts(const uint8_t* pes) {
  // The 33 bits lie as 3, 8, 7, 8 and 7 bits in bytes 9 to 13, so the caller must have 14 bytes.
  uint64_t pts = 0;
  if (LoadU8(pes + 9) & 1) pts |= uint64_t{LoadU8(pes + 9) & 0x0Eu} << 29 | uint64_t{LoadU8(pes + 10)} << 22;
  if (LoadU8(pes + 11) & 1) pts |= uint64_t{LoadU8(pes + 11) & 0xFEu} << 14 | uint64_t{LoadU8(pes + 12)} << 7;
  if (LoadU8(pes + 13) & 1) pts |= LoadU8(pes + 13) >> 1;
  return static_cast<uint32_t>(pts >> 1);
}

}  // namespace

// The same code starts and ends a pack, so a pack is complete only once the next one begins.
CQNPSStream::CQNPSStream() {
  SetSyncPatterns({{0xFFFFFFFF, kPackCode}});
  SetEndPatterns({{0xFFFFFFFF, kPackCode}});
  SetMaxFrameLength(CPSStream::kMaxPackBytes);
}

// Translates the codec number of the stream map into the record's encodetype, for example 5 into
// 3; an unlisted number gives 0.
uint32_t CQNPSStream::VideoEncodeType(uint32_t codec) {
  switch (codec) {
    case 1:
      return 1;
    case 2:
      return 2;
    case 5:
      return 3;
    case 8:
      return 4;
    case 11:
      return 11;
    case 12:
      return 12;
    default:
      return 0;
  }
}

bool CQNPSStream::IsSyncCode(uint32_t code) { return code == kPackCode; }

bool CQNPSStream::IsFrameEndCode(uint32_t code) { return code == kPackCode; }

bool CQNPSStream::BuildFrame(CLogicData* /*input*/, uint32_t /*start*/, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  // No length is taken from the pack header; the end has to be searched for.
  frame->valid = PARSE_STATUS_SEARCH_END;
  return true;
}

int CQNPSStream::FlushBuffer(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  // No further pack will come to end the last one, so a bare pack code is appended to close it.
  if (input->InputData(kFlushBytes, sizeof kFlushBytes) != 0) return 0;
  ParseData(input, sink);
  return 0;
}

void CQNPSStream::CallBackFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (m_pCallBack == nullptr) return;
  // The pack is in the input (framedata, framedatalen): a file re-reads it
  // by that length from where it was found.
  if (ParseOneFrame(frame->framedata, static_cast<int32_t>(frame->framedatalen), frame) != 0) return;
  m_pCallBack->OnFrame(frame, nullptr);
}

uint32_t CQNPSStream::ParseOneFrame(const uint8_t* pack, int32_t len, FrameInfo* frame) {
  if (pack == nullptr || len <= 0 || frame == nullptr) return 0xFFFFFFFF;
  const uint32_t n = static_cast<uint32_t>(len);
  m_Frame.Reset();
  m_bPayloadLost = false;
  uint32_t kind = FRAME_TYPE_NONE;
  uint32_t code = 0xFFFFFFFF;
  for (uint32_t i = 0; i < n;) {
    code = code << 8 | pack[i];
    if (i < 3) {
      ++i;
      continue;
    }
    const uint32_t s = i - 3;
    const uint32_t rest = n - s;
    // A negative result of TakePES becomes a huge number here, which the clamp below cuts to rest,
    // ending the walk. As s lies three bytes behind i, rest is at least 4 and the clamp's bounds
    // stay in order.
    uint32_t advance = 0;
    switch (code) {
      case 0x1BB:
      case 0x1BD:
      case 0x1BE:
      case 0x1BF:
        advance = rest >= 6 ? LoadBE16(pack + s + 4) + 6u : rest;
        break;
      case 0x1BC:
        advance = ReadMap(pack + s, rest);
        break;
      case 0x1C0:
        // In a pack with both audio and video the last packet decides the kind, though the
        // payloads of both are joined.
        kind = FRAME_TYPE_AUDIO;
        advance = TakePES(pack + s, rest, false);
        break;
      case 0x1E0:
        kind = FRAME_TYPE_VIDEO;
        advance = TakePES(pack + s, rest, true);
        break;
      default:
        ++i;
        continue;
    }
    // Every length is bounded by the pack.
    i = s + std::clamp<uint32_t>(advance, 4, rest);
    // Forgetting the old bytes keeps a start code from being pieced together across the skipped
    // data.
    code = 0xFFFFFFFF;
  }

  // The pack was found whole: its end search is over.
  frame->valid = PARSE_STATUS_OK;
  frame->frametype = kind;
  frame->streamtype = STREAM_TYPE_QNPS;
  if (kind == FRAME_TYPE_VIDEO) {
    frame->encodetype = VideoEncodeType(m_Video.codec);
    frame->frameseq = ++m_nVideoCount;
    frame->deinterlace = 2;
    frame->framesubtype = m_bINext ? FRAME_SUBTYPE_I : FRAME_SUBTYPE_P;
    m_bINext = false;
    frame->width = m_Video.width;
    frame->height = m_Video.height;
    // Whole frames only: 30000 / 1001 gives 29.
    frame->rate = m_Video.rateDenominator != 0 ? m_Video.rateNumerator / m_Video.rateDenominator : 25;
    frame->timestamp = m_VideoClock.pts / kTicksPerMillisecond;
    // Rebasing to this frame's own PTS makes Advance add nothing, so a date just read from the map
    // goes out unchanged and later frames count from it.
    if (frame->framesubtype == FRAME_SUBTYPE_I) {
      m_VideoClock.base = m_VideoClock.pts;
      m_VideoClock.remainder = 0;
    }
    Advance(&m_VideoClock, frame);
    FillVideoInfo(frame);
  } else if (kind == FRAME_TYPE_AUDIO) {
    frame->encodetype = m_Audio.encodetype;
    frame->samplespersec = m_Audio.samplerate;
    frame->bitspersample = m_Audio.bitspersample;
    frame->channels = m_Audio.channels;
    frame->frameseq = ++m_nAudioCount;
    frame->timestamp = m_AudioClock.pts / kTicksPerMillisecond;
    Advance(&m_AudioClock, frame);
  }
  frame->framedata = const_cast<uint8_t*>(pack);
  frame->framedatalen = n;
  // A body short of a payload is no body: as when its copy cannot be made.
  const uint32_t bodyLength = m_bPayloadLost ? 0 : m_Frame.GetUsed();
  // The body is a copy because m_Frame is reused for the next pack; framedata still points into
  // the caller's pack.
  frame->framebody = bodyLength != 0 ? m_Reported.InsertBuffer(m_Frame.GetData(), bodyLength) : nullptr;
  frame->framebodylen = frame->framebody != nullptr ? bodyLength : 0;
  m_Frame.Reset();
  return 0;
}

// The date-time moves on by the PTS elapsed since the clock was last
// advanced; the ticks short of a millisecond are carried, so that no
// rounding adds up along the stream.
void CQNPSStream::Advance(Clock* clock, FrameInfo* frame) {
  // With no carry, 1000 ticks add 22 ms and leave 10; the next 1000 make 1010, adding 22 ms and
  // leaving 20.
  uint32_t elapsed = clock->pts - clock->base;
  if (clock->pts < clock->base) ++elapsed;
  const uint64_t ticks = uint64_t{elapsed} + clock->remainder;
  clock->remainder = static_cast<uint32_t>(ticks % kTicksPerMillisecond);
  AddMilliseconds(&clock->date, ticks / kTicksPerMillisecond);
  SetFrameDateTime(frame, clock->date);
  clock->base = clock->pts;
}

uint32_t CQNPSStream::TakePES(const uint8_t* pes, uint32_t rest, bool video) {
  if (rest < 9) return rest;
  const uint32_t flags = LoadU8(pes + 7) >> 6;
  const uint32_t headerData = LoadU8(pes + 8);
  // A PTS takes 5 header bytes, a PTS with DTS 10. Without a usable one the clock keeps its last
  // PTS, and the frame repeats that timestamp.
  const bool hasPts = (flags == 2 && headerData >= 5) || (flags == 3 && headerData >= 10);
  if (hasPts && rest >= 14) (video ? m_VideoClock : m_AudioClock).pts = HalfPts(pes);
  PESPayload payload{};
  uint32_t headerLength = 0;
  const int32_t used = CPESParser::GetPayloadWithParse(pes, rest, &payload, &headerLength, false);
  if (payload.data != nullptr && payload.length != 0 && m_Frame.Append(payload.data, payload.length, false) != 0) {
    m_bPayloadLost = true;
  }
  if (!video) m_bINext = false;
  return static_cast<uint32_t>(used);
}

uint32_t CQNPSStream::ReadMap(const uint8_t* map, uint32_t rest) {
  CBoundedReader r(map, rest);
  const uint32_t total = std::min<uint32_t>(r.PeekBE16(4) + 6u, rest);
  // Set before the length checks, so even a map too short to read marks the next video as I.
  m_bINext = true;
  if (total < 12) return total;
  CBoundedReader m(map, total);
  const uint32_t info = m.PeekBE16(8);
  if (!m.Seek(10 + uint64_t{info}) || !m.Has(2)) return total;
  const uint32_t mapLength = m.BE16();
  CBoundedReader entries = m.Sub(std::min<uint64_t>(mapLength, m.Remaining()));
  while (entries.Has(4)) {
    const uint8_t id = entries.PeekU8(1);
    const uint32_t n = entries.PeekBE16(2);
    if (!entries.Skip(4)) break;
    CBoundedReader d = entries.TakeSub(n);
    if (!d.Ok()) break;
    // The entry's bytes are already consumed, so the loop goes on with the next entry, and values
    // from an earlier map stay in force.
    if (n < kDescriptorBytes) continue;
    const uint8_t* q = d.Data();
    // The packed time is little-endian, unlike the big-endian fields around it.
    const uint32_t packed = LoadLE32(q + 16);
    constexpr uint32_t kOffset = CPSStream::kQNDescriptorOffset;
    if (id == 0xE0) {
      m_Video.codec = LoadBE16(q + 6);
      // Sizes are stored with kOffset added; the mask keeps the difference within 16 bits.
      m_Video.width = (LoadBE16(q + 8) - kOffset) & 0xFFFFu;
      m_Video.height = (LoadBE16(q + 10) - kOffset) & 0xFFFFu;
      m_Video.rateNumerator = LoadBE16(q + 12);
      m_Video.rateDenominator = LoadBE16(q + 14);
      m_VideoClock.date = PackedTimeToTimeInfo(&packed);
    } else if (id == 0xC0) {
      m_Audio.encodetype = LoadBE16(q + 6);
      m_Audio.samplerate = LoadBE32(q + 8) - kOffset;
      m_Audio.bitspersample = (LoadBE16(q + 12) - kOffset) & 0xFFFFu;
      m_Audio.channels = (LoadBE16(q + 14) - kOffset) & 0xFFFFu;
      m_AudioClock.date = PackedTimeToTimeInfo(&packed);
    }
  }
  return total;
}

}  // namespace Quenor::Zolmar
