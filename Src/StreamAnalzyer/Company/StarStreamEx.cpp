#include "StreamAnalzyer/Company/StarStreamEx.h"

#include <cstring>

#include "ESParse/ESParserTable.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

namespace {
constexpr const char* kSrcPath = "Src\\StreamAnalzyer\\Company";

bool IsTakenUnit(uint8_t nalHeader) {
  const uint8_t type = nalHeader & 0x1F;
  return type == 7 || type == 8 || type == 5 || type == 1;
}
}  // namespace

CStarStreamEx::CStarStreamEx() {
  SetSyncPatterns({{0xFFFFFFFF, kMarker}});
  SetEndPatterns({{0xFFFFFFFF, 0xFFFFFF01}, {0xFFFFFFFF, 0xFFFFFF03}});
  SetMaxFrameLength(static_cast<int64_t>(kMaxVendorFrameLength));
}

bool CStarStreamEx::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  CSeamReader seam(input);
  if (!seam.Has(start, kHeaderLength)) return false;
  m_pInput = input;
  m_nStart = start;
  const uint32_t kind = seam.LE32(start + 4);
  m_bSkip = kind != 1 && kind != 3;
  if (m_bSkip) {
    // A longer run of FF bytes: the marker may begin one byte later.
    frame->framedatalen = 1;
    return true;
  }
  frame->framedatalen = 4;
  frame->valid = PARSE_STATUS_SEARCH_END;
  return true;
}

void CStarStreamEx::SetFrameLength(uint32_t start, uint32_t /*endCode*/, uint32_t endPos, FrameInfo* frame) {
  // The code is the marker's bytes 1 to 4; the frame ends before byte 0.
  frame->framedatalen = endPos - 4 - start;
}

bool CStarStreamEx::FindFrameEnd(CLogicData* input, uint32_t start, FrameInfo* frame) {
  if (CStreamParseBase::FindFrameEnd(input, start, frame)) return true;
  if (!EndSearchGaveUp()) return false;
  // No marker within the longest frame: step over this one.
  m_bSkip = true;
  frame->framedatalen = 4;
  return true;
}

bool CStarStreamEx::RebuildUnits(const uint8_t* frame, uint32_t length, CDynBuffer* out) {
  CBoundedReader units(frame, length);
  // Each unit's length field lies before its start code, so the search
  // begins where a field fits in front.
  uint32_t i = kHeaderLength + 4;
  while (uint64_t{i} + 5 <= length) {
    if (LoadBE32(frame + i) != 1 || !IsTakenUnit(frame[i + 4])) {
      ++i;
      continue;
    }
    uint32_t size = LoadLE32(frame + i - 4);
    if (size == 0) {
      ZM_LOG(3, kSrcPath, "Quenor::Zolmar::CStarStreamEx::BuildFrame", "nalSize is 0, it's impossible!\n");
      ++i;
      continue;
    }
    if (size > length - i) {
      ZM_LOG(3, kSrcPath, "Quenor::Zolmar::CStarStreamEx::BuildFrame", "nalSize(%d) is more than the frame size(%d)!\n",
             static_cast<int>(size), static_cast<int>(length - i));
      size = length - i;
    }
    units.Seek(i);
    const uint8_t* unit = units.Take(size);
    if (unit == nullptr) return true;
    if (out->Append(unit, size, false) != 0) return false;
    i += size;
  }
  return true;
}

void CStarStreamEx::CallBackFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) {
  const uint32_t length = frame->framedatalen;
  if (m_bSkip || length <= kHeaderLength) return;
  m_Raw.Reset();
  m_Rebuilt.Reset();
  if (!CPacketGather::AppendInput(&m_Raw, m_pInput, m_nStart, length)) return;
  // A picture that lost units for want of memory is not handed on short.
  if (!RebuildUnits(m_Raw.GetData(), length, &m_Rebuilt)) return;
  if (m_pESParser == nullptr) m_pESParser.reset(CreateESParser(ENCODE_TYPE_H264));
  if (m_pESParser == nullptr || !m_pESParser->IsFrameStart(m_Rebuilt.GetData(), m_Rebuilt.GetUsed())) return;
  uint8_t* copy = CopyToStore(&m_FrameStore, m_Rebuilt.GetData(), m_Rebuilt.GetUsed());
  if (copy == nullptr) return;
  FrameInfo out;
  std::memset(&out, 0, sizeof out);
  out.framedata = out.framebody = copy;
  out.framedatalen = out.framebodylen = m_Rebuilt.GetUsed();
  FinishH264Picture(m_pESParser.get(), STREAM_TYPE_STAR2, ++m_nVideoCount, &out, this);
  CStreamParseBase::CallBackFrame(&out, nullptr);
}

}  // namespace Quenor::Zolmar
