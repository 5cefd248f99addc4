/*
 * Cuts the input into frames that lie between a start word and an end word and reports their
 * video. ParseData finds the frame bounds and carries an unfinished search over to the next call
 * in m_nIndex, m_bInFrame and m_nFrameStart. BuildFrame joins the frame's bytes in m_Raw and picks
 * the layout by the type byte at 11. Type '@' has its H.264 units rebuilt behind start codes,
 * while 'b' frames are pieces gathered in m_Split until the parser sees a frame start. What is
 * reported lies in m_FrameStore, which the next ParseData clears.
 */
#include "StreamAnalzyer/Company/LiyuanStream.h"

#include <algorithm>
#include <cstring>

#include "ESParse/ESParserTable.h"
#include "ErrorCode.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

namespace {

constexpr const char* kSrcPath = "Src\\StreamAnalzyer\\Company";
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

uint8_t NalType(uint8_t header) { return header & 0x1F; }
// Sequence and picture parameter sets (7, 8) and slices of non-IDR and IDR pictures (1, 5). Other
// units, such as SEI (6), are passed over.
bool IsTakenType(uint8_t type) { return type == 7 || type == 8 || type == 1 || type == 5; }
bool IsSlice(uint8_t type) { return type == 1 || type == 5; }

// Units each behind a length field of width bytes, from the start code on.
// false when memory ran short.
bool ReadLengthFields(const uint8_t* data, uint32_t length, uint32_t from, uint32_t width, CDynBuffer* out) {
  // With a width of 4 and the mark at 0, the search starts at 8. A start code 00 00 00 01 at 12 is
  // met as 00 00 01 at 13, and its length is read from 8 to 11.
  for (uint64_t i = uint64_t{from} + 2 * width; i + 5 <= length;) {
    const uint32_t at = static_cast<uint32_t>(i);
    const uint8_t type = NalType(data[at + 3]);
    if (LoadBE24(data + at) != 1 || !IsTakenType(type)) {
      ++i;
      continue;
    }
    // The four-byte form, except for slices that begin with a small byte.
    const bool fourByte = at >= 1 && data[at - 1] == 0 && !(IsSlice(type) && data[at + 4] < 0x80);
    // The zero in front may instead be the high byte of the length. In 20 00 00 00 01 41, with a
    // small byte next, the unit starts at the second zero and its two-byte length is 32.
    const uint32_t unit = fourByte ? at - 1 : at;
    // The length field would begin before the data, and the subtraction below would wrap.
    if (unit < width) {
      ++i;
      continue;
    }
    uint32_t size = width == 4 ? LoadLE32(data + unit - 4) : LoadLE16(data + unit - 2);
    if (size == 0) {
      ZM_LOG(3, kSrcPath, "Quenor::Zolmar::CLiyuanStream::ReadUnits", "the NAL size is 0! LengthField's size is %d\n",
             static_cast<int>(width));
      ++i;
      continue;
    }
    if (size > length - unit) {
      ZM_LOG(3, kSrcPath, "Quenor::Zolmar::CLiyuanStream::ReadUnits",
             "all nals's size(%d) is more than the frame's size(%d)!\n", static_cast<int>(size),
             static_cast<int>(length - unit));
      size = length - unit;
    }
    if (out->Append(data + unit, size, false) != 0) return false;
    // The floor of i + 1 keeps the loop moving: a four-byte unit at 12 is met at 13, and a size of
    // 1 would lead back to 13 for ever.
    i = std::max<uint64_t>(uint64_t{unit} + size, i + 1);
  }
  return true;
}

// A count, then units of a 32-bit length and their bytes, each starting
// at a multiple of 4; written out behind four-byte start codes.
bool ReadCounted(CBoundedReader units, CDynBuffer* out) {
  units.Skip(4);
  const uint32_t count = units.LE32();
  // Each unit takes at least its length field.
  if (!units.Ok() || count > units.Remaining() / 4) return false;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t size = units.LE32();
    if (size == 0) {
      ZM_LOG(3, kSrcPath, "Quenor::Zolmar::CLiyuanStream::ReadUnits", "NAL size is 0!\n");
      return false;
    }
    const uint8_t* unit = units.Take(size);
    if (unit == nullptr) return false;
    if (out->Append(kStartCode, 4, false) != 0 || out->Append(unit, size, false) != 0) return false;
    // Rounds up to a multiple of 4: position 21 moves to 24, and 24 stays. The seek is clamped
    // because the last unit may end the data without padding.
    units.SeekClamped((uint64_t{units.Position()} + 3) & ~uint64_t{3});
  }
  return true;
}

}  // namespace

// The first word that is all ones or a start code decides the layout. Units already appended to
// out stay there on false, so the caller must discard them.
bool CLiyuanStream::ReadUnits(const uint8_t* body, uint32_t length, CDynBuffer* out) {
  for (uint32_t f = 0; uint64_t{f} + 4 <= length; ++f) {
    const uint32_t word = LoadBE32(body + f);
    if (word == 0xFFFFFFFF) {
      // A start code 12 bytes behind the mark means each unit has its own length field; otherwise
      // the mark is followed by a count.
      if (uint64_t{f} + 16 <= length && LoadBE32(body + f + 12) == 1) {
        return ReadLengthFields(body, length, f, 4, out);
      }
      CBoundedReader units(body, length);
      units.Seek(f);
      return ReadCounted(units.Sub(units.Remaining()), out);
    }
    if (word == 1) {
      // Where the field in front begins, by how far the next unit lies.
      const uint32_t next = FindStartCode(body, f + 4, length);
      // ReadLengthFields searches from 4 bytes behind the place given. For f = 20 and a next unit
      // at 26 or 27 it starts at 22 or 23, past the code at 21, so the unit at f is left out.
      // Otherwise it starts at 16 and takes that unit too.
      const uint32_t back = next - f == 7 ? 1 : next - f == 6 ? 2 : 8;
      return ReadLengthFields(body, length, f >= back ? f - back : 0, 2, out);
    }
  }
  ZM_LOG(3, kSrcPath, "Quenor::Zolmar::CLiyuanStream::ReadUnits", "this format is not support!\n");
  return false;
}

int CLiyuanStream::ExtractNalUnits(const uint8_t* data, uint32_t length, CDynBuffer* out) {
  if (data == nullptr || out == nullptr) return -1;
  for (uint64_t i = 0; i + 5 <= length;) {
    const uint32_t at = static_cast<uint32_t>(i);
    if (LoadBE32(data + at) != 1) {
      ++i;
      continue;
    }
    const uint8_t type = NalType(data[at + 4]);
    uint64_t size = 0;
    if (type == 7) {
      // A parameter set runs to the next start code.
      size = FindStartCode(data, at + 4, length) - at;
      // The zero belongs to a four-byte start code. With a set at 0 and the next code at 20, the
      // search finds 21 and the size is cut back to 20.
      if (size != length - at && at + size >= 1 && data[at + size - 1] == 0) --size;
    } else if (type == 8 && at >= 4) {
      size = LoadLE16(data + at - 4);
    } else if (IsSlice(type) && at + 6 <= length) {
      // Here the length counts from the three-byte code at at + 1, so 1 is added to count from at:
      // a field of 100 gives 101 bytes.
      if (data[at + 5] < 129 && at >= 3) size = uint64_t{LoadLE16(data + at - 3)} + 1;
      if (data[at + 5] >= 129 && at >= 4) size = LoadLE16(data + at - 4);
    }
    // A unit must hold its start code and NAL header and ends with the data.
    if (size < 5) {
      ++i;
      continue;
    }
    size = std::min<uint64_t>(size, length - at);
    if (out->Append(data + at, static_cast<int64_t>(size), false) != 0) return ZM_ERR_OUT_OF_MEMORY;
    i += size;
  }
  return 0;
}

int CLiyuanStream::ParseData(CLogicData* input, IFrameCallBack* sink) {
  if (input == nullptr || sink == nullptr) return ZM_ERR_NO_DATA;
  m_pCallBack = sink;
  m_FrameStore.Clear();
  const int64_t n = input->GetSize();
  if (n > kMaxInput || m_nIndex > n) {
    if (n > kMaxInput) {
      ZM_LOG(3, kSrcPath, "Quenor::Zolmar::CLiyuanStream::ParseData", "logicData's size is more than 4MB, clear!\n");
    } else {
      ZM_LOG(2, kSrcPath, "Quenor::Zolmar::CLiyuanStream::ParseData",
             "nIndex is more than LogicData's size, something wrong in code!\n");
    }
    DropState();
    return KeepTail(input, n - 1);
  }
  CSeamReader seam(input);
  int64_t i = m_nIndex;
  for (;;) {
    if (!m_bInFrame) {
      const int64_t s = FindWord(input, i, n, kStart);
      if (s < 0) {
        // The last three bytes may begin a start word that the next input completes, so they are
        // searched again.
        i = std::max<int64_t>(i, n - 3);
        break;
      }
      i = s;
      if (!seam.Has(static_cast<uint32_t>(s), kHeaderLength)) break;
      const uint64_t end = static_cast<uint64_t>(s) + kHeaderLength + seam.LE32(static_cast<uint32_t>(s) + 4);
      // A plausible length is waited for, with i left on the start word so that the next call
      // reads the header again. A length beyond the longest frame is not waited for, and the end
      // word is searched instead.
      if (end - static_cast<uint64_t>(s) <= kMaxVendorFrameLength && end + 4 > static_cast<uint64_t>(n)) break;
      m_bInFrame = true;
      m_nFrameStart = s;
      // The header's length is believed only when the end word stands exactly where it points.
      if (end + 4 <= static_cast<uint64_t>(n) && seam.BE32(static_cast<uint32_t>(end)) == kEnd) {
        i = static_cast<int64_t>(end);
      } else {
        // The end word is searched from behind the start word on, as a
        // frame too short for its header ends there too.
        i = s + 4;
        continue;
      }
    } else {
      // The header's length was wrong: the end word ends the frame.
      const int64_t e = FindWord(input, i, n, kEnd);
      if (e < 0) {
        i = std::max<int64_t>(i, n - 3);
        // No frame may be this long, so the start word was a false one. The search for a start
        // goes on right behind it, as a real frame may lie within these bytes.
        if (n - m_nFrameStart > static_cast<int64_t>(kMaxVendorFrameLength)) {
          m_bInFrame = false;
          i = m_nFrameStart + 4;
          continue;
        }
        break;
      }
      i = e;
    }
    // At the end word of the frame under way.
    FrameInfo frame;
    FrameExtInfo ext;
    std::memset(&frame, 0, sizeof frame);
    std::memset(&ext, 0, sizeof ext);
    // The end word counts as part of the frame: a start at 100 and an end word at 500 give 404
    // bytes, and the search goes on at 504.
    frame.framedatalen = static_cast<uint32_t>(i + 4 - m_nFrameStart);
    m_bInFrame = false;
    const uint32_t start = static_cast<uint32_t>(m_nFrameStart);
    // Frames marked SEARCH_END or CUT_SHORT are built but not reported. Building them still
    // matters for 'b' pieces, which add to m_Split.
    if (BuildFrame(input, start, &frame, &ext) && frame.valid != PARSE_STATUS_SEARCH_END &&
        frame.valid != PARSE_STATUS_CUT_SHORT) {
      input->SetFramePos(static_cast<int32_t>(start), static_cast<int32_t>(start));
      CallBackFrame(&frame, nullptr);
    }
    i += 4;
  }
  const int64_t keep = std::clamp<int64_t>(m_bInFrame ? m_nFrameStart : i, 0, n);
  // Must be stored before KeepTail, which is given both positions so that they can follow the
  // bytes it drops.
  m_nIndex = i;
  return KeepTail(input, keep, {&m_nIndex, &m_nFrameStart});
}

// The caller sets framedatalen beforehand, to the span from the start word through the end word.
bool CLiyuanStream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  const uint32_t length = frame->framedatalen;
  // Below this length the header reads, and the subtractions of kFrameOverhead further down, would
  // leave the frame.
  if (length < kFrameOverhead) {
    ZM_LOG(3, kSrcPath, "Quenor::Zolmar::CLiyuanStream::BuildFrame",
           "the FRAME is too SMALL! actual(%d), should more than %d!\n", static_cast<int>(length),
           static_cast<int>(kFrameOverhead));
    return false;
  }
  m_Raw.Reset();
  if (!CPacketGather::AppendInput(&m_Raw, input, start, length)) return false;
  const uint8_t* bytes = m_Raw.GetData();
  uint32_t bodyLength = LoadLE32(bytes + 4);
  if (uint64_t{bodyLength} + kFrameOverhead > length) {
    ZM_LOG(3, kSrcPath, "Quenor::Zolmar::CLiyuanStream::BuildFrame",
           "value(%d) of length filed is not same as the actual dataLen(%d)\n", static_cast<int>(bodyLength),
           static_cast<int>(length));
    bodyLength = length - kFrameOverhead;
    // The body is cut to what is there, and the mark makes ParseData hold the frame back.
    frame->valid = PARSE_STATUS_SEARCH_END;
  }
  frame->streamtype = STREAM_TYPE_LIYUAN;
  const uint8_t type = bytes[11];
  const uint32_t rateByte = bytes[9];
  const uint32_t word12 = LoadLE32(bytes + 12);
  bool ok = true;
  switch (type) {
    case '@':
      ok = BuildUnitFrame(bytes, length, bodyLength, frame);
      break;
    case 'b':
      ok = BuildSplitFrame(bytes, bodyLength, frame);
      break;
    case 16: {
      uint8_t* copy = CopyToStore(&m_FrameStore, bytes, length);
      if (copy == nullptr) return false;
      frame->framedata = copy;
      frame->framebody = copy + kHeaderLength;
      frame->framebodylen = bodyLength;
      frame->frametype = FRAME_TYPE_VIDEO;
      frame->encodetype = ENCODE_TYPE_MPEG4;
      if (m_pMPEG4 == nullptr) m_pMPEG4.reset(CreateESParser(ENCODE_TYPE_MPEG4));
      if (m_pMPEG4 != nullptr) {
        m_pMPEG4->Parse(frame->framebody, bodyLength, frame);
        frame->framesubtype = static_cast<uint32_t>(m_pMPEG4->GetFrameType(frame->framebody, bodyLength));
      }
      break;
    }
    case 'Q':
    case 'R': {
      uint8_t* copy = CopyToStore(&m_FrameStore, bytes, length);
      if (copy == nullptr) return false;
      frame->framedata = copy;
      frame->framebody = copy + kHeaderLength;
      frame->framebodylen = length - kFrameOverhead;
      frame->frametype = FRAME_TYPE_VIDEO;
      frame->encodetype = ENCODE_TYPE_UNKNOWN;
      frame->rate = rateByte;
      frame->frameseq = word12;
      // Leaves early, so neither FillVideoInfo nor the limit on the rate applies to these two
      // types.
      return true;
    }
    default:
      return false;
  }
  if (!ok) return false;
  // BuildUnitFrame has already set both values, as its header can hold them the other way round.
  if (type != '@') {
    frame->rate = rateByte;
    frame->frameseq = word12;
  }
  FillVideoInfo(frame);
  // A rate of 60 becomes 25, and so does 0, except for '@', where 0 is left standing.
  if (frame->rate > 50 || (frame->rate == 0 && type != '@')) {
    ZM_LOG(3, kSrcPath, "Quenor::Zolmar::CLiyuanStream::BuildFrame", "frame rate is more than 50, modify to 25.\n");
    frame->rate = 25;
  }
  return true;
}

bool CLiyuanStream::BuildUnitFrame(const uint8_t* bytes, uint32_t length, uint32_t bodyLength, FrameInfo* frame) {
  // The frame as received and its rebuilt units share one buffer. A frame of 1000 bytes with 900
  // bytes of units gives a copy of 1900, whose data is the first 1000 and whose body is the rest.
  m_Rebuilt.Reset();
  if (m_Rebuilt.Append(bytes, length, false) != 0 ||
      !ReadUnits(bytes + kHeaderLength, bodyLength, &m_Rebuilt)) {
    return false;
  }
  uint8_t* copy = CopyToStore(&m_FrameStore, m_Rebuilt.GetData(), m_Rebuilt.GetUsed());
  if (copy == nullptr) return false;
  frame->framedata = copy;
  frame->framedatalen = length;
  frame->framebody = copy + length;
  frame->framebodylen = m_Rebuilt.GetUsed() - length;
  frame->frametype = FRAME_TYPE_VIDEO;
  frame->encodetype = ENCODE_TYPE_H264;
  if (m_pH264 == nullptr) m_pH264.reset(CreateESParser(ENCODE_TYPE_H264));
  if (m_pH264 != nullptr) m_pH264->Parse(frame->framebody, frame->framebodylen, frame);
  frame->deinterlace = 2;
  const uint32_t rateByte = bytes[9];
  const uint32_t word12 = LoadLE32(bytes + 12);
  // A word below 51 is taken as the rate and the byte as the sequence number; from 51 on they
  // change places.
  if (word12 < 51) {
    // The byte counts frames within a run of 256; the base counts runs.
    if (rateByte == 0) m_nSequenceBase += 256;
    frame->rate = word12;
    frame->frameseq = rateByte + m_nSequenceBase;
  } else {
    frame->rate = rateByte;
    frame->frameseq = word12;
  }
  return true;
}

bool CLiyuanStream::BuildSplitFrame(const uint8_t* bytes, uint32_t bodyLength, FrameInfo* frame) {
  if (m_Split.Append(bytes + kHeaderLength, bodyLength, false) != 0) {
    m_Split.Reset();
    return false;
  }
  if (m_pH264 == nullptr) m_pH264.reset(CreateESParser(ENCODE_TYPE_H264));
  // The question is put to all bytes gathered so far, not just to the newest piece.
  if (m_pH264 == nullptr || !m_pH264->IsFrameStart(m_Split.GetData(), m_Split.GetUsed())) {
    frame->valid = PARSE_STATUS_CUT_SHORT;
    // Pieces that never form a frame would otherwise pile up without limit.
    if (m_Split.GetUsed() > kMaxInput) {
      ZM_LOG(3, kSrcPath, "Quenor::Zolmar::CLiyuanStream::BuildFrame", "m_pBuffer62's size is more than 4MB, Clear!\n");
      m_Split.Reset();
    }
    return true;
  }
  uint8_t* copy = CopyToStore(&m_FrameStore, m_Split.GetData(), m_Split.GetUsed());
  const uint32_t size = m_Split.GetUsed();
  // Comes after the copy and the size are taken, but before the null check, so a failed copy does
  // not leave old pieces in front of the next frame.
  m_Split.Reset();
  if (copy == nullptr) return false;
  // Data and body are the same here: the pieces' own headers were left out when they were
  // gathered.
  frame->framedata = frame->framebody = copy;
  frame->framedatalen = frame->framebodylen = size;
  frame->frametype = FRAME_TYPE_VIDEO;
  frame->encodetype = ENCODE_TYPE_H264;
  m_pH264->Parse(copy, size, frame);
  frame->deinterlace = 2;
  return true;
}

void CLiyuanStream::CallBackFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) {
  CStreamParseBase::CallBackFrame(frame, nullptr);
}

// The positions mean nothing once their input is given up, and gathered pieces must not join what
// follows. m_nSequenceBase is not touched, so '@' frames keep counting from it.
void CLiyuanStream::DropState() {
  m_nIndex = 0;
  m_bInFrame = false;
  m_nFrameStart = 0;
  m_Split.Reset();
}

void CLiyuanStream::ResetParse() {
  CStreamParseBase::ResetParse();
  DropState();
}

}  // namespace Quenor::Zolmar
