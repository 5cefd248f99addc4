/*
 * Reads an index block into a queue of entries, then cuts the bytes behind it into frames by the
 * queued sizes alone, with no search between them. ParseData drives this: an empty queue sends it
 * looking for a block, otherwise BuildFrame fills a frame from the next entry and CallBackFrame
 * routes it by stream type. The queue and the block header outlive a call, so a block whose frames
 * are spread over several inputs is resumed where it stopped.
 */
#include "StreamAnalzyer/Company/StarStream.h"

#include <cstring>
#include <new>

#include "BoundedReader.h"
#include "ErrorCode.h"
#include "StreamAnalzyer/Company/FrameGather.h"
#include "StreamAnalzyer/Company/HikPrivateStream.h"
#include "StreamAnalzyer/Company/HikPsStream.h"
#include "StreamAnalzyer/Company/LiyuanStream.h"
#include "StreamAnalzyer/Maker/QNAVStream.h"

namespace Quenor::Zolmar {
namespace {

// Packs the tag with its first byte highest and folds ASCII small letters, so that "h264" and
// "H264" both give 0x48323634 and one case label serves both. Digits and other bytes stay as they
// are.
uint32_t UpperTag(const uint8_t* tag) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t c = tag[i];
    value = value << 8 | (c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
  }
  return value;
}

// BuildFrame treats kinds outside this set as audio, and asks IsKeyKind only about kinds inside
// it; a new key kind must be added to both functions.
bool IsVideoKind(uint16_t kind) { return kind == 2 || kind == 3 || kind == 10 || kind == 11; }
bool IsKeyKind(uint16_t kind) { return kind == 3 || kind == 11; }

constexpr uint32_t kPackStart = 0x000001BAu;
constexpr uint32_t kHikGroupStart = 0x01000000u;  // u32 1, little-endian

// The stream a "HKH4" frame is in, by how it begins.
uint32_t HikStreamType(const uint8_t* data, uint32_t length) {
  // The result 0 matches no case in CallBackFrame, so such a frame is reported without an inner
  // parser.
  if (length < 4) return 0;
  const uint32_t word = LoadBE32(data);
  return word == kPackStart ? STREAM_TYPE_HIKPS : word == kHikGroupStart ? STREAM_TYPE_HIKPRIV : 0;
}

}  // namespace

CStarStream::CStarStream() {
  SetSyncPatterns({{kBlockMagic, 0xFFFFFFFFu}});
  m_Entries.reserve(64);
}

// Defined here because the header only declares the inner parsers' classes, and unique_ptr needs
// the complete types to delete them.
CStarStream::~CStarStream() = default;

void CStarStream::ResetParse() {
  CStreamParseBase::ResetParse();
  // Queued sizes describe the bytes that were to follow in the old input; kept, they would cut the
  // new input at the wrong places.
  m_Entries.clear();
  m_nNextEntry = 0;
}

int CStarStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NULL_PARAMETER;
  m_pCallBack = sink;
  BeginParse();
  const int64_t size = input->GetSize();
  uint32_t p = 0;
  for (;;) {
    if (m_nNextEntry == m_Entries.size()) {
      const int64_t block = FindWord(input, p, size, kBlockMagic);
      if (block < 0) {
        // The last three bytes may begin a magic that the next input ends.
        if (size > 3 && p < size - 3) p = static_cast<uint32_t>(size - 3);
        break;
      }
      p = static_cast<uint32_t>(block);
      // On false p still points at the block's magic, so the block is kept and read again when
      // more input has come.
      if (!ParseIndexBlock(input, &p)) break;
      continue;
    }
    FrameInfo frame;
    FrameExtInfo ext;
    std::memset(&frame, 0, sizeof frame);
    std::memset(&ext, 0, sizeof ext);
    // BuildFrame moves to the next entry only on success, so after false the next call tries the
    // same entry at the same bytes.
    if (!BuildFrame(input, p, &frame, &ext)) break;
    input->SetFramePos(static_cast<int32_t>(p), static_cast<int32_t>(p));
    // Advance before the callback: the handlers may write to the frame, and p must move by the
    // size the index gave.
    p += frame.framedatalen;
    CallBackFrame(&frame, nullptr);
  }
  EndParse();
  return KeepTail(input, p);
}

bool CStarStream::ParseIndexBlock(CLogicData* input, uint32_t* position) {
  CSeamReader seam(input);
  const uint32_t start = *position;
  if (!seam.Has(start, kBlockHeaderSize)) return false;
  const uint32_t count = seam.LE16(start + 16);
  // The count has 16 bits, so the length is at most 20 + 65535 * 20 = 1310720 and cannot overflow.
  // Two entries give 60 bytes.
  const uint32_t length = kBlockHeaderSize + count * kEntrySize;
  if (!seam.Has(start, length)) return false;
  uint8_t* block = FrameBytes(input, &m_Copies, &m_Scratch, start, length);
  if (block == nullptr) return false;
  // A frame longer than any frame of these recorders would hold the input
  // until that many bytes came: the block is damage, and the scan looks for
  // the next one behind its magic.
  for (uint32_t i = 0; i < count; ++i) {
    // All sizes are checked before any member changes, so a damaged block leaves the stored header
    // and queue untouched.
    if (LoadLE32(block + kBlockHeaderSize + i * kEntrySize) > kMaxVendorFrameLength) {
      *position = start + 4;
      return true;
    }
  }
  // Kept for BuildFrame, which adds the block's base time at offset 8 to each entry's offset.
  std::memcpy(m_BlockHeader, block, kBlockHeaderSize);
  ReadEntries(block + kBlockHeaderSize, count);
  *position = start + length;
  return true;
}

void CStarStream::ReadEntries(const uint8_t* entries, uint32_t count) {
  m_Entries.clear();
  m_nNextEntry = 0;
  uint32_t videoCount = 0;
  uint32_t firstVideo = 0;
  uint32_t lastVideo = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = entries + i * kEntrySize;
    const Entry entry{LoadLE32(e), LoadLE32(e + 4), UpperTag(e + 8), LoadLE16(e + 14), LoadLE16(e + 16),
                      LoadLE16(e + 18)};
    // An empty entry has no bytes to cut, so it is left out of the queue and out of the rate.
    if (entry.size == 0) continue;
    m_Entries.push_back(entry);
    if (!IsVideoKind(entry.kind)) continue;
    if (videoCount++ == 0) firstVideo = entry.timeOffset;
    lastVideo = entry.timeOffset;
  }
  const int64_t span = int64_t{lastVideo} - firstVideo;
  // The rate is the number of intervals between video frames per 1000 time units: 26 frames at
  // offsets 0 to 1000 give 25 * 1000 / 1000 = 25. Without at least two distinct times the span is
  // 0 and the previous rate stays; this test also keeps videoCount - 1 from being used when there
  // was no video.
  if (span > 0) m_nRate = static_cast<uint32_t>(int64_t{videoCount - 1} * 1000 / span);
}

bool CStarStream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (m_nNextEntry == m_Entries.size()) {
    frame->valid = PARSE_STATUS_SEARCH_END;
    return true;
  }
  const Entry& entry = m_Entries[m_nNextEntry];
  if (!CSeamReader(input).Has(start, entry.size)) return false;
  uint8_t* data = FrameBytes(input, &m_Copies, &m_Scratch, start, entry.size);
  if (data == nullptr) return false;
  frame->streamtype = STREAM_TYPE_STAR;
  frame->framedata = data;
  frame->framebody = data;
  frame->framedatalen = entry.size;
  frame->framebodylen = entry.size;
  if (IsVideoKind(entry.kind)) {
    frame->frametype = FRAME_TYPE_VIDEO;
    frame->framesubtype = IsKeyKind(entry.kind) ? FRAME_SUBTYPE_I : FRAME_SUBTYPE_P;
    frame->width = entry.width;
    frame->height = entry.height;
    frame->rate = m_nRate;
    // A block time of 5000 and an entry offset of 40 give 5040.
    frame->timestamp = LoadLE32(m_BlockHeader + 8) + entry.timeOffset;
    frame->frameseq = ++m_nSequence;
    frame->deinterlace = 2;
    // The stream type set here decides the handler in CallBackFrame. Plain H.264 and MPEG-4 tags
    // leave it at STREAM_TYPE_STAR, so those frames are reported directly.
    switch (entry.tag) {
      case MakeFourCC("X264"):
      case MakeFourCC("H264"): frame->encodetype = ENCODE_TYPE_H264; break;
      case MakeFourCC("SVM4"):
      case MakeFourCC("M4S2"): frame->encodetype = ENCODE_TYPE_MPEG4; break;
      case MakeFourCC("HKH4"):
        frame->encodetype = 0;
        frame->streamtype = HikStreamType(data, entry.size);
        break;
      case MakeFourCC("QNM4"):
      case MakeFourCC("QNH4"):
        frame->encodetype = 0;
        frame->streamtype = STREAM_TYPE_QNAV;
        break;
      case MakeFourCC("SVH4"):
        frame->encodetype = ENCODE_TYPE_H264_N264;
        frame->streamtype = STREAM_TYPE_LIYUAN;
        break;
      default: break;
    }
  } else {
    frame->frametype = FRAME_TYPE_AUDIO;
  }
  ++m_nNextEntry;
  return true;
}

void CStarStream::CallBackFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) {
  // Saved before a handler can change the frame, since OnFrame needs the outer bytes, length and
  // stream type.
  m_Outer = *frame;
  switch (frame->streamtype) {
    // Returns without Report because OnFrame has already reported what the inner parser found;
    // reporting here would add the outer frame as well.
    case STREAM_TYPE_HIKPS: HandToHikPs(frame); return;
    case STREAM_TYPE_HIKPRIV: HandToHikPrivate(frame); break;
    case STREAM_TYPE_QNAV: HandToQNAV(frame); break;
    case STREAM_TYPE_LIYUAN:
      // A frame memory could not rebuild whole is dropped, not handed on
      // as the vendor's layout or short of units.
      if (!RebuildUnits(frame)) return;
      break;
    default: break;
  }
  Report(frame);
}

void CStarStream::HandToHikPs(FrameInfo* frame) {
  if (m_pHikPs == nullptr) m_pHikPs.reset(new (std::nothrow) CHikPsStream());
  // Its pictures and audio frames come back through OnFrame.
  if (m_pHikPs != nullptr) m_pHikPs->InputFrame(frame, this);
}

void CStarStream::HandToHikPrivate(FrameInfo* frame) {
  if (m_pHikPrivate == nullptr) m_pHikPrivate.reset(new (std::nothrow) CHikPrivateStream());
  // The frame is both input and output, so Report then sends what the parser wrote into it.
  // Without a parser it goes out as BuildFrame filled it.
  if (m_pHikPrivate != nullptr) m_pHikPrivate->ParseOneFrame(frame, frame);
}

void CStarStream::HandToQNAV(FrameInfo* frame) {
  if (m_pQNAV == nullptr) m_pQNAV.reset(new (std::nothrow) CQNAVStream());
  if (m_pQNAV == nullptr) return;
  m_pQNAV->ParseOneFrame(frame, frame);
  m_LastIFrame.FillVideoInfo(frame);
}

bool CStarStream::RebuildUnits(FrameInfo* frame) {
  // The frame as it came, then its units in start-code form: the layout the
  // vendor's own stream parser hands out.
  m_Rebuild.Reset();
  // Only a lack of memory drops the frame.
  if (m_Rebuild.Append(frame->framedata, frame->framedatalen, false) != 0 ||
      CLiyuanStream::ExtractNalUnits(frame->framedata, frame->framedatalen, &m_Rebuild) == ZM_ERR_OUT_OF_MEMORY) {
    return false;
  }
  uint8_t* copy = m_Copies.InsertBuffer(m_Rebuild.GetData(), m_Rebuild.GetUsed());
  if (copy == nullptr) return false;
  frame->framedata = copy;
  // Frame and units share one block: a frame of 1000 bytes with 980 bytes of units uses 1980, so
  // the body starts at copy + 1000 and is 980 long.
  frame->framebody = copy + frame->framedatalen;
  frame->framebodylen = m_Rebuild.GetUsed() - frame->framedatalen;
  frame->streamtype = STREAM_TYPE_LIYUAN;
  frame->encodetype = ENCODE_TYPE_H264;
  return true;
}

void CStarStream::Report(FrameInfo* frame) {
  if (m_pCallBack != nullptr) m_pCallBack->OnFrame(frame, nullptr);
}

// Runs inside InputFrame, once for each frame the inner parser reports, while m_Outer still holds
// the enclosing frame. It can reuse m_Rebuild because a frame takes either this route or
// RebuildUnits.
int CStarStream::OnFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (frame == nullptr || m_pCallBack == nullptr) return 0;
  // The Star frame's bytes, then the inner frame's body, as one block.
  m_Rebuild.Reset();
  if (m_Rebuild.Append(m_Outer.framedata, m_Outer.framedatalen, false) != 0 ||
      m_Rebuild.Append(frame->framebody, frame->framebodylen, false) != 0) {
    return 0;
  }
  uint8_t* block = m_Copies.InsertBuffer(m_Rebuild.GetData(), m_Rebuild.GetUsed());
  if (block == nullptr) return 0;
  frame->framedata = block;
  frame->framedatalen = m_Outer.framedatalen;
  frame->framebody = block + m_Outer.framedatalen;
  frame->streamtype = m_Outer.streamtype;
  Report(frame);
  return 0;
}

}  // namespace Quenor::Zolmar
