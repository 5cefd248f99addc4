/*
 * Parses one trak box and then produces its frames in decode order. Parse descends through mdia,
 * minf and stbl to fill the sample tables, and PrepareFrames checks them against each other and
 * allocates the frame list. GetCurFrame then advances the table cursors together, describes one
 * frame per call and records it under its number. GetFrameByIndex reads those records back, so a
 * frame must have been walked before it can be looked up.
 */
#include "FileAnalzyer/MP4/TrackBox.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "ErrorCode.h"
#include "FileAnalzyer/MP4/MP4Box.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kSource = "Src\\FileAnalzyer\\MP4\\TrackBox";
constexpr uint32_t kSyncBit = 0x80000000u;
constexpr uint32_t kDefaultRate = 25;

void LogTag(const char* function, uint32_t type) {
  // The type as the bytes read little-endian, as the log has always shown it.
  const uint32_t swapped = (type >> 24) | ((type >> 8) & 0xFF00) | ((type << 8) & 0xFF0000) | (type << 24);
  ZM_LOG(3, kSource, function, "trak box has a error tag! %x\n", swapped);
}

// The child of the given type inside [from, len) of box: its offset, or -1.
int64_t FindChild(uint32_t type, const uint8_t* box, uint32_t from, uint32_t len) {
  if (from >= len) return -1;
  // The search sees only the part from the start position, so its result has to be moved back to
  // an offset in the whole box.
  const int32_t at = FindBox(type, box + from, static_cast<int32_t>(std::min<uint32_t>(len - from, INT32_MAX)));
  return at < 0 ? -1 : int64_t{from} + at;
}

// The version byte of a full box and the width of its 64-bit-capable fields.
bool IsVersion1(const uint8_t* box) { return box[8] == 1; }

}  // namespace

// Counts quarter turns: 90, 180 and 270 degrees give 1, 2 and 3, while any other angle, such as
// 45, gives 0.
uint8_t RotationAngleCode(double degrees) {
  // The angle comes from an arc tangent: a quarter turn is 90 up to the
  // last bits of the double.
  for (uint8_t code = 1; code <= 3; ++code) {
    if (std::fabs(degrees - 90.0 * code) < 1e-9) return code;
  }
  return 0;
}

// Returns 0 when the box is unusable or has no mdia. A missing tkhd is only logged, since it
// supplies nothing but the rotation.
uint32_t CTrackBox::Parse(const uint8_t* trak, uint32_t len, uint64_t mediaBytes) {
  if (trak == nullptr || len < kBoxHeaderSize) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTrackBox::Parse", "trak box has no emough data! nSize:%d,header:%d\n",
           static_cast<int>(len), static_cast<int>(kBoxHeaderSize));
    return 0;
  }
  const uint32_t size = LoadBE32(trak);
  if (LoadBE32(trak + 4) != MakeFourCC("trak") || size > len || size < kBoxHeaderSize) {
    LogTag("Quenor::Zolmar::CTrackBox::Parse", LoadBE32(trak + 4));
    return 0;
  }
  uint32_t position = kBoxHeaderSize;
  const int64_t tkhd = FindChild(MakeFourCC("tkhd"), trak, position, size);
  if (tkhd >= 0) {
    position = static_cast<uint32_t>(tkhd) + ParseTkhd(trak + tkhd, size - static_cast<uint32_t>(tkhd));
  } else {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTrackBox::Parse", "No tkhd Box! \n");
  }
  const int64_t mdia = FindChild(MakeFourCC("mdia"), trak, std::min(position, size), size);
  if (mdia < 0) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTrackBox::Parse", "No mdia Box! \n");
    return 0;
  }
  const uint32_t consumed = ParseMdia(trak + mdia, size - static_cast<uint32_t>(mdia));
  // Runs even when ParseMdia gave up halfway; the tables that are absent by then are noticed
  // there.
  PrepareFrames(mediaBytes);
  return static_cast<uint32_t>(std::min<uint64_t>(uint64_t(mdia) + consumed, size));
}

// A result of 0 leaves the caller's search position on the tkhd box itself, so mdia can still be
// found behind it.
uint32_t CTrackBox::ParseTkhd(const uint8_t* box, uint32_t len) {
  const bool wide = len > 8 && IsVersion1(box);
  const uint32_t minimum = wide ? 104 : 92;
  if (len < minimum) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTrackBox::ParseTkhd", "Tkhd has no enough data! \n");
    return 0;
  }
  const uint32_t size = LoadBE32(box);
  if (size > len) return len;
  // Version 1 widens two times and the duration by 4 bytes each, which moves the matrix from 48 to
  // 60 and the least length from 92 to 104.
  const uint8_t* matrix = box + (wide ? 60 : 48);
  const double a = static_cast<int32_t>(LoadBE32(matrix)) / 65536.0;
  const double b = static_cast<int32_t>(LoadBE32(matrix + 4)) / 65536.0;
  // The third value of each matrix row is not needed for the angle, so the second row starts at 12
  // and not at 8.
  const double c = static_cast<int32_t>(LoadBE32(matrix + 12)) / 65536.0;
  const double d = static_cast<int32_t>(LoadBE32(matrix + 16)) / 65536.0;
  const double column = std::sqrt(b * b + d * d);
  const double row = std::sqrt(a * a + c * c);
  // A matrix without a scale in either direction turns nothing.
  m_fRotation = column == 0 || row == 0 ? 0 : std::atan2(b / column, a / row) * 180 / std::numbers::pi;
  // The arc tangent gives -180 to 180. A matrix with a = 0 and b = -1 yields -90, which becomes
  // 270 and so matches a quarter-turn code.
  if (m_fRotation < 0) m_fRotation += 360;
  return size;
}

// The order of mdhd, hdlr and minf is required: hdlr sets the track type that the stsd parser
// below minf needs to choose its layout. A file with these boxes in another order loses those
// found too late.
uint32_t CTrackBox::ParseMdia(const uint8_t* box, uint32_t len) {
  if (len < kBoxHeaderSize) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTrackBox::ParseMdia", "Mdia box has no emough data! nSize:%d,header:%d\n",
           static_cast<int>(len), static_cast<int>(kBoxHeaderSize));
    return 0;
  }
  const uint32_t size = LoadBE32(box);
  if (LoadBE32(box + 4) != MakeFourCC("mdia") || size > len || size < kBoxHeaderSize) {
    LogTag("Quenor::Zolmar::CTrackBox::ParseMdia", LoadBE32(box + 4));
    return 0;
  }
  // Each child is searched behind the one before and inside mdia only.
  auto behind = [size](int64_t at, uint32_t consumed) {
    // A child parser that returned 0 leaves the next search standing on that child, whose type
    // does not match, so the search goes on from there.
    const uint64_t next = uint64_t(at) + consumed;
    return static_cast<uint32_t>(next > size ? uint64_t(at) + kBoxHeaderSize : next);
  };
  const int64_t mdhd = FindChild(MakeFourCC("mdhd"), box, kBoxHeaderSize, size);
  if (mdhd < 0) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTrackBox::ParseMdia", "No mdhd Box! \n");
    return 0;
  }
  uint32_t position = behind(mdhd, ParseMdhd(box + mdhd, size - static_cast<uint32_t>(mdhd)));
  const int64_t hdlr = FindChild(MakeFourCC("hdlr"), box, position, size);
  if (hdlr < 0) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTrackBox::ParseMdia", "No hdlr Box! \n");
    return 0;
  }
  position = behind(hdlr, ParseHdlr(box + hdlr, size - static_cast<uint32_t>(hdlr)));
  const int64_t minf = FindChild(MakeFourCC("minf"), box, position, size);
  if (minf < 0) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTrackBox::ParseMdia", "No minf Box! \n");
    return 0;
  }
  return behind(minf, ParseMinf(box + minf, size - static_cast<uint32_t>(minf)));
}

// The fields are stored before the size is checked, so an oversized mdhd still supplies the
// timescale although 0 is returned.
uint32_t CTrackBox::ParseMdhd(const uint8_t* box, uint32_t len) {
  // Version 1 carries its times and duration in 64 bits.
  const bool wide = len > 8 && IsVersion1(box);
  const uint32_t minimum = wide ? 44 : 35;
  if (len < minimum) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTrackBox::ParseMdhd", "Mdhd has no enough data! \n");
    return 0;
  }
  if (wide) {
    // Only the low 32 bits of the creation time are kept.
    m_nCreationTime = static_cast<uint32_t>(LoadBE64(box + 12));
    m_nTimescale = LoadBE32(box + 28);
    // In timescale units at this point; PrepareFrames replaces it with whole seconds when the
    // track has an stts table.
    m_nDuration = LoadBE64(box + 32);
  } else {
    m_nCreationTime = LoadBE32(box + 12);
    m_nTimescale = LoadBE32(box + 20);
    m_nDuration = LoadBE32(box + 24);
  }
  const uint32_t size = LoadBE32(box);
  if (size > len) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTrackBox::ParseMdhd", "mdhd box has too much size! %x\n", size);
    return 0;
  }
  return size;
}

uint32_t CTrackBox::ParseHdlr(const uint8_t* box, uint32_t len) {
  if (len < 32) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTrackBox::ParseHdlr", "Hdlr has no enough data! \n");
    return 0;
  }
  // The handler type follows the 8-byte header, version and flags, and 4 further bytes. An unknown
  // handler leaves the track type unchanged.
  const uint32_t handler = LoadBE32(box + 16);
  if (handler == MakeFourCC("vide")) m_nTrackType = MP4_TRACK_VIDEO;
  if (handler == MakeFourCC("soun")) m_nTrackType = MP4_TRACK_AUDIO;
  if (handler == MakeFourCC("hint")) m_nTrackType = MP4_TRACK_HINT;
  return std::min(LoadBE32(box), len);
}

uint32_t CTrackBox::ParseMinf(const uint8_t* box, uint32_t len) {
  if (len < kBoxHeaderSize) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTrackBox::ParseMinf", "Minf box has no emough data! nSize:%d,header:%d\n",
           static_cast<int>(len), static_cast<int>(kBoxHeaderSize));
    return 0;
  }
  const uint32_t size = LoadBE32(box);
  if (LoadBE32(box + 4) != MakeFourCC("minf")) {
    LogTag("Quenor::Zolmar::CTrackBox::ParseMinf", LoadBE32(box + 4));
    return 0;
  }
  if (size > len || size < kBoxHeaderSize) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTrackBox::ParseMinf", "trak box has too much data! %x\n", size);
    return 0;
  }
  const int64_t stbl = FindChild(MakeFourCC("stbl"), box, kBoxHeaderSize, size);
  if (stbl < 0) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTrackBox::ParseMinf", "No stbl Box! \n");
    return 0;
  }
  // Relative to the start of minf, as the caller adds the offset of minf itself.
  return static_cast<uint32_t>(stbl) + ParseStbl(box + stbl, size - static_cast<uint32_t>(stbl));
}

uint32_t CTrackBox::ParseStbl(const uint8_t* box, uint32_t len) {
  if (len < kBoxHeaderSize) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTrackBox::ParseStbl", "Stbl box has no emough data! nSize:%d,headerlen:%d\n",
           static_cast<int>(len), static_cast<int>(kBoxHeaderSize));
    return 0;
  }
  const uint32_t size = LoadBE32(box);
  if (LoadBE32(box + 4) != MakeFourCC("stbl")) {
    LogTag("Quenor::Zolmar::CTrackBox::ParseStbl", LoadBE32(box + 4));
    return 0;
  }
  if (size > len || size < kBoxHeaderSize) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTrackBox::ParseStbl", "trak box has too much size! %x\n", size);
    return 0;
  }
  ParseStblChildren(box + kBoxHeaderSize, size - kBoxHeaderSize);
  return size;
}

// Boxes may come in any order, and a repeated type replaces the object parsed before it. A failed
// allocation ends the walk and leaves that table null, which later keeps the track from producing
// frames.
void CTrackBox::ParseStblChildren(const uint8_t* children, uint32_t len) {
  uint32_t offset = 0;
  while (len - offset >= kBoxHeaderSize) {
    const uint8_t* child = children + offset;
    const uint32_t available = len - offset;
    const uint32_t type = LoadBE32(child + 4);
    uint32_t step = LoadBE32(child);
    if (type == MakeFourCC("stsd")) {
      m_pStsd.reset(new (std::nothrow) CStsdBox);
      if (!m_pStsd) return;
      step = m_pStsd->Parse(child, available, m_nTrackType);
    } else if (type == MakeFourCC("stts")) {
      m_pStts.reset(new (std::nothrow) CSttsBox);
      if (!m_pStts) return;
      step = m_pStts->Parse(child, available);
    } else if (type == MakeFourCC("stss")) {
      m_pStss.reset(new (std::nothrow) CStssBox);
      if (!m_pStss) return;
      step = m_pStss->Parse(child, available);
    } else if (type == MakeFourCC("stsc")) {
      m_pStsc.reset(new (std::nothrow) CStscBox);
      if (!m_pStsc) return;
      step = m_pStsc->Parse(child, available);
    } else if (type == MakeFourCC("stsz")) {
      m_pStsz.reset(new (std::nothrow) CStszBox);
      if (!m_pStsz) return;
      step = m_pStsz->Parse(child, available);
    } else if (type == MakeFourCC("stco") || type == MakeFourCC("co64")) {
      m_pStco.reset(new (std::nothrow) CStcoBox);
      if (!m_pStco) return;
      step = m_pStco->Parse(child, available);
    } else if ((step & 0x80000000u) != 0) {
      // A size with the top bit set is not followed; the walk moves on by one header and looks
      // there.
      step = kBoxHeaderSize;
    }
    // A size below a box header would leave the walk where it stands.
    offset += std::clamp(step, kBoxHeaderSize, available);
  }
}

// Runs once the tables are parsed and before the first GetCurFrame. It takes the first sync
// number, sets the frame count last, and leaves that count untouched on each early return.
void CTrackBox::PrepareFrames(uint64_t mediaBytes) {
  m_bHasStss = m_pStss != nullptr;
  // Whole seconds: a total of 945000 at a timescale of 90000 gives 10.
  if (m_pStts) m_nDuration = m_nTimescale == 0 ? 0 : m_pStts->GetTotalDuration() / m_nTimescale;
  if (m_pStsd) m_nEncodeType = m_pStsd->GetEncodeType();
  m_nNextSample = 1;
  if (m_pStss) m_nNextSync = m_pStss->GetCurItem();
  // A table whose count does not fit its box leaves the track unusable.
  for (bool refused : {m_pStco && m_pStco->IsRefused(), m_pStsc && m_pStsc->IsRefused(),
                       m_pStss && m_pStss->IsRefused(), m_pStsz && m_pStsz->IsRefused(),
                       m_pStts && m_pStts->IsRefused()}) {
    if (refused) m_bRefused = true;
  }
  if (m_bRefused) return;
  // A track short of a table cannot produce a frame.
  if (!m_pStsd || !m_pStts || !m_pStsz || !m_pStco || !m_pStsc) return;
  // The time table may count more than 32 bits hold, but the smaller of the two counts always
  // fits.
  const uint64_t count = std::min<uint64_t>(m_pStts->GetTotalSampleCount(), m_pStsz->GetSampleCount());
  // Samples of one constant size take count times that many bytes of the
  // file: a count no file can hold is refused before anything is allocated
  // for it. A table of sizes is bounded by its own box.
  const uint64_t constant = m_pStsz->GetConstantSize();
  // With 1000000 bytes of media and a constant size of 1000, up to 1000 samples pass.
  if (constant != 0 && count > mediaBytes / constant) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTrackBox::PrepareFrames", "sample count %u does not fit the file\n",
           static_cast<uint32_t>(count));
    m_bRefused = true;
    return;
  }
  // Sample numbers start at 1, so one extra element lets them serve as indexes directly; element 0
  // is never filled by the walk. The parentheses zero the entries, which is how frames not yet
  // walked read.
  m_pFrames.reset(new (std::nothrow) TrackFrameEntry[count + 1]());
  if (!m_pFrames) {
    ZM_LOG(2, kSource, "Quenor::Zolmar::CTrackBox::PrepareFrames", "alloc memory failed\xA3\xA1\n");
    m_bRefused = true;
    return;
  }
  m_nFrameCount = static_cast<uint32_t>(count);
}

// In milliseconds: 180000 units at a timescale of 90000 give 2000. The multiplication comes first
// so that the fraction of a second is kept.
uint64_t CTrackBox::GetCurTime() const {
  return m_nTimescale == 0 ? 0 : m_nDecodeTime * 1000 / m_nTimescale;
}

uint32_t CTrackBox::GetMaxFrameSize() const {
  const uint32_t largest = m_pStsz ? m_pStsz->GetMaxSampleSize() : 0;
  // Leaves room for the codec configuration in front of the largest sample.
  if (m_nTrackType == MP4_TRACK_VIDEO) return largest + GetCodecLen();
  if (m_nTrackType == MP4_TRACK_AUDIO) return largest + 7;
  return largest;
}

// Without an stss table each frame counts as a key frame.
uint32_t CTrackBox::GetKeyFrameCount() const { return m_bHasStss ? m_pStss->GetEntryCount() : m_nFrameCount; }

// Needs m_pStsd, which callers check first. The rotation field is written only for a turned
// picture and otherwise keeps the caller's value.
void CTrackBox::FillKind(FrameInfo* fi) const {
  fi->streamtype = STREAM_TYPE_MP4;
  if (m_nTrackType == MP4_TRACK_VIDEO) {
    fi->frametype = FRAME_TYPE_VIDEO;
    fi->width = m_pStsd->GetWidth();
    fi->height = m_pStsd->GetHeight();
    fi->deinterlace = 2;
    if (m_fRotation != 0) fi->rotationangle = RotationAngleCode(m_fRotation);
  } else {
    fi->frametype = FRAME_TYPE_AUDIO;
    fi->samplespersec = m_pStsd->GetSampleRate();
    fi->bitspersample = m_pStsd->GetBitsPerSample();
    fi->channels = m_pStsd->GetChannels();
  }
  fi->encodetype = m_nEncodeType;
}

// The division truncates: 90000 over 3000 gives 30, but 30000 over 1001 gives 29. A sample longer
// than a second would give 0 and falls back to the default.
uint32_t CTrackBox::RateOfOneSample(uint32_t n) const {
  const int64_t duration = m_pStts->GetDurationByIndex(n, n + 1);
  if (duration <= 0) return kDefaultRate;
  const uint64_t rate = m_nTimescale / static_cast<uint64_t>(duration);
  return rate == 0 ? kDefaultRate : static_cast<uint32_t>(rate);
}

// Averages the rate over the whole group up to the next sync sample, and the frames that follow
// reuse it. With a timescale of 30000, a delta of 1001 and sync samples 1 and 31, it is 900000 /
// 30030 + 0.5, which truncates to 30.
void CTrackBox::KeyFrame(uint32_t n, FrameInfo* fi) {
  fi->framesubtype = FRAME_SUBTYPE_I;
  m_nNextSync = m_pStss->GetCurItem();
  // Behind the last sync sample, or when the numbers do not rise, the span shrinks to this one
  // sample.
  const uint32_t gap = m_nNextSync > n ? m_nNextSync - n : 1;
  const uint32_t end = m_nNextSync > n ? m_nNextSync : n + 1;
  const int64_t d = m_pStts->GetDurationByIndex(n, end);
  if (d > 0) {
    // Samples that last next to nothing give a quotient past any rate: it
    // counts as none, like a rate of 0.
    constexpr float kPastRates = 4294967296.0f;
    const float exact = static_cast<float>(uint64_t{m_nTimescale} * gap) / static_cast<float>(d) + 0.5f;
    const uint32_t rate = exact < kPastRates ? static_cast<uint32_t>(exact) : 0;
    m_nFrameRate = rate == 0 ? kDefaultRate : rate;
  }
  // When the duration is not positive, the rate of the previous group stays in force.
  fi->rate = m_nFrameRate;
}

// Frees the tables once the walk has ended. The sample description stays because GetFrameByIndex
// still takes the picture and audio fields from it.
void CTrackBox::ReleaseReaders() {
  m_pStco.reset();
  m_pStts.reset();
  m_pStss.reset();
  m_pStsz.reset();
  m_pStsc.reset();
}

// Each sample must take exactly one size and one delta, or the later frames get values of their
// neighbours. The call that meets the end returns ZM_ERR_OUT_OF_RANGE, and calls after it return
// ZM_ERR_NULL_PARAMETER.
int32_t CTrackBox::GetCurFrame(FrameInfo* fi, IndexInfo* idx) {
  if (m_bFinished || !m_pStsd || !m_pStts || !m_pStsz || !m_pStco || !m_pStsc) return ZM_ERR_NULL_PARAMETER;
  if (m_nTrackType != MP4_TRACK_VIDEO && m_nTrackType != MP4_TRACK_AUDIO) {
    fi->frametype = FRAME_TYPE_DATA;
    ZM_LOG(6, kSource, "Quenor::Zolmar::CTrackBox::GetCurFrame", "Frmaetype is Data\n");
    return ZM_ERR_NULL_PARAMETER;
  }
  const uint32_t n = m_nNextSample;
  // The frame count is the smaller of the time and the size tables: a
  // sample beyond it has no decode time or no size.
  const int64_t sampleSize = n > m_nFrameCount ? -1 : m_pStsz->GetCurItem();
  if (sampleSize < 0) {
    ReleaseReaders();
    m_bFinished = true;
    ZM_LOG(6, kSource, "Quenor::Zolmar::CTrackBox::GetCurFrame", "samplesize is -1\n");
    return ZM_ERR_OUT_OF_RANGE;
  }
  FillKind(fi);
  uint64_t size = static_cast<uint64_t>(sampleSize);
  // Read before the delta of this sample is added, so it is the time at which the sample starts.
  const auto t = static_cast<uint32_t>(GetCurTime());
  int64_t offset = -1;
  if (m_nTrackType == MP4_TRACK_AUDIO && m_nEncodeType == ENCODE_TYPE_IMA_ADPCM) {
    // One frame per chunk: the first sample's size and delta, then those of
    // the chunk's other samples.
    const int32_t samples = m_pStsc->GetCurItem();
    m_nSamplesInChunk = samples < 0 ? 0 : static_cast<uint32_t>(samples);
    m_nDecodeTime += static_cast<uint64_t>(std::max<int64_t>(m_pStts->GetCurItem(), 0));
    // Starts at 1 because the first sample's size and delta are already in. A chunk of three
    // samples of 1024 bytes becomes one frame of 3072 bytes lasting all three deltas.
    for (uint32_t i = 1; i < m_nSamplesInChunk; ++i) {
      const int64_t more = m_pStsz->GetCurItem();
      if (more < 0) break;
      size += static_cast<uint64_t>(more);
      m_nDecodeTime += static_cast<uint64_t>(std::max<int64_t>(m_pStts->GetCurItem(), 0));
    }
    offset = m_pStco->GetCurItem();
  } else {
    m_nDecodeTime += static_cast<uint64_t>(std::max<int64_t>(m_pStts->GetCurItem(), 0));
    // The current chunk is used up, so one entry each is taken from stsc and stco; the two must
    // advance together to keep counts and offsets paired.
    if (m_nSamplesTaken >= m_nSamplesInChunk) {
      const int32_t samples = m_pStsc->GetCurItem();
      m_nSamplesInChunk = samples < 0 ? 0 : static_cast<uint32_t>(samples);
      m_nNextOffset = m_pStco->GetCurItem();
      m_nSamplesTaken = 0;
    }
    // Taken before the size is added. For a chunk at 1000 with samples of 200 and 300 bytes, the
    // offsets are 1000 and 1200.
    offset = m_nNextOffset;
    ++m_nSamplesTaken;
    // Samples of a chunk lie back to back; a chunk without an offset leaves
    // its samples without one.
    if (m_nNextOffset >= 0) m_nNextOffset += static_cast<int64_t>(size);
  }
  fi->chunksamples = m_nSamplesInChunk;
  // Has to follow the stsc step above, since the position refers to the chunk taken last.
  fi->chunkposition = m_pStsc->GetSampleInChunk();
  idx->payloadoffset = offset;
  idx->fileoffset = offset;
  // The sum over a chunk is kept in 64 bits and may exceed the 32-bit field, so it is capped.
  fi->framedatalen = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
  fi->timestamp = t;
  fi->frameseq = n;

  if (m_nTrackType == MP4_TRACK_VIDEO) {
    if (m_nEncodeType == ENCODE_TYPE_MJPEG) {
      fi->framesubtype = FRAME_SUBTYPE_KEY_8;
      fi->rate = RateOfOneSample(n);
    } else if (!m_bHasStss) {
      fi->framesubtype = FRAME_SUBTYPE_I;
      fi->rate = RateOfOneSample(n);
    } else if (m_nNextSync == n) {
      KeyFrame(n, fi);
    } else {
      fi->framesubtype = FRAME_SUBTYPE_P;
      fi->rate = m_nFrameRate;
    }
  }
  // The index is within the list because a number above m_nFrameCount has already ended the walk.
  TrackFrameEntry& entry = m_pFrames[n];
  entry.subtype = fi->framesubtype;
  entry.rate = fi->rate;
  entry.offset = static_cast<uint64_t>(offset);
  entry.size = fi->framedatalen;
  // The top bit of the stored size marks a sync sample. It is set only with an stss table, and
  // GetFrameByIndex clears it under the same condition.
  if (m_bHasStss && fi->framesubtype == FRAME_SUBTYPE_I) entry.size |= kSyncBit;
  entry.timestamp = t;
  entry.chunksamples = fi->chunksamples;
  entry.chunkposition = fi->chunkposition;
  ++m_nNextSample;
  return 0;
}

// Does not move the walk. A frame that GetCurFrame has not reached yet comes back with zero
// offset, size and time, although the call returns 0.
int32_t CTrackBox::GetFrameByIndex(uint32_t sampleNumber, IndexEntry* rec) const {
  if (sampleNumber > m_nFrameCount) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTrackBox::GetFrameByIndex", "index is invailed [%d] \n",
           static_cast<int>(sampleNumber));
    return ZM_ERR_OUT_OF_RANGE;
  }
  if (rec == nullptr || !m_pFrames) {
    ZM_LOG(3, kSource, "Quenor::Zolmar::CTrackBox::GetFrameByIndex", "pFrameInfo is NULL \n");
    return ZM_ERR_NO_DATA;
  }
  FrameInfo* fi = &rec->frame;
  fi->frameseq = sampleNumber;
  fi->streamtype = STREAM_TYPE_MP4;
  // Tested before FillKind, which reads the description without a check of its own.
  if (!m_pStsd || (m_nTrackType != MP4_TRACK_VIDEO && m_nTrackType != MP4_TRACK_AUDIO)) {
    fi->frametype = FRAME_TYPE_DATA;
    ZM_LOG(6, kSource, "Quenor::Zolmar::CTrackBox::GetFrameByIndex", "FrameType is data\n");
    return ZM_ERR_NULL_PARAMETER;
  }
  FillKind(fi);
  const TrackFrameEntry& entry = m_pFrames[sampleNumber];
  rec->index.payloadoffset = static_cast<int64_t>(entry.offset);
  rec->index.fileoffset = static_cast<int64_t>(entry.offset);
  const uint32_t size = m_bHasStss ? entry.size & ~kSyncBit : entry.size;
  fi->framedatalen = size;
  fi->framebodylen = size;
  fi->timestamp = entry.timestamp;
  fi->chunksamples = entry.chunksamples;
  fi->chunkposition = entry.chunkposition;
  // Subtype and rate have a meaning for video only; for audio the caller's fields are left alone.
  if (m_nTrackType == MP4_TRACK_VIDEO) {
    fi->framesubtype = entry.subtype;
    fi->rate = entry.rate;
  }
  return 0;
}

}  // namespace Quenor::Zolmar
