/*
 * Turns each input of a program stream into at most one frame for the owner. InputData joins the
 * bytes to what the last call left unread, Parse walks the units and gathers PES payloads in
 * m_Frame, and ReportFrame describes and hands out the result. The kind of frame follows from the
 * units met: a pack header alone means P, a map after it I, and certain PES packets B or audio.
 * PES packets are passed over until a map has been read. Stream types, descriptor values and the
 * clock persist between calls, so later frames rely on earlier maps.
 */
#include "StreamAnalzyer/MPEG-2/MPEG2PSDemux.h"

#include <cstring>

#include "BoundedReader.h"
#include "ESParse/ESParser.h"
#include "ESParse/ESParserTable.h"
#include "StreamAnalzyer/Company/HikPsStream.h"

namespace Quenor::Zolmar {
namespace {

constexpr uint32_t kNullHeader = 0x80000003u;
constexpr uint32_t kPackHeaderBytes = 14;
// The 14 fixed bytes and six stuffing bytes, the last four of which ReadPackHeader takes as a
// number.
constexpr uint32_t kPackWithExtension = 20;
// Start code and stream id (4), packet length (2), flags (2) and the length of the optional header
// (1).
constexpr uint32_t kPesFixedHeader = 9;
constexpr uint32_t kMapFixedHeader = 10;
constexpr uint32_t kMapCrcBytes = 4;
constexpr uint32_t kFrameIntervalLimit = 1440001;
constexpr uint32_t kDefaultRate = 25;
// The 45 kHz clock ticks per millisecond.
constexpr uint32_t kTicksPerMillisecond = 45;

uint32_t EncodeTypeOf(uint32_t streamType) {
  switch (streamType) {
    case 0x02:
      return ENCODE_TYPE_MPEG2;
    case 0x03:
    case 0x04:
      return ENCODE_TYPE_MPEG_AUDIO;
    case 0x0F:
      return ENCODE_TYPE_AAC;
    case 0x10:
      return ENCODE_TYPE_MPEG4;
    case 0x1B:
      return ENCODE_TYPE_H264;
    case 0x24:
      return ENCODE_TYPE_H265;
    case 0x81:
      return ENCODE_TYPE_AC3;
    case 0x90:
      return ENCODE_TYPE_G711A;
    case 0x91:
      return ENCODE_TYPE_G711U;
    case 0x92:
      return ENCODE_TYPE_G7221;
    case 0x93:
      return ENCODE_TYPE_G7231;
    case 0x99:
      return ENCODE_TYPE_G729;
    case 0xB0:
      return ENCODE_TYPE_H264_HIK;
    default:
      return ENCODE_TYPE_UNKNOWN;
  }
}

// Each value here and in IsAudioStreamType has a case in EncodeTypeOf; one added here without it
// would make ReadMap store ENCODE_TYPE_UNKNOWN.
bool IsVideoStreamType(uint32_t t) { return t == 0x02 || t == 0x10 || t == 0x1B || t == 0x24 || t == 0xB0; }

bool IsAudioStreamType(uint32_t t) {
  return t == 0x03 || t == 0x04 || t == 0x0F || (t >= 0x90 && t <= 0x93) || t == 0x99;
}

bool IsStartCode(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

// What each Hik descriptor must hold for the bytes its reader takes.
uint32_t DescriptorNeeds(uint8_t tag) {
  // Each number is one more than the highest index ReadDescriptor uses: d[11], d[15] and d[10].
  switch (tag) {
    case 0x40:
      return 12;
    case 0x42:
      return 16;
    case 0x43:
      return 11;
    default:
      return 0;
  }
}

}  // namespace

CMPEG2PSDemux::CMPEG2PSDemux() = default;
CMPEG2PSDemux::~CMPEG2PSDemux() = default;

int CMPEG2PSDemux::SetOwner(CHikPsStream* owner) {
  m_pOwner = owner;
  return 0;
}

// Copies the header, which must hold at least sizeof m_MediaHeader bytes. From then on audio
// frames take sample rate, sample width and channels from it rather than from the descriptors.
int CMPEG2PSDemux::SetMediaInfo(const uint8_t* header) {
  if (header == nullptr) return static_cast<int>(kNullHeader);
  std::memcpy(m_MediaHeader, header, sizeof m_MediaHeader);
  m_bMediaHeader = true;
  return 0;
}

void CMPEG2PSDemux::InputData(uint32_t /*mode*/, const uint8_t* data, int32_t len) {
  if (data == nullptr || len <= 0) return;
  // A unit cut at the end of the last frame is continued by this input
  // unless it begins a frame of its own: then the cut unit was damage, and
  // joining the two would cost this frame as well.
  if (len >= 4 && IsStartCode(data) && data[3] == 0xBA) m_nRead = static_cast<uint32_t>(m_Input.size());
  const size_t unread = m_Input.size() - m_nRead;
  // An input that would pass kInputLimit is dropped whole: it is neither parsed nor followed by a
  // report.
  if (unread + static_cast<uint32_t>(len) > kInputLimit) return;
  try {
    // What the last call left moves to the front first.
    m_Input.erase(m_Input.begin(), m_Input.begin() + m_nRead);
    // Set before the insert can throw, so the position still fits the shortened vector if memory
    // runs out.
    m_nRead = 0;
    m_Input.insert(m_Input.end(), data, data + len);
  } catch (...) {
    return;
  }
  Parse();
  ReportFrame();
}

// Gives the place to resume after damage. With 100 bytes and no pack header found from 10 on, it
// returns 97, and the three bytes left are too few for Parse to go on.
uint32_t CMPEG2PSDemux::NextPackHeader(uint32_t pos) const {
  const uint32_t size = static_cast<uint32_t>(m_Input.size());
  const uint8_t* b = m_Input.data();
  for (uint32_t i = FindStartCode(b, pos, size); i + 4 <= size; i = FindStartCode(b, i + 1, size)) {
    if (b[i + 3] == 0xBA) return i;
  }
  // Three bytes may begin the code the next frame ends.
  return size >= 3 && pos < size - 3 ? size - 3 : pos;
}

void CMPEG2PSDemux::Parse() {
  const uint32_t size = static_cast<uint32_t>(m_Input.size());
  while (size - m_nRead >= 4) {
    const uint8_t* p = m_Input.data() + m_nRead;
    if (!IsStartCode(p)) {
      m_nRead = NextPackHeader(m_nRead + 1);
      continue;
    }
    uint32_t consumed = 0;
    const Unit unit = ReadUnit(p, size - m_nRead, &consumed);
    // m_nRead stays on the unit's first byte, so the next input can complete it.
    if (unit == Unit::Incomplete) return;
    if (unit == Unit::Bad) {
      // Payload gathered before the damage goes too, so no frame is joined across the gap. The
      // search starts one byte on, or a bad pack header would find itself again without end.
      m_Frame.clear();
      m_nRead = NextPackHeader(m_nRead + 1);
      continue;
    }
    m_nRead += consumed;
  }
}

CMPEG2PSDemux::Unit CMPEG2PSDemux::ReadUnit(const uint8_t* p, uint32_t avail, uint32_t* consumed) {
  const uint8_t code = p[3];
  if (code == 0xBA) return ReadPackHeader(p, avail, consumed);
  if (avail < 6) return Unit::Incomplete;
  const uint32_t length = LoadBE16(p + 4) + 6u;
  // Checked before the wait for more bytes, so a damaged map length does not hold up the stream
  // until that many have come.
  if (code == 0xBC && length > kMaxMapLength) return Unit::Bad;
  if (avail < length) return Unit::Incomplete;
  *consumed = length;
  if (code == 0xBC) return ReadMap(p, length);
  const bool pes = code == 0xBD || code == 0xBF || code == 0xC0 || code == 0xE0;
  if (pes && m_bMapSeen) return ReadPes(p, length);
  return Unit::Done;
}

CMPEG2PSDemux::Unit CMPEG2PSDemux::ReadPackHeader(const uint8_t* p, uint32_t avail, uint32_t* consumed) {
  if (avail < kPackHeaderBytes) return Unit::Incomplete;
  // MPEG-2 packs have the bits 01 here. An MPEG-1 pack, which has 0010, counts as damage.
  if ((p[4] & 0xC0) != 0x40) return Unit::Bad;
  const uint32_t length = kPackHeaderBytes + (p[13] & 7u);
  if (avail < length) return Unit::Incomplete;
  // A last fixed byte of 0xFE gives 14 + 6 = 20, and bytes 16 to 19 become the base of the frame
  // sequence number.
  if (length == kPackWithExtension) m_nPackExtension = LoadBE32(p + 16);
  m_nUnitKind = kPack;
  *consumed = length;
  return Unit::Done;
}

// A map of 30 bytes without program descriptors has its entries from 12 to 26, followed by the
// CRC. When several entries are video, or several audio, the last one counts. Entries read before
// a bad one keep their effect, but m_bMapSeen is set only when the whole map was read.
CMPEG2PSDemux::Unit CMPEG2PSDemux::ReadMap(const uint8_t* p, uint32_t length) {
  // Room for the program descriptors and the length of the entry area.
  if (length < kMapFixedHeader + 2) return Unit::Bad;
  const uint32_t infoLength = LoadBE16(p + 8);
  if (kMapFixedHeader + infoLength + 2 > length) return Unit::Bad;
  if (!ReadDescriptors(p + kMapFixedHeader, infoLength)) return Unit::Bad;
  const uint32_t areaStart = kMapFixedHeader + infoLength + 2;
  const uint32_t areaLength = LoadBE16(p + areaStart - 2);
  if (areaStart + areaLength > length) return Unit::Bad;
  // The entries end where the area does, and never inside the CRC.
  uint32_t end = areaStart + areaLength;
  if (end > length - kMapCrcBytes) end = length - kMapCrcBytes;
  for (uint32_t e = areaStart; e + 4 <= end;) {
    const uint32_t streamType = p[e];
    const uint32_t infoBytes = LoadBE16(p + e + 2);
    if (e + 4 + infoBytes > end) return Unit::Bad;
    if (IsVideoStreamType(streamType)) {
      m_nVideoStreamType = streamType;
      m_nVideoEncodeType = EncodeTypeOf(streamType);
    } else if (IsAudioStreamType(streamType)) {
      m_nAudioStreamType = streamType;
    }
    if (!ReadDescriptors(p + e + 4, infoBytes)) return Unit::Bad;
    e += 4 + infoBytes;
  }
  m_bMapSeen = true;
  m_nUnitKind = kMap;
  return Unit::Done;
}

// Walks tag, length and body. A lone last byte or a body that runs past the area fails the whole
// area; an empty area passes.
bool CMPEG2PSDemux::ReadDescriptors(const uint8_t* d, uint32_t length) {
  uint32_t i = 0;
  while (i < length) {
    if (length - i < 2) return false;
    const uint32_t size = d[i + 1] + 2u;
    if (size > length - i) return false;
    ReadDescriptor(d + i, size);
    i += size;
  }
  return true;
}

void CMPEG2PSDemux::ReadDescriptor(const uint8_t* d, uint32_t length) {
  // A descriptor too short for what its reader takes says nothing.
  if (length < DescriptorNeeds(d[0])) return;
  switch (d[0]) {
    case 0x40:
      // Fields straddle bytes: d[8] = 0xB9 and d[9] = 0xE7 give hour 14 and minute 30, the
      // minute's upper two bits coming from d[8].
      m_Date.year = d[6] + 2000u;
      m_Date.month = d[7] >> 4;
      m_Date.day = ((d[7] & 0x0Fu) << 1) | (d[8] >> 7);
      m_Date.hour = (d[8] >> 2) & 31u;
      m_Date.minute = ((d[8] & 3u) << 4) | (d[9] >> 4);
      m_Date.second = ((d[9] & 0x0Fu) << 2) | (d[10] >> 6);
      // Ten bits hold 0 to 999, as the program-stream parser reads them.
      m_Date.millisecond = (((d[10] & 0x3Fu) << 5) | (d[11] >> 3)) & 0x3FFu;
      // The leftover ticks belonged to the date just replaced.
      m_nDateTicks = 0;
      break;
    case 0x42:
      m_Video.width = LoadBE16(d + 6);
      m_Video.height = LoadBE16(d + 8);
      m_Video.interlace = d[10] >> 7;
      m_Video.attribute = (d[10] >> 5) & 3u;
      // The 23 bits skip the lowest bit of d[15]: 00 1C 20 gives 28 * 128 + 16 = 3600, which
      // FrameRate turns into 25 frames per second.
      m_Video.interval = (static_cast<uint32_t>(d[13]) << 15) + (static_cast<uint32_t>(d[14]) << 7) + (d[15] >> 1);
      break;
    case 0x43:
      // Both values have 22 bits: 00 7D 00 is a sample rate of 8000 and 03 E8 00 a bit rate of
      // 64000.
      m_Audio.samplerate = (static_cast<uint32_t>(d[5]) << 14) + (static_cast<uint32_t>(d[6]) << 6) + (d[7] >> 2);
      m_Audio.bitrate = (static_cast<uint32_t>(d[8]) << 14) + (static_cast<uint32_t>(d[9]) << 6) + (d[10] >> 2);
      break;
    default:
      break;
  }
}

CMPEG2PSDemux::Unit CMPEG2PSDemux::ReadPes(const uint8_t* p, uint32_t length) {
  if (length < kPesFixedHeader || (p[6] & 0x80) == 0) return Unit::Bad;
  const uint32_t header = kPesFixedHeader + p[8];
  // A header that claims more than its packet holds is damage.
  if (header > length) return Unit::Bad;
  const bool pts = (p[7] >> 6) != 0;
  // The time stamp takes five bytes behind the fixed header; without this check they could be read
  // from the payload or past the packet.
  if (pts && header < kPesFixedHeader + 5) return Unit::Bad;
  // Only a video packet with this bit clear changes the kind; otherwise the kind set by the pack
  // header or map stands.
  if (p[3] == 0xE0 && (p[6] & 0x08) == 0) m_nUnitKind = kBFrame;
  if (p[3] == 0xC0) m_nUnitKind = kAudio;
  if (pts) {
    // Drops the lowest of the 33 time stamp bits, leaving a 45 kHz clock in 32 bits; the marker
    // bits above the stamp are shifted out. The bytes 21 00 05 BF 21 stand for 90000 and give
    // 32768 + 12224 + 8 = 45000, one second.
    m_nHalfPts = (static_cast<uint32_t>(p[9] >> 1) << 29) + (static_cast<uint32_t>(p[10]) << 21) +
                 (static_cast<uint32_t>(p[11] >> 1) << 14) + (static_cast<uint32_t>(p[12]) << 6) + (p[13] >> 2u);
  }
  const uint32_t payload = length - header;
  if (m_Frame.size() + payload <= kFrameLimit) {
    try {
      m_Frame.insert(m_Frame.end(), p + header, p + length);
    } catch (...) {
      // Counts as damage, so Parse drops the frame instead of passing it on with a hole.
      return Unit::Bad;
    }
  }
  // The last header byte's bit 0 is clear on the last packet of a frame.
  if ((p[header - 1] & 1) == 0) AdvanceDate();
  return Unit::Done;
}

// Only P frames move the date. A map, whose descriptors may have set the date anew, just gives the
// clock value to count from; B frames and audio change neither.
void CMPEG2PSDemux::AdvanceDate() {
  if (m_nUnitKind == kPack) {
    // The clock of 32 bits wraps; a step back (a frame out of order) does
    // not move the date a day on.
    const uint32_t step = m_nHalfPts - m_nLastHalfPts;
    // From 0xFFFFFFF0 to 0x10 the unsigned step is 32, so a wrap counts as forward. A step of 1810
    // ticks adds 40 ms and keeps 10 ticks, so rounding does not add up over many frames.
    if (step < 0x80000000u) {
      const uint64_t ticks = uint64_t{m_nDateTicks} + step;
      m_Date = AddMilliseconds(m_Date, ticks / kTicksPerMillisecond);
      m_nDateTicks = static_cast<uint32_t>(ticks % kTicksPerMillisecond);
    }
    m_nLastHalfPts = m_nHalfPts;
  } else if (m_nUnitKind == kMap) {
    m_nLastHalfPts = m_nHalfPts;
  }
}

// The record points into m_Frame, which is cleared at the end, so the owner can use the bytes only
// until OnDemuxFrame returns.
void CMPEG2PSDemux::ReportFrame() {
  // A frame without payload (all of it damage, or no PES at all) is none.
  if (m_Frame.empty()) return;
  FrameInfo& f = m_Output;
  f = FrameInfo{};
  f.framedata = m_Frame.data();
  f.framebody = m_Frame.data();
  f.framedatalen = static_cast<uint32_t>(m_Frame.size());
  f.framebodylen = f.framedatalen;
  f.timestamp = m_nHalfPts / kTicksPerMillisecond;
  f.width = m_Video.width;
  f.height = m_Video.height;
  SetFrameDateTime(&f, m_Date);
  f.videoattr = m_Video.attribute;
  f.streamtype = STREAM_TYPE_HIKPS;
  f.deinterlace = m_Video.interlace != 0 ? 0 : 2;
  f.frameseq = m_nPackExtension;
  // The kind must be filled in first: the H.264 case and FrameRate read the encode type and frame
  // type it sets.
  if (FillByUnitKind(&f)) {
    if (f.encodetype == ENCODE_TYPE_H264) f.deinterlace = 2;
    f.rate = FrameRate(&f);
    if (m_pOwner != nullptr) m_pOwner->OnDemuxFrame(&f);
  }
  m_Frame.clear();
}

// False means the frame is not reported, as when no unit has set a kind yet.
bool CMPEG2PSDemux::FillByUnitKind(FrameInfo* f) {
  switch (m_nUnitKind) {
    case kMap:
      f->frametype = FRAME_TYPE_VIDEO;
      f->framesubtype = FRAME_SUBTYPE_I;
      f->encodetype = m_nVideoEncodeType;
      m_nBCounter = 0;
      return true;
    case kPack:
      f->frametype = FRAME_TYPE_VIDEO;
      f->framesubtype = FRAME_SUBTYPE_P;
      f->encodetype = m_nVideoEncodeType;
      m_nBCounter = m_Video.attribute != 0 ? 1 : 0;
      return true;
    case kBFrame:
      // B frames beyond the count the attribute allows are not reported.
      if (m_nBCounter == 0) return false;
      f->frametype = FRAME_TYPE_VIDEO;
      f->framesubtype = FRAME_SUBTYPE_B;
      f->frameseq = m_nBCounter + m_nPackExtension;
      f->encodetype = m_nVideoEncodeType;
      m_nBCounter = m_nBCounter == m_Video.attribute ? 0 : m_nBCounter + 1;
      return true;
    case kAudio:
      f->frametype = FRAME_TYPE_AUDIO;
      f->frameseq = 0xFFFFFFFFu;
      f->encodetype = EncodeTypeOf(m_nAudioStreamType);
      if (m_bMediaHeader) {
        f->samplespersec = LoadLE32(m_MediaHeader + 16);
        f->bitspersample = m_MediaHeader[15];
        f->channels = m_MediaHeader[14];
        f->bitspersec = m_Audio.bitrate;
      } else {
        f->samplespersec = m_Audio.samplerate;
        f->bitspersec = m_Audio.bitrate;
        // 64000 bits per second at 8000 samples give 8 bits; a sample rate of zero gives 0 instead
        // of a division by zero.
        f->bitspersample = m_Audio.samplerate != 0 ? m_Audio.bitrate / m_Audio.samplerate : 0;
        f->channels = 1;
      }
      return true;
    default:
      return false;
  }
}

// The descriptor's frame interval comes first. Without a usable one, H.264 video is parsed for its
// rate, with kDefaultRate when it names none; audio and other codecs get 0.
uint32_t CMPEG2PSDemux::FrameRate(FrameInfo* f) {
  if (m_Video.interval != 0 && m_Video.interval < kFrameIntervalLimit) return 90000 / m_Video.interval;
  // Audio bytes say nothing of the picture rate.
  if (f->frametype != FRAME_TYPE_VIDEO) return 0;
  // The parser is made once and kept, so the codec is examined only until it exists.
  if (m_pESParser == nullptr) {
    if (m_nVideoEncodeType == ENCODE_TYPE_UNKNOWN &&
        DetectVideoCodec(m_Frame.data(), static_cast<uint32_t>(m_Frame.size())) == DETECT_CODEC_H264) {
      m_nVideoEncodeType = ENCODE_TYPE_H264_2;
    }
    const uint32_t type = m_nVideoEncodeType;
    if (type != ENCODE_TYPE_H264_2 && type != ENCODE_TYPE_H264 && type != ENCODE_TYPE_H264_8) return 0;
    m_pESParser.reset(CreateESParser(ENCODE_TYPE_H264));
    if (m_pESParser == nullptr) return 0;
  }
  // A scratch record keeps the parser from overwriting fields already set in f.
  FrameInfo scratch{};
  m_pESParser->Parse(m_Frame.data(), static_cast<uint32_t>(m_Frame.size()), &scratch);
  return scratch.rate != 0 ? static_cast<uint32_t>(scratch.rate) : kDefaultRate;
}

}  // namespace Quenor::Zolmar
