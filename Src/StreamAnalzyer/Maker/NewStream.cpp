/*
 * Cuts a stream whose frames start with a 00 00 01 Fx code into pictures, audio and private data.
 * IsSyncCode notes the code it accepts and BuildFrame picks the builder by that note, so the two
 * must run in that order for a frame. Pictures and audio carry their length, while private data
 * runs to the next code; CheckFrame then tests what follows the frame. CallBackFrame numbers the
 * result and passes it on. Frames with a corrected header byte are copies in m_Copies, which
 * BeginParse empties, so pointers to them end there.
 */
#include "StreamAnalzyer/Maker/NewStream.h"

#include "BoundedReader.h"
#include "LogicData.h"
#include "StreamAnalzyer/Maker/OldFormatAudio.h"
#include "StreamAnalzyer/StreamParseBase.h"
#include "Tools/TimeInfo.h"

namespace Quenor::Zolmar {
namespace {

constexpr uint32_t kPrivate = 0x000001F1;
constexpr uint32_t kEndCode = 0xFFFFFFFF;
// The longest entry of kLengths: once this many bytes are held, the kind byte and a header of any
// listed length can be read.
constexpr uint32_t kPrivateHeadBytes = 17;

using Form = CNewStream::Form;

struct VariantRow {
  uint32_t variant;
  Form key;    // the form of codes FB and FD
  Form other;  // of FA and FC
};
// A variant without a row here is read by the first row, to which FormOf falls back.
constexpr VariantRow kVariants[] = {
    {4, Form::Long, Form::Short},
    {192, Form::Short, Form::Long},
    {193, Form::Twenty, Form::Twelve},
};

uint32_t HeaderLength(Form form) {
  switch (form) {
    case Form::Short:
      return 8;
    case Form::Twelve:
      return 12;
    case Form::Long:
      return 16;
    case Form::Twenty:
      return 20;
  }
  return 8;
}

// By the kind byte of a private-data header.
uint32_t PrivateHeaderLength(uint8_t kind) {
  // Kinds 0 and 3 and those above 7 give no header length, so the whole frame, code included,
  // becomes the body.
  static constexpr uint8_t kLengths[] = {0, 12, 12, 0, 17, 16, 17, 12};
  return kind < sizeof kLengths ? kLengths[kind] : 0;
}

bool IsStandardSize(uint32_t width, uint32_t height) {
  return (width == 704 || width == 352) && (height == 576 || height == 480);
}

bool IsFrameCode(uint32_t code) {
  return IsNewPictureCode(code) || code == OldFormat::kAudioCode || code == kPrivate;
}

// The mask takes in 00 00 01 F0 to FF, more than IsFrameCode accepts. A private frame that ended
// at one of the others is caught by CheckFrame.
const CCodePatternSet& EndCodes() {
  static const CCodePatternSet set = [] {
    CCodePatternSet s;
    s.Assign({{0xFFFFFFF0, 0x000001F0}, {0xFFFFFFFF, kEndCode}});
    return s;
  }();
  return set;
}

}  // namespace

CNewStream::CNewStream(uint32_t variant) : m_nVariant(variant) {
  // Wider than the real set of codes: 00 00 01 F2, say, matches here and is turned down by
  // IsSyncCode.
  SetSyncPatterns({{0xFFFFFFF0, 0x000001F0}});
  SetEndPatterns({{0xFFFFFFF0, 0x000001F0}, {0xFFFFFFFF, kEndCode}});
  SetMaxFrameLength(static_cast<int64_t>(OldFormat::kMaxFrameBytes));
}

bool CNewStream::IsSyncCode(uint32_t code) {
  if (!IsFrameCode(code)) return false;
  m_nSyncCode = code;
  return true;
}

bool CNewStream::IsFrameEndCode(uint32_t code) { return IsFrameCode(code) || code == kEndCode; }

Form CNewStream::FormOf(uint32_t code) const {
  const bool key = code == kNewKeyMpeg4 || code == kNewKeyH264;
  for (const VariantRow& row : kVariants) {
    if (row.variant == m_nVariant) return key ? row.key : row.other;
  }
  return key ? kVariants[0].key : kVariants[0].other;
}

bool CNewStream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (m_nSyncCode == OldFormat::kAudioCode) return BuildAudioFrame(input, start, frame);
  if (m_nSyncCode == kPrivate) return BuildPrivateFrame(input, start, frame);
  const Form form = FormOf(m_nSyncCode);
  if (form == Form::Long || form == Form::Twenty) return BuildKeyPicture(input, start, form, frame);
  return BuildOtherPicture(input, start, form, frame);
}

void CNewStream::CheckFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  uint32_t code = 0;
  // The sum is taken in 64 bits so that it cannot wrap to an earlier position. Bytes that cannot
  // be read count as no code.
  if (OldFormat::ReadCode(input, uint64_t{start} + frame->framedatalen, &code) && IsFrameEndCode(code)) return;
  frame->valid = PARSE_STATUS_SEARCH_END;
  frame->framedatalen = 4;
}

bool CNewStream::BuildKeyPicture(CLogicData* input, uint32_t start, Form form, FrameInfo* frame) {
  const uint32_t header = HeaderLength(form);
  const uint64_t available = input->GetSize() - uint64_t{start};
  // The four extra bytes are the next frame's code, which CheckFrame reads; without them a whole
  // frame would be marked as damaged.
  if (available < header + 4) return false;
  CSeamReader seam(input);
  uint8_t scratch[16];
  // Sixteen bytes reach the last field in use; the Twenty form's remaining four are only counted
  // as header.
  CBoundedReader r = seam.Window(start, 16, scratch);
  if (!r.Ok()) return false;
  const uint8_t* h = r.Data();
  // The length's top byte is not part of it (the devices put other things
  // there): the length is 24 bits.
  const uint32_t payload = LoadLE24(h + 12);
  if (available < uint64_t{header} + payload + 4) return false;
  const uint32_t length = header + payload;
  // Byte 15 is the top byte left out of the length. It is handed out as 0, so reading all 32 bits
  // gives the same length.
  uint8_t* bytes = OldFormat::FrameBytes(input, start, length, &m_Copies, 15, 0);
  if (bytes == nullptr) return false;
  SetPicture(FRAME_SUBTYPE_I, bytes, header, payload, frame);
  frame->height = uint32_t{LoadU8(h + 7)} * 8;
  frame->width = uint32_t{LoadU8(h + 6)} * 8;
  // Byte 5 holds the rate in its low five bits and the scan mode in its top three: 0x39 gives rate
  // 25 and mode 1.
  frame->rate = LoadU8(h + 5) & 31u;
  frame->deinterlace = LoadU8(h + 5) >> 5;
  // Mode 0 is kept for the standard sizes only; 640 by 480 turns to 2. The H.264 test below runs
  // later and so wins over this.
  if (frame->deinterlace == 0 && !IsStandardSize(frame->width, frame->height)) frame->deinterlace = 2;
  const uint32_t packed = LoadLE32(h + 8);
  const TimeInfo date = PackedTimeToTimeInfo(&packed);
  SetFrameDateTime(frame, date);
  const bool h264 = m_nSyncCode == kNewOtherH264 || m_nSyncCode == kNewKeyH264;
  frame->encodetype = h264 ? ENCODE_TYPE_H264 : ENCODE_TYPE_MPEG4;
  if (h264 && (LoadU8(h + 4) & 15u) == 2) frame->deinterlace = 1;
  if (form == Form::Long) {
    // The long form's recorders wrote the year with an offset.
    if (frame->year >= 2050) frame->year -= 42;
    // This sees the year as the line before left it: 2050 is already 2008 and stays, while 2025
    // becomes 2009.
    if (frame->year >= 2020) frame->year -= 16;
  }
  FillVideoInfo(frame);
  return true;
}

bool CNewStream::BuildOtherPicture(CLogicData* input, uint32_t start, Form form, FrameInfo* frame) {
  const uint32_t header = HeaderLength(form);
  const uint64_t available = input->GetSize() - uint64_t{start};
  if (available < header) return false;
  CSeamReader seam(input);
  // Needs no test of its own: the shortest header is 8 bytes, and the check above has shown the
  // header to be held.
  const uint32_t payload = seam.LE24(start + 4);
  if (available < uint64_t{header} + payload + 4) return false;
  const uint32_t length = header + payload;
  uint8_t* bytes = OldFormat::FrameBytes(input, start, length, &m_Copies, 7, 0);
  if (bytes == nullptr) return false;
  SetPicture(FRAME_SUBTYPE_P, bytes, header, payload, frame);
  TakeLastIDate(frame);
  FillVideoInfo(frame);
  return true;
}

void CNewStream::SetPicture(uint32_t subtype, uint8_t* bytes, uint32_t header, uint32_t payload, FrameInfo* frame) {
  frame->frametype = FRAME_TYPE_VIDEO;
  frame->framesubtype = subtype;
  frame->streamtype = STREAM_TYPE_NEW;
  frame->framedata = bytes;
  frame->framedatalen = header + payload;
  frame->framebody = bytes + header;
  frame->framebodylen = payload;
}

bool CNewStream::BuildAudioFrame(CLogicData* input, uint32_t start, FrameInfo* frame) {
  OldFormat::AudioHeader header{};
  if (!OldFormat::ReadAudioHeader(input, start, &header)) return false;
  if (input->GetSize() - uint64_t{start} < OldFormat::kShortAudioHeader + uint64_t{header.payload} + 4) return false;
  if (!OldFormat::TakeAudioFrame(input, start, OldFormat::kShortAudioHeader, header, true, &m_Copies, frame)) {
    return false;
  }
  frame->streamtype = STREAM_TYPE_NEW;
  TakeLastIDate(frame);
  return true;
}

bool CNewStream::BuildPrivateFrame(CLogicData* input, uint32_t start, FrameInfo* frame) {
  const int64_t size = input->GetSize();
  if (size - start < kPrivateHeadBytes) return false;
  CSeamReader seam(input);
  const uint32_t header = PrivateHeaderLength(seam.At(start + 4));
  const int64_t limit = start + static_cast<int64_t>(OldFormat::kMaxFrameBytes) + 4;
  // The search starts past the frame's own code, which matches the end pattern too and would give
  // a length of 0.
  const int64_t end = FindCode(input, EndCodes(), start + 4, limit, nullptr);
  if (end < 0) {
    // With fewer bytes held than the limit, the end may still come, so no frame is built yet.
    if (size < limit) return false;
    // No end within the longest frame: cut at the next code like any
    // damaged frame.
    frame->valid = PARSE_STATUS_SEARCH_END;
    frame->framedatalen = 4;
    return true;
  }
  const uint32_t length = static_cast<uint32_t>(end - start);
  // A fixAt equal to the length lies past the last byte, so nothing is corrected and no copy is
  // made.
  uint8_t* bytes = OldFormat::FrameBytes(input, start, length, &m_Copies, length, 0);
  if (bytes == nullptr) return false;
  frame->frametype = FRAME_TYPE_DATA;
  frame->streamtype = STREAM_TYPE_NEW;
  frame->framedata = bytes;
  frame->framedatalen = length;
  // A header longer than the frame leaves an empty body.
  const uint32_t skip = header < length ? header : length;
  frame->framebody = bytes + skip;
  frame->framebodylen = length - skip;
  return true;
}

void CNewStream::TakeLastIDate(FrameInfo* frame) const {
  frame->year = m_LastIFrame.year;
  frame->month = m_LastIFrame.month;
  frame->day = m_LastIFrame.day;
  frame->hour = m_LastIFrame.hour;
  frame->minute = m_LastIFrame.minute;
  frame->second = m_LastIFrame.second;
  frame->millisecond = m_LastIFrame.millisecond;
}

void CNewStream::CallBackFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (m_pCallBack == nullptr) return;
  if (frame->frametype == FRAME_TYPE_VIDEO) {
    if (frame->width != 0 && frame->height == 0) return;
    // A picture without a width is passed on with its number untouched and uses up no count, so
    // the numbered pictures stay without gaps.
    if (frame->width != 0) frame->frameseq = ++m_nVideoCount;
  } else if (frame->frametype == FRAME_TYPE_AUDIO) {
    frame->frameseq = ++m_nAudioCount;
  } else if (frame->frametype == FRAME_TYPE_DATA) {
    frame->frameseq = ++m_nPrivateCount;
  }
  m_pCallBack->OnFrame(frame, nullptr);
}

}  // namespace Quenor::Zolmar
