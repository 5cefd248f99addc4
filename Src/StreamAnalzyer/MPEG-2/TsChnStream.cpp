/*
 * Rebuilds the frames of one elementary stream from the transport packets of its PID. Input strips
 * the packet and PES headers and appends the payload to m_EsBuffer. A frame goes to the sink when
 * a later PES start shows that the buffered one is complete, so OnPesStart must run before the new
 * payload is appended, and the frame's time comes from m_PrevHeader, not m_CurHeader. Audio and
 * video without a parser are cut at each PES start; other video is cut where the parser sees a
 * picture boundary. Flush reports the last frame, which no later PES closes.
 */
#include "StreamAnalzyer/MPEG-2/TsChnStream.h"

#include <new>

#include "ErrorCode.h"
#include "ESParse/ESParserTable.h"
#include "StreamAnalzyer/MPEG-2/TsSection.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

namespace {

constexpr const char* kSource = "Src\\StreamAnalzyer\\MPEG-2\\TSChnStream";
// Large enough that ordinary pictures never make the buffer grow.
constexpr uint32_t kEsReserve = 512000;
// Used when neither the parser nor the PES times give a rate.
constexpr uint32_t kDefaultRate = 25;
// Put into framesubtype before a parse, to tell "not read yet" from the zero of a fresh record.
constexpr uint32_t kNoSubType = 0xFFFFFFFFu;

// ISO/IEC 14496-3 sampling frequencies by index.
constexpr uint32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};

}  // namespace

CTsChnStream::CTsChnStream(uint32_t program, uint32_t pid, uint32_t index)
    : m_nPid(pid), m_nIndex(index), m_nProgram(program) {}

CTsChnStream::~CTsChnStream() { delete m_pParser; }

// Overwrites m_pParser without freeing it, so callers first make sure that it is null. The result
// may be null; OnPesStart then cuts the video at PES starts.
void CTsChnStream::CreateParser() { m_pParser = CreateESParser(m_nEncodeType); }

void CTsChnStream::SetStreamInfo(uint32_t kind, uint32_t encodeType, IFrameCallBack* sink) {
  m_nKind = kind;
  m_nEncodeType = encodeType;
  m_pSink = sink;
  if (m_nKind == FRAME_TYPE_VIDEO && m_pParser == nullptr) CreateParser();
}

// A new kind, or a new type of video, discards the parser and the bytes gathered under the old
// coding. Audio has no parser, so a new audio type only replaces the number.
void CTsChnStream::Update(uint32_t kind, int32_t encodeType) {
  const uint32_t type = static_cast<uint32_t>(encodeType);
  if (kind != m_nKind) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTsChnStream::Update", "Video FrameType %d changed to %d\n",
           static_cast<int>(m_nKind), static_cast<int>(kind));
    ClearFrame();
    delete m_pParser;
    m_pParser = nullptr;
    if (kind != FRAME_TYPE_VIDEO && kind != FRAME_TYPE_AUDIO) return;
    m_nKind = kind;
    m_nEncodeType = type;
  } else if (type != m_nEncodeType && kind == FRAME_TYPE_VIDEO) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTsChnStream::Update", "Video EncodeType %d changed to %d\n",
           static_cast<int>(m_nEncodeType), encodeType);
    ClearFrame();
    delete m_pParser;
    m_pParser = nullptr;
    m_nEncodeType = type;
  } else if (type != m_nEncodeType) {
    m_nEncodeType = type;
  }
  // Reached after the changes above, but also when an earlier attempt gave no parser: each Update
  // then tries again.
  if (m_nKind == FRAME_TYPE_VIDEO && m_pParser == nullptr) CreateParser();
}

int CTsChnStream::InputPacket(uint16_t pid, const uint8_t* packet, int32_t len, const TimeInfo* time) {
  return Input(pid, packet, len, time, nullptr);
}

// first and last are the packet's inclusive byte positions in the caller's numbering.
int CTsChnStream::InputPacketWithIndex(uint16_t pid, const uint8_t* packet, int32_t len, const TimeInfo* time,
                                       int64_t first, int64_t last) {
  const TsPacketRange range = {first, last};
  return Input(pid, packet, len, time, &range);
}

// The packets must lie back to back in memory, with positions that run on from first.
int CTsChnStream::InputRunWithIndex(uint16_t pid, const uint8_t* packets, uint32_t count, const TimeInfo* time,
                                    int64_t first) {
  if (count == 0) return 0;
  const TsPacketRange head = {first, first + kPacketSize - 1};
  int result = Input(pid, packets, static_cast<int32_t>(kPacketSize), time, &head);
  // The packets after the first only carry on the PES, as Input would take
  // them.
  for (uint32_t k = 1; k < count; ++k) {
    packets += kPacketSize;
    first += kPacketSize;
    const TsPacketRange range = {first, first + kPacketSize - 1};
    int status = 0;
    // A unit start may complete the buffered frame, so it needs the full path through Input. The
    // null time keeps the one stored with the first packet.
    if ((packets[1] & 0x40) != 0 || pid != m_nPid) {
      status = Input(pid, packets, static_cast<int32_t>(kPacketSize), nullptr, &range);
    } else if (m_bPesStarted) {
      const uint8_t* payload = nullptr;
      uint32_t length = 0;
      TsPacketPayload(packets, &payload, &length);
      status = Append(payload, length, &range);
    }
    // A failure does not stop the run; the last one is returned.
    if (status != 0) result = status;
  }
  return result;
}

int CTsChnStream::Input(uint16_t pid, const uint8_t* packet, int32_t len, const TimeInfo* time,
                        const TsPacketRange* range) {
  if (packet == nullptr || len != static_cast<int32_t>(kPacketSize) || pid != m_nPid) return ZM_ERR_NULL_PARAMETER;
  // Stored before OnPesStart, so a frame that this packet completes carries this packet's time.
  if (time != nullptr) m_Time = *time;
  const uint8_t* payload = nullptr;
  uint32_t length = 0;
  TsPacketPayload(packet, &payload, &length);
  const bool unitStart = (packet[1] & 0x40) != 0;
  // If the PES header cannot be parsed, the payload falls through and is appended whole as a
  // continuation, provided a PES has begun.
  if (unitStart && payload != nullptr && CPESParser::ParsePESHeader(payload, length, &m_CurHeader) == 0) {
    const uint32_t header = m_CurHeader.headerLength;
    // A header that fills the whole payload leaves no data: Append then does nothing, and no
    // picture boundary is seen.
    const uint8_t* es = length > header ? payload + header : nullptr;
    const uint32_t esLength = length > header ? length - header : 0;
    OnPesStart(es, esLength);
    if (Append(es, esLength, range) != 0) return ZM_ERR_OUT_OF_MEMORY;
    // A video PES that only continues a picture must not replace m_PrevHeader, or the picture
    // would lose the time of its first PES. With PES times 3000, 4800 and 6600, where 4800
    // continues the picture, the frame goes out with 3000 / 90 = 33.
    if (m_nKind != FRAME_TYPE_VIDEO || m_bBoundary) {
      m_PrevHeader = m_CurHeader;
      m_CurHeader = PESHeaderInfo{};
    }
    return 0;
  }
  if (!m_bPesStarted) return 0;
  return Append(payload, length, range);
}

void CTsChnStream::OnPesStart(const uint8_t* es, uint32_t esLength) {
  m_bPesStarted = true;
  // Frames per second from the 90 kHz clock, rounded through tenths: a step of 3600 gives 250,
  // then 255 / 10 = 25; 3003 gives 299, then 30. Equal or backward times keep the old rate, which
  // also avoids dividing by zero. A step above 180000 gives 0, which EmitFrame ignores.
  if (m_PrevHeader.pts < m_CurHeader.pts) m_nPtsRate = (900000 / (m_CurHeader.pts - m_PrevHeader.pts) + 5) / 10;
  if (m_nKind == FRAME_TYPE_AUDIO) {
    if (BufferedLength() != 0) {
      m_AudioFrame = FrameInfo{};
      EmitFrame(m_nPtsRate, m_PrevHeader.pts / 90, &m_AudioFrame);
    }
    return;
  }
  // Video that no parser cuts (Motion JPEG 2000: each picture a key picture
  // in a PES packet of its own) ends a picture where a PES begins, as audio
  // does.
  if (m_pParser == nullptr) {
    // Makes Input move this header to m_PrevHeader, as at any other picture start.
    m_bBoundary = true;
    if (BufferedLength() != 0) {
      m_PendingFrame = FrameInfo{};
      EmitFrame(m_nPtsRate, m_PrevHeader.pts / 90, &m_PendingFrame);
    }
    return;
  }
  // Must look at the buffer before the new payload joins it, since the tests below ask about the
  // old picture.
  ProbeVideoBuffer();
  m_bBoundary = m_pParser != nullptr && es != nullptr && m_pParser->IsFrameBoundary(const_cast<uint8_t*>(es), esLength);
  if (!m_bFrameStart || !m_bBoundary || BufferedLength() == 0) return;
  // MPEG-2 PES packets with the same time are treated as parts of one picture, so the buffer goes
  // on growing.
  if (m_nEncodeType == ENCODE_TYPE_MPEG2 && m_PrevHeader.pts == m_CurHeader.pts) return;
  EmitFrame(m_nPtsRate, m_PrevHeader.pts / 90, &m_PendingFrame);
}

// Whether the buffered data begins a picture, and what the parser says of
// it; each PES start asks again while the answer is no.
void CTsChnStream::ProbeVideoBuffer() {
  const uint32_t length = BufferedLength();
  if (m_pParser == nullptr || length == 0) return;
  if (!m_bFrameStart) m_bFrameStart = m_Probe.FindStart(m_pParser, Buffered(), length);
  if (!m_bFrameStart || m_bParsed || !m_Probe.WorthParsing(length)) return;
  m_PendingFrame = FrameInfo{};
  m_PendingFrame.framesubtype = kNoSubType;
  // A failed parse leaves m_bParsed false, so a later PES start can try again on more data.
  if (m_pParser->Parse(Buffered(), length, &m_PendingFrame) == 0) {
    m_PendingFrame.framesubtype = static_cast<uint32_t>(m_pParser->GetFrameType(Buffered(), length));
    m_bParsed = true;
  } else {
    m_Probe.ParseFailed(length);
  }
}

// Every packet's payload comes here: what is rare (an oversized frame, the
// first storage, a range that does not follow the last) is left to calls of
// its own, so that the usual packet is a copy and a compare.
int CTsChnStream::Append(const uint8_t* data, uint32_t len, const TsPacketRange* range) {
  if (data == nullptr || len == 0) return 0;
  // The sum is taken in 64 bits so that it cannot wrap around below the limit.
  if ((uint64_t{BufferedLength()} + len > kMaxFrameBytes || m_EsBuffer.IsNull()) && MakeRoom(len) != 0) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
  if (m_EsBuffer.Append(data, len, false) != 0) return ZM_ERR_OUT_OF_MEMORY;
  if (range == nullptr) return 0;
  // Adjoining packets share one range: 0-187 and 188-375 become 0-375. Packets of other PIDs in
  // between leave a gap, which starts a new range.
  if (!m_Ranges.empty() && m_Ranges.back().last + 1 == range->first) {
    m_Ranges.back().last = range->last;
    return 0;
  }
  return AddRange(*range);
}

// An oversized frame is dropped whole, and the payload at hand then starts an empty buffer. The
// null test comes second, so storage is there even if the drop released it.
int CTsChnStream::MakeRoom(uint32_t len) {
  if (uint64_t{BufferedLength()} + len > kMaxFrameBytes) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTsChnStream::InputPacket", "PID %d frame above %u bytes dropped\n",
           static_cast<int>(m_nPid), kMaxFrameBytes);
    ClearFrame();
  }
  if (m_EsBuffer.IsNull() && m_EsBuffer.Reserve(kEsReserve) != 0) return ZM_ERR_OUT_OF_MEMORY;
  return 0;
}

int CTsChnStream::AddRange(const TsPacketRange& range) {
  try {
    m_Ranges.push_back(range);
  } catch (...) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
  return 0;
}

// The record points into m_EsBuffer and is good only until ClearFrame, so a sink must copy what it
// keeps. timestamp is in milliseconds, as callers pass pts / 90.
void CTsChnStream::FillCommon(FrameInfo* frame, uint32_t timestamp) {
  frame->encodetype = m_nEncodeType;
  frame->streamtype = STREAM_TYPE_TS;
  frame->framebody = frame->framedata = Buffered();
  frame->framebodylen = frame->framedatalen = BufferedLength();
  frame->timestamp = timestamp;
  SetFrameDateTime(frame, m_Time);
  frame->programnumber = static_cast<uint16_t>(m_nProgram);
  if (m_nKind == FRAME_TYPE_VIDEO) frame->macurchannel = static_cast<uint8_t>(m_nIndex);
}

void CTsChnStream::FillAudio(FrameInfo* frame) {
  // These defaults stand wherever the cases below find nothing better.
  frame->frametype = FRAME_TYPE_AUDIO;
  frame->channels = 1;
  frame->bitspersample = 16;
  frame->samplespersec = 16000;
  frame->bitspersec = 16000;
  const uint8_t* data = Buffered();
  const uint32_t length = BufferedLength();
  switch (m_nEncodeType) {
    case ENCODE_TYPE_G711A:
    case ENCODE_TYPE_G711U:
      frame->samplespersec = 8000;
      break;
    case ENCODE_TYPE_AAC:
      // Only an ADTS header says how the frame was sampled.
      if (length >= 4 && data[0] == 0xFF && (data[1] & 0xF0) == 0xF0) {
        // The channel number straddles two bytes. For FF F1 50 80 the low bit of 50 is 0 and the
        // top bits of 80 give 2, so 2 channels; the index is 4, so 44100 Hz.
        frame->channels = ((data[2] & 1u) << 2) | (data[3] >> 6);
        const uint32_t index = (data[2] >> 2) & 15;
        // Indexes 13 to 15 have no table entry and keep the default.
        if (index < 13) frame->samplespersec = kAacRates[index];
      }
      break;
    case ENCODE_TYPE_MPEG_AUDIO:
      m_MpegAudio = MpegAudioFrameInfo{};
      ParseMpegAudioFrame(data, length, &m_MpegAudio);
      if (m_MpegAudio.status == 0) {
        frame->bitspersec = m_MpegAudio.bitRate;
        frame->samplespersec = m_MpegAudio.sampleRate;
        frame->bitspersample = m_MpegAudio.bitsPerSample;
        frame->channels = m_MpegAudio.channels;
      }
      break;
    default:
      break;
  }
}

void CTsChnStream::EmitFrame(uint32_t rate, uint32_t timestamp, FrameInfo* frame) {
  // A video record may have been parsed at an earlier PES start; the buffer has grown since, so
  // pointers and lengths are set afresh.
  FillCommon(frame, timestamp);
  if (m_nKind == FRAME_TYPE_AUDIO) {
    FillAudio(frame);
    Deliver(frame);
    ClearFrame();
    return;
  }
  frame->frametype = FRAME_TYPE_VIDEO;
  // The parser's own rate comes first, then the one from the PES times, then the default.
  if (rate > 0 && static_cast<int32_t>(frame->rate) < 1) frame->rate = rate;
  frame->deinterlace = 2;
  if (frame->rate == 0) frame->rate = kDefaultRate;
  if (frame->framesubtype == FRAME_SUBTYPE_I) m_bISeen = true;
  // Pictures before the first I picture cannot be decoded.
  if (m_bISeen) {
    FillVideoInfo(frame);
    Deliver(frame);
  }
  // Also runs for a withheld picture, whose bytes would otherwise join the next one.
  ClearFrame();
}

void CTsChnStream::Deliver(FrameInfo* frame) {
  if (m_pSink != nullptr) m_pSink->OnFrame(frame, nullptr);
}

// Leaves m_PrevHeader and m_nPtsRate alone, as the next frame's timing builds on them. It must
// follow Deliver, since it empties the buffer the record points into.
void CTsChnStream::ClearFrame() {
  m_EsBuffer.Reset();
  m_bFrameStart = false;
  m_bParsed = false;
  m_Probe.Reset();
  m_Ranges.clear();
}

void CTsChnStream::Clear() {
  ClearFrame();
  // Payloads are now ignored until the next PES header.
  m_bPesStarted = false;
}

int CTsChnStream::Flush() {
  if (BufferedLength() == 0) return 0;
  FrameInfo frame{};
  if (m_nKind == FRAME_TYPE_AUDIO) {
    FillCommon(&frame, m_PrevHeader.pts / 90);
    FillAudio(&frame);
  } else {
    frame.frametype = FRAME_TYPE_VIDEO;
    frame.deinterlace = 2;
    // Without a parser each picture counts as a key picture.
    frame.framesubtype = m_pParser != nullptr ? kNoSubType : FRAME_SUBTYPE_I;
    if (m_pParser != nullptr) {
      m_pParser->Parse(Buffered(), BufferedLength(), &frame);
      if (frame.rate == 0) frame.rate = kDefaultRate;
      frame.framesubtype = static_cast<uint32_t>(m_pParser->GetFrameType(Buffered(), BufferedLength()));
    }
    // Comes after Parse so that its values win; encodetype is then taken from the parser again.
    FillCommon(&frame, m_PrevHeader.pts / 90);
    if (m_pParser != nullptr) {
      frame.encodetype = m_pParser->GetEncodeType();
      // Here the rate from the PES times takes precedence over the parser's, the reverse of
      // EmitFrame.
      if (m_nPtsRate >= 1) frame.rate = m_nPtsRate;
    }
    FillVideoInfo(&frame);
  }
  Deliver(&frame);
  ClearFrame();
  return 0;
}

}  // namespace Quenor::Zolmar
