// The frame-data side of the MP4 file parser: one frame located by the
// movie box is read through the second file handle and made decodable on
// its own. Storage-adapter files and index-only parses read through a
// read-ahead window, so that frames asked for in index order (which jumps
// back and forth between video and audio in the file) are served by
// forward reads.
#include <algorithm>
#include <cstring>
#include <new>

#include "ESParse/AudioFrameReader.h"
#include "ESParse/ESParserTable.h"
#include "ESParse/H264ESParser.h"
#include "ESParse/H265ESParser.h"
#include "ESParse/JPEGESParser.h"
#include "ESParse/MPEG4ESParser.h"
#include "ErrorCode.h"
#include "FileAnalzyer/MP4/MP4Box.h"
#include "FileAnalzyer/MP4/MP4File.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {
namespace {

constexpr const char* kSource = "Src\\FileAnalzyer\\MP4\\MP4File";
constexpr uint32_t kLargestFrame = 0x600000;
constexpr uint32_t kHeaderProbe = 256;
constexpr uint32_t kFirstWindow = 1024 * 1024;
// The window may span at most 20 MiB of the file, counted from m_nWindowStart. A frame ending
// further ahead than that cannot be served from it.
constexpr uint32_t kLargestWindow = 0x1400000;
constexpr uint32_t kReadAhead = 256 * 1024;
constexpr uint32_t kAdtsHeaderSize = 7;
// The codecs whose pictures the size readers read.
constexpr uint32_t kPictureCodecs[] = {ENCODE_TYPE_MPEG4, ENCODE_TYPE_H264, ENCODE_TYPE_H264_2,
                                       ENCODE_TYPE_H264_8, ENCODE_TYPE_H265, ENCODE_TYPE_MJPEG};

bool IsH264(uint32_t encodeType) {
  return encodeType == ENCODE_TYPE_H264 || encodeType == ENCODE_TYPE_H264_2 || encodeType == ENCODE_TYPE_H264_8;
}

// Anything that is not video uses slot 1, so two audio tracks share one mark.
uint32_t MarkOf(const FrameInfo& frame) { return frame.frametype == FRAME_TYPE_VIDEO ? 0 : 1; }

}  // namespace

// Hands out borrowed memory: for a video key frame the movie box's codec data, for AAC the
// m_adtsHeader member, which the next AAC frame overwrites. True with length 0 means the frame
// needs nothing in front; only a failed ADTS build gives false.
bool CMP4File::BuildCodecHeader(const FrameInfo& frame, const uint8_t** header, uint32_t* length) {
  *header = nullptr;
  *length = 0;
  if (frame.frametype == FRAME_TYPE_VIDEO) {
    if (IsKeyFrameSubType(frame.framesubtype)) m_moov.GetCodecInfo(0, header, length);
    return true;
  }
  if (frame.frametype != FRAME_TYPE_AUDIO || frame.encodetype != ENCODE_TYPE_AAC) return true;
  const uint8_t* config = nullptr;
  uint32_t configLength = 0;
  m_moov.GetCodecInfo(1, &config, &configLength, frame.macurchannel);
  if (configLength < 2) return true;
  if (BuildADTSHeader(config, static_cast<int32_t>(configLength), frame.framedatalen, m_adtsHeader) != 0) {
    return false;
  }
  *header = m_adtsHeader;
  *length = kAdtsHeaderSize;
  return true;
}

// The type is stored even when no parser could be made. The next call then tries again, since the
// early return also asks for a parser.
void CMP4File::KeepESParser(uint32_t encodeType) {
  if (m_pESParser && m_nESParserType == encodeType) return;
  m_nESParserType = encodeType;
  m_pESParser.reset(CreateESParser(encodeType, kPictureCodecs));
}

// The casts rest on m_nESParserType naming the parser that KeepESParser made. The last branch
// takes whatever is not MPEG4 for JPEG, so a codec added to kPictureCodecs needs a branch of its
// own. When a reader finds no size, the frame's fields stay as they were.
void CMP4File::FillPictureInfo(FrameInfo* frame, uint8_t* data, uint32_t length) {
  // The kept parser's size readers change none of its sequence state.
  const uint32_t type = m_nESParserType;
  if (IsH264(type)) {
    PicSizeInfo info{};
    if (!static_cast<CH264ESParser*>(m_pESParser.get())->GetPicSize(data, length, &info)) return;
    frame->width = info.width;
    frame->height = info.height;
    frame->codedwidth = info.codedwidth;
    frame->codedheight = info.codedheight;
  } else if (type == ENCODE_TYPE_H265) {
    SPSInfo info{};
    if (!static_cast<CH265ESParser*>(m_pESParser.get())->GetSPSInfo(data, length, &info)) return;
    frame->width = info.width;
    frame->height = info.height;
    frame->bitdepth = info.bitdepth;
    frame->codedwidth = info.codedwidth;
    frame->codedheight = info.codedheight;
  } else {
    // These two readers give a single size, which serves as both the display and the coded size;
    // the bit depth is left alone.
    PicSize size{};
    const bool found = type == ENCODE_TYPE_MPEG4
                           ? static_cast<CMPEG4ESParser*>(m_pESParser.get())->GetPicSize(data, length, &size)
                           : static_cast<CJPEGESParser*>(m_pESParser.get())->GetPicSize(data, length, &size);
    if (!found) return;
    frame->width = size.width;
    frame->height = size.height;
    frame->codedwidth = size.width;
    frame->codedheight = size.height;
  }
}

// Takes the sample size from framedatalen and later overwrites it with header plus sample, so rec
// must come fresh from the movie box on each call. Without copies, framedata points into
// m_pFrameBuffer and holds only until the next frame is loaded.
int CMP4File::GetFramePointer(IndexEntry* rec, bool load, CLinkedBuffer* copies) {
  CZMAutoMutexLock lock(&m_lock);
  FrameInfo* frame = &rec->frame;
  const uint32_t size = frame->framedatalen;
  if (size == 0 || size >= kLargestFrame) return ZM_ERR_OUT_OF_MEMORY;
  if (!m_frReadFrameData) {
    ZM_LOG(4, kSource, "Quenor::Zolmar::CMP4File::GetFramePointer", "m_frReadFrameData is NULL\n");
    return ZM_ERR_NO_DATA;
  }
  const int64_t offset = rec->index.fileoffset;
  // Nothing is read for a frame the file does not hold whole.
  if (offset < 0 || offset > m_nFileSize - int64_t{size}) {
    // The result is still ZM_OK, so a caller has to look at valid before using the frame;
    // framedata is not set here.
    frame->valid = PARSE_STATUS_BEYOND_EOF;
    frame->framebodylen = size;
    return ZM_OK;
  }
  const uint8_t* header = nullptr;
  uint32_t headerLength = 0;
  // Must run while framedatalen is still the bare sample size, because the ADTS header is built
  // from it.
  if (!BuildCodecHeader(*frame, &header, &headerLength)) return ZM_ERR_OUT_OF_MEMORY;
  if (frame->frametype == FRAME_TYPE_VIDEO) {
    KeepESParser(frame->encodetype);
  } else if (!load) {
    // Audio that is not to be loaded only gets its final lengths: a 200-byte AAC sample with its
    // 7-byte header reports 207. Video goes on to be read even then, as its picture size comes
    // from the bytes.
    frame->framedatalen = size + headerLength;
    frame->framebodylen = frame->framedatalen;
    return ZM_OK;
  }
  if (copies != nullptr) copies->Clear();
  const uint64_t needed = uint64_t{headerLength} + size;
  // The buffer only grows. A failed allocation sets the capacity to 0, so that the next call
  // allocates instead of using a null buffer.
  if (needed > m_nFrameCapacity) {
    m_pFrameBuffer.reset(new (std::nothrow) uint8_t[needed]);
    m_nFrameCapacity = m_pFrameBuffer ? static_cast<uint32_t>(needed) : 0;
    if (!m_pFrameBuffer) return ZM_ERR_OUT_OF_MEMORY;
  }
  // The sample is read behind room for the header, so the header can go in front without moving
  // the sample.
  uint8_t* body = m_pFrameBuffer.get() + headerLength;
  bool read = false;
  // A failed window read is not an error yet: the direct read below still gets its chance at the
  // same frame.
  if ((m_bStorageAdapterFile || m_bIndexOnly) && !m_bWindowBroken) {
    read = ReadSequential(*rec, body);
    // A window that cannot serve the frame is given up for good.
    if (!read) m_bWindowBroken = true;
  }
  if (!read && !ReadAt(offset, body, size)) return ZM_ERR_OUT_OF_MEMORY;

  // A key frame that carries its own parameter sets needs none in front.
  if (headerLength != 0 && frame->frametype == FRAME_TYPE_VIDEO) {
    const uint32_t probe = std::min(size, kHeaderProbe);
    if ((IsH264(frame->encodetype) && HasH264CodecInfo(body, probe)) ||
        (frame->encodetype == ENCODE_TYPE_MPEG4 && std::min(headerLength, kHeaderProbe) <= size &&
         std::memcmp(body, header, std::min(headerLength, kHeaderProbe)) == 0)) {
      headerLength = 0;
    }
  }
  if (IsH264(frame->encodetype) || frame->encodetype == ENCODE_TYPE_H265) {
    // Rewrites the sample in place, before the header is copied in, so the codec header's bytes
    // are never taken for length prefixes.
    if (!LengthPrefixToStartCode(body, body + size)) {
      ZM_LOG(3, kSource, "Quenor::Zolmar::CMP4File::GetFramePointer", "NAL length beyond the sample, size %u\n", size);
      return ZM_ERR_OUT_OF_MEMORY;
    }
  }
  // With a 40-byte header and a 1000-byte sample, the frame is 1040 bytes from the buffer's start.
  // If the header was found needless, headerLength is 0 and the frame is the 1000 bytes from
  // offset 40.
  uint8_t* whole = body - headerLength;
  if (headerLength != 0) std::memcpy(whole, header, headerLength);
  const uint32_t total = headerLength + size;
  uint8_t* data = copies != nullptr ? copies->InsertBuffer(whole, total) : whole;
  if (data == nullptr) return ZM_ERR_OUT_OF_MEMORY;
  frame->framedatalen = total;
  frame->framebodylen = total;
  frame->framedata = data;
  frame->framebody = data;
  if (frame->encodetype == ENCODE_TYPE_MPEG1_AUDIO_UNSETTLED) {
    // The layer sits in two bits of the second header byte: 0xFB gives 1, which is Layer III, and
    // 0xFD gives 2, Layer II. Other values leave the encode type 0.
    const uint32_t layer = total >= 2 ? (data[1] >> 1) & 3 : 0;
    frame->encodetype = layer == 1 ? ENCODE_TYPE_MP3 : layer == 2 ? ENCODE_TYPE_MPEG_AUDIO : 0;
  }
  if (frame->frametype == FRAME_TYPE_VIDEO && m_pESParser) {
    // Only key frames are parsed for their size. The members carry it to the frames that follow,
    // so these depend on a key frame having been loaded before them.
    if (IsKeyFrameSubType(frame->framesubtype)) {
      FillPictureInfo(frame, data, total);
      m_nWidth = frame->width;
      m_nHeight = frame->height;
      m_nBitDepth = frame->bitdepth;
      m_nCodedWidth = frame->codedwidth;
      m_nCodedHeight = frame->codedheight;
    } else {
      frame->width = m_nWidth;
      frame->height = m_nHeight;
      frame->bitdepth = m_nBitDepth;
      frame->codedwidth = m_nCodedWidth;
      frame->codedheight = m_nCodedHeight;
    }
  }
  return ZM_OK;
}

// m_nFilePosition mirrors the handle's position, so reads that follow one another need no seek. It
// becomes -1 before a seek and after a short read, which forces a seek the next time. A short read
// counts as failure.
bool CMP4File::ReadAt(int64_t offset, uint8_t* out, uint32_t length) {
  if (offset != m_nFilePosition) {
    m_nFilePosition = -1;
    if (!m_frReadFrameData->Seek(offset, 0)) return false;
  }
  const int64_t got = m_frReadFrameData->Read(out, length);
  m_nFilePosition = got == length ? offset + length : -1;
  return got == length;
}

// The window follows indexes 0, 1, 2 and so on. A frame out of turn is read directly and leaves
// m_nWindowLast alone: after frames 0 to 4, asking for 9 does not disturb the window, and 5
// carries on with it.
bool CMP4File::ReadSequential(const IndexEntry& rec, uint8_t* out) {
  const int64_t n = rec.index.fileindex;
  const int64_t offset = rec.index.fileoffset;
  if (m_nWindowLast < 0 && n == 0) {
    m_nWindowStart = m_nSmallestOffset;
    m_nWindowHead = 0;
    m_nWindowHeld = 0;
    m_nWindowMark[0] = m_nWindowMark[1] = 0;
  }
  if (n == m_nWindowLast + 1) {
    m_nWindowLast = n;
    // A frame that lies before the window can't be reached by reading forward, so the window is
    // moved to it.
    return offset >= m_nWindowStart ? ReadFromWindow(rec, out) : RefillAt(rec, out);
  }
  return ReadAt(offset, out, rec.frame.framedatalen);
}

// Reads the frame straight into out and restarts an empty window right behind it: a 300-byte frame
// at 5000 puts the start at 5300. Bytes held until then are lost.
bool CMP4File::RefillAt(const IndexEntry& rec, uint8_t* out) {
  const uint32_t size = rec.frame.framedatalen;
  if (!ReadAt(rec.index.fileoffset, out, size)) return false;
  m_nWindowStart = rec.index.fileoffset + size;
  m_nWindowHead = 0;
  m_nWindowHeld = 0;
  m_nWindowMark[0] = m_nWindowMark[1] = 0;
  return true;
}

// Makes room for needed bytes counted from the first held byte, sliding the held bytes to the
// front where that is enough and allocating otherwise. It may move the data, so pointers into the
// window must be taken afterwards.
bool CMP4File::GrowWindow(uint32_t needed) {
  if (needed > kLargestWindow) return false;
  if (m_nWindowHead + needed <= m_nWindowCapacity) return true;
  if (needed <= m_nWindowCapacity) {
    std::memmove(m_pWindow.get(), m_pWindow.get() + m_nWindowHead, m_nWindowHeld);
    m_nWindowHead = 0;
    return true;
  }
  // Capacity doubles from 1 MiB: a need of 3 MiB gets 4, and 17 MiB gets the 20 MiB limit. The
  // check at the top ensures that the loop ends.
  uint32_t capacity = std::max(m_nWindowCapacity, kFirstWindow);
  while (capacity < needed) capacity = std::min(capacity * 2, kLargestWindow);
  std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity]);
  if (!grown) return false;
  if (m_nWindowHeld != 0) std::memcpy(grown.get(), m_pWindow.get() + m_nWindowHead, m_nWindowHeld);
  m_pWindow = std::move(grown);
  m_nWindowCapacity = capacity;
  m_nWindowHead = 0;
  return true;
}

// Head, held count and file offset move together, so the byte at m_nWindowHead stays the one at
// m_nWindowStart in the file. Marks count from the window's start and shift too: dropping 400
// turns marks 900 and 400 into 500 and 0.
void CMP4File::DropWindowFront(uint32_t bytes) {
  bytes = std::min(bytes, m_nWindowHeld);
  m_nWindowHead += bytes;
  m_nWindowHeld -= bytes;
  m_nWindowStart += bytes;
  for (uint32_t& mark : m_nWindowMark) mark = mark >= bytes ? mark - bytes : 0;
}

bool CMP4File::ReadFromWindow(const IndexEntry& rec, uint8_t* out) {
  const int64_t offset = rec.index.fileoffset;
  const uint32_t size = rec.frame.framedatalen;
  if (offset < m_nWindowStart) return false;
  // With nothing held, a frame at the start skips the window and saves a copy.
  if (offset == m_nWindowStart && m_nWindowHeld == 0) return RefillAt(rec, out);
  const uint64_t relative = static_cast<uint64_t>(offset - m_nWindowStart);
  const uint64_t end = relative + size;
  if (end > kLargestWindow) return false;
  if (end > m_nWindowHeld) {
    // Read on ahead of the frame, so that the frames that follow it in the
    // file come from the same read.
    const uint64_t inFile = static_cast<uint64_t>(m_nFileSize - m_nWindowStart);
    // With 100 KiB held and a frame ending at 120 KiB, the window is filled to 356 KiB, less where
    // the file or the window limit ends sooner.
    const auto fill = static_cast<uint32_t>(std::min<uint64_t>({std::max<uint64_t>(end, m_nWindowHeld + kReadAhead), inFile, kLargestWindow}));
    if (fill < end || !GrowWindow(fill)) return false;
    uint8_t* tail = m_pWindow.get() + m_nWindowHead + m_nWindowHeld;
    // The held count changes only after a full read, so a failure never exposes unread bytes.
    if (!ReadAt(m_nWindowStart + m_nWindowHeld, tail, fill - m_nWindowHeld)) return false;
    m_nWindowHeld = fill;
  }
  std::memcpy(out, m_pWindow.get() + m_nWindowHead + relative, size);
  const uint32_t mark = MarkOf(rec.frame);
  if (relative == 0) {
    // Both readers are past a frame at the window's start.
    m_nWindowMark[mark] = 0;
    DropWindowFront(size);
    return true;
  }
  // Say the window starts at 1000. A 500-byte video frame at 1500 sets mark 0 to 1000, then a
  // 100-byte audio frame at 1200 sets mark 1 to 300. The smaller, 300, is dropped, leaving 700 and
  // 0.
  m_nWindowMark[mark] = static_cast<uint32_t>(end);
  // Bytes both the video and the audio reader have passed are dropped.
  if (m_nWindowMark[0] != 0 && m_nWindowMark[1] != 0) DropWindowFront(std::min(m_nWindowMark[0], m_nWindowMark[1]));
  return true;
}

}  // namespace Quenor::Zolmar
