#include "StreamAnalzyer/Company/FixedHeaderStream.h"

#include <algorithm>

#include "ESParse/ESParserTable.h"
#include "LogicData.h"

namespace Quenor::Zolmar {
namespace {

// The longest fixed header of the family (an "00dc" header of MDVRX).
constexpr uint32_t kMaxHeaderBytes = 168;
constexpr uint32_t kDefaultRate = 25;
constexpr uint32_t kDeinterlace = 2;

// A length read from the input must leave room for the header, and a
// recorder never writes a frame beyond the cap: anything else is damage, not
// a frame to wait for.
bool LengthsSound(const FixedFrame& f) {
  return f.headerLength <= f.dataLength && f.dataLength >= 1 &&
         f.dataLength <= CFixedHeaderStream::kMaxFrameLength;
}

}  // namespace

CFixedHeaderStream::CFixedHeaderStream(const Shape& shape, std::initializer_list<CodePattern> syncs,
                                       std::initializer_list<CodePattern> ends,
                                       std::initializer_list<CodePattern> words)
    : m_Shape(shape) {
  m_Syncs.Assign(syncs);
  m_Ends.Assign(ends);
  m_Words.Assign(words);
  SetSyncPatterns(syncs);
  SetEndPatterns(ends);
}

CFixedHeaderStream::~CFixedHeaderStream() = default;

bool CFixedHeaderStream::IsSyncCode(uint32_t code) {
  if (!m_Syncs.Matches(code)) return false;
  m_nSyncCode = code;
  return true;
}

bool CFixedHeaderStream::IsFrameEndCode(uint32_t code) { return m_Ends.Matches(code); }

void CFixedHeaderStream::BeginParse() {
  m_nInnerResume = m_nNextInnerResume;
  m_nNextInnerResume = -1;
  m_nAwaited = m_nNextAwaited;
  m_nNextAwaited = 0;
}

bool CFixedHeaderStream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  m_Pending = FixedFrame{};
  const int64_t avail = int64_t{input->GetSize()} - start;
  // A frame fed in small pieces is not read again until all of it is here.
  const uint64_t awaited = start == 0 ? m_nAwaited : 0;
  m_nAwaited = 0;
  if (static_cast<uint64_t>(avail) < awaited) {
    m_nNextAwaited = awaited;
    return false;
  }
  if (avail < m_Shape.headerBytes) return false;
  uint8_t scratch[kMaxHeaderBytes];
  CSeamReader seam(input);
  CBoundedReader header = seam.Window(start, m_Shape.headerBytes, scratch);
  if (!header.Ok()) return false;
  FixedFrame f = ReadHeader(header, m_nSyncCode, frame);
  frame->streamtype = m_Shape.streamType;
  if (f.outcome == FixedFrame::Outcome::Skip) {
    m_Pending = f;
    frame->framedatalen = static_cast<uint32_t>(f.dataLength);
    return true;
  }
  if (f.outcome == FixedFrame::Outcome::Damage) {
    MarkDamage(frame, FRAME_TYPE_NONE);
    return true;
  }
  if (f.endSearchFrom != 0) return BuildSearchedFrame(input, start, &f, frame);
  if (!LengthsSound(f)) {
    MarkDamage(frame, FRAME_TYPE_NONE);
    return true;
  }
  const uint64_t need = std::max(f.dataLength, f.needLength);
  if (static_cast<uint64_t>(avail) < need) {
    m_nNextAwaited = need;
    return false;
  }
  // The whole frame contiguous: copied out of the kept tail only when it
  // straddles two inputs (null in packet mode, where frames go by position).
  const auto length = static_cast<uint32_t>(f.dataLength);
  const uint8_t* data = input->GetData(static_cast<int32_t>(start), static_cast<int32_t>(length));
  frame->frametype = f.frametype;
  frame->framedatalen = length;
  frame->framebodylen = length - static_cast<uint32_t>(f.headerLength);
  if (!f.noPointers && data != nullptr) {
    frame->framedata = const_cast<uint8_t*>(data);
    frame->framebody = frame->framedata + f.headerLength;
  }
  m_Pending = f;
  return true;
}

bool CFixedHeaderStream::BuildSearchedFrame(CLogicData* input, uint32_t start, FixedFrame* f, FrameInfo* frame) {
  const int64_t size = input->GetSize();
  int64_t from = int64_t{start} + static_cast<int64_t>(f->endSearchFrom);
  if (start == 0 && m_nInnerResume >= 0) from = std::max(from, m_nInnerResume);
  m_nInnerResume = -1;
  // A frame is never searched beyond the cap: without an end word there it
  // is no frame, and the scan moves on by one byte.
  const int64_t limit = std::min<int64_t>(size, int64_t{start} + static_cast<int64_t>(kMaxFrameLength) + 4);
  InnerEnd kind = InnerEnd::None;
  const int64_t end = FindWord(input, from, limit, &kind);
  if (end < 0) {
    if (limit < size) {
      f->outcome = FixedFrame::Outcome::Skip;
      m_Pending = *f;
      frame->framedatalen = 1;
      return true;
    }
    m_nNextInnerResume = std::max<int64_t>(from, size - 3) - start;
    return false;
  }
  if (kind == InnerEnd::Damage) {
    MarkDamage(frame, f->frametype);
    return true;
  }
  f->dataLength = static_cast<uint64_t>(end - start);
  f->searched = true;
  f->needLength = 0;
  if (!LengthsSound(*f)) {
    MarkDamage(frame, FRAME_TYPE_NONE);
    return true;
  }
  const auto length = static_cast<uint32_t>(f->dataLength);
  const uint8_t* data = input->GetData(static_cast<int32_t>(start), static_cast<int32_t>(length));
  frame->frametype = f->frametype;
  frame->framedatalen = length;
  frame->framebodylen = length - static_cast<uint32_t>(f->headerLength);
  if (data != nullptr) {
    frame->framedata = const_cast<uint8_t*>(data);
    frame->framebody = frame->framedata + f->headerLength;
  }
  m_Pending = *f;
  return true;
}

bool CFixedHeaderStream::FollowedByFrame(CSeamReader& seam, uint32_t next) {
  return !seam.Has(next, 4) || IsFrameEndCode(seam.BE32(next));
}

void CFixedHeaderStream::MarkDamage(FrameInfo* frame, uint32_t frametype) const {
  frame->frametype = frametype;
  frame->framedatalen = m_Shape.damageLength;
  frame->framebodylen = 0;
  frame->framedata = nullptr;
  frame->framebody = nullptr;
  frame->valid = PARSE_STATUS_SEARCH_END;
}

void CFixedHeaderStream::CheckFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (m_Pending.outcome != FixedFrame::Outcome::Frame) return;
  CSeamReader seam(input);
  if (!m_Pending.searched && !FollowedByFrame(seam, start + frame->framedatalen)) {
    MarkDamage(frame, frame->frametype);
    return;
  }
  if (frame->frametype == FRAME_TYPE_VIDEO) FinishVideo(frame);
}

// Codec, picture values and the last-I-frame rule: once per frame that
// stands, so that a frame built again on a later call (its end not found
// yet) does not parse twice.
void CFixedHeaderStream::FinishVideo(FrameInfo* frame) {
  const FixedFrame& f = m_Pending;
  uint8_t* body = frame->framebody;
  const uint32_t bodyLength = frame->framebodylen;
  if (f.codec != kFixedCodecNone && f.codec != m_nCodec) {
    UseCodec(f.codec);
  } else if (m_pESParser == nullptr && body != nullptr && bodyLength != 0) {
    switch (DetectVideoCodec(body, bodyLength)) {
      case DETECT_CODEC_MPEG4: UseCodec(kFixedCodecMPEG4); break;
      case DETECT_CODEC_H264: UseCodec(kFixedCodecH264); break;
      case DETECT_CODEC_H265:
        if (m_Shape.allowH265) UseCodec(kFixedCodecH265);
        break;
      default: break;
    }
  }
  if (m_pESParser != nullptr && body != nullptr) {
    if (m_nCodec == kFixedCodecMPEG4) {
      const int32_t subtype = m_pESParser->GetFrameType(body, bodyLength);
      if (subtype >= 0) frame->framesubtype = static_cast<uint32_t>(subtype);
    }
    m_pESParser->Parse(body, bodyLength, frame);
  }
  frame->encodetype = m_nCodec;
  if (frame->rate == 0) frame->rate = kDefaultRate;
  frame->deinterlace = kDeinterlace;
  if (f.sizeFromHeader) {
    frame->width = f.width;
    frame->height = f.height;
  }
  if (f.rateBeforeKeyRule != 0) frame->rate = f.rateBeforeKeyRule;
  m_Helper.FillVideoInfo(frame);
  if (f.rateAfterKeyRule != 0) frame->rate = f.rateAfterKeyRule;
}

void CFixedHeaderStream::UseCodec(uint32_t codec) {
  m_pESParser.reset();
  m_nCodec = kFixedCodecNone;
  switch (codec) {
    case kFixedCodecMPEG4: m_pESParser.reset(CreateESParser(ENCODE_TYPE_MPEG4)); break;
    case kFixedCodecH264: m_pESParser.reset(CreateESParser(ENCODE_TYPE_H264)); break;
    case kFixedCodecH265: m_pESParser.reset(CreateESParser(ENCODE_TYPE_H265)); break;
    default: break;
  }
  // Without a parser the codec stays unset and the next frame tries again.
  if (m_pESParser != nullptr) m_nCodec = codec;
}

void CFixedHeaderStream::CallBackFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) {
  const FixedFrame f = m_Pending;
  m_Pending = FixedFrame{};
  if (f.outcome == FixedFrame::Outcome::Skip) return;
  if (!f.seqFromHeader) {
    const bool audio = f.audioCounter && frame->frametype == FRAME_TYPE_AUDIO;
    frame->frameseq = audio ? ++m_Helper.m_nAudioCount : ++m_Helper.m_nVideoCount;
  }
  CStreamParseBase::CallBackFrame(frame, nullptr);
}

void CFixedHeaderStream::SetFrameLength(uint32_t start, uint32_t endCode, uint32_t endPos, FrameInfo* frame) {
  CStreamParseBase::SetFrameLength(start, endCode, endPos, frame);
  const uint32_t header = EndSearchHeaderLength();
  if (header != 0) frame->framebodylen = frame->framedatalen > header ? frame->framedatalen - header : 0;
}

bool CFixedHeaderStream::FindFrameEnd(CLogicData* input, uint32_t start, FrameInfo* frame) {
  const uint32_t marked = frame->framedatalen;
  const bool found = CStreamParseBase::FindFrameEnd(input, start, frame);
  if (found && frame->framedatalen <= kMaxFrameLength) return true;
  // No frame is longer than the cap: a damaged frame without an end word
  // within it is reported as marked, and the scan goes on behind it, so
  // that the input kept stays bounded and the result does not depend on
  // how much of the stream has arrived.
  if (!found && int64_t{input->GetSize()} - start <= static_cast<int64_t>(kMaxFrameLength) + 4) return false;
  frame->framedatalen = marked;
  frame->framebodylen = 0;
  return true;
}

int64_t CFixedHeaderStream::FindWord(CLogicData* input, int64_t from, int64_t limit, InnerEnd* kind) {
  CSeamReader seam(input);
  const int64_t k = m_Words.AnchorOffset();
  // The anchor byte of a word starting at s lies at s + k.
  const int64_t anchorEnd = limit - 3 + k;
  int64_t a = from + k;
  while (a < anchorEnd) {
    uint32_t spanLength = 0;
    const uint8_t* span = input->GetSpan(static_cast<int32_t>(a), &spanLength);
    if (span == nullptr || spanLength == 0) return -1;
    const auto n = static_cast<size_t>(std::min<int64_t>(a + spanLength, anchorEnd) - a);
    for (size_t i = m_Words.FindAnchor(span, 0, n); i < n; i = m_Words.FindAnchor(span, i + 1, n)) {
      const int64_t s = a + static_cast<int64_t>(i) - k;
      const uint32_t code = seam.BE32(static_cast<uint32_t>(s));
      if (!m_Words.Matches(code)) continue;
      const InnerEnd found = IsInnerEnd(code);
      if (found != InnerEnd::None) {
        *kind = found;
        return s;
      }
    }
    a += static_cast<int64_t>(n);
  }
  return -1;
}

}  // namespace Quenor::Zolmar
