/*
 * Cuts MPEG video into frames at sequence, group and picture codes. BuildFrame walks these codes
 * until a picture code has armed the search and takes the next one as the end. An unfinished walk
 * is kept in m_NextCall, which BeginParse hands on as m_ThisCall.
 */
#include "StreamAnalzyer/RawStream/RawMPEG2Stream.h"

#include <algorithm>

#include "LogicData.h"
#include "StreamAnalzyer/RawStream/RawCodeSearch.h"

namespace Quenor::Zolmar {
namespace {

constexpr uint32_t kSequenceHeader = 0x000001B3;
constexpr uint32_t kGroupOfPictures = 0x000001B8;
constexpr uint32_t kPicture = 0x00000100;
constexpr uint8_t kFlushBytes[] = {0x00, 0x00, 0x01, 0xB3};
// The picture header must be readable before a frame is cut.
constexpr int64_t kMinBytes = 100;

}  // namespace

CRawMPEG2Stream::CRawMPEG2Stream() {
  SetSyncPatterns({{0xFFFFFFFF, kSequenceHeader}, {0xFFFFFFFF, kGroupOfPictures}, {0xFFFFFFFF, kPicture}});
  m_FrameCodes.Assign({{0xFFFFFFFF, kSequenceHeader}, {0xFFFFFFFF, kGroupOfPictures}, {0xFFFFFFFF, kPicture}});
}

int CRawMPEG2Stream::FlushBuffer(CLogicData* input, IFrameCallBack* sink) {
  return AppendAndParse(input, sink, kFlushBytes, sizeof kFlushBytes);
}

bool CRawMPEG2Stream::IsSyncCode(uint32_t code) {
  return code == kSequenceHeader || code == kGroupOfPictures || code == kPicture;
}

void CRawMPEG2Stream::ResetParse() {
  CRawVideoStream::ResetParse();
  m_NextCall = EndSearch{};
}

void CRawMPEG2Stream::BeginParse() {
  m_ThisCall = m_NextCall;
  m_NextCall = EndSearch{};
}

bool CRawMPEG2Stream::BuildFrame(CLogicData* input, uint32_t start, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  const int64_t size = input->GetSize();
  if (size - start < kMinBytes) return false;
  // Starts on the frame's own code, so a frame that opens with a picture code is armed by it at
  // once.
  EndSearch search{false, start};
  if (start == 0) search = m_ThisCall;
  m_ThisCall = EndSearch{};
  const int64_t limit = EndSearchLimit(input, start);
  int64_t end = -1;
  for (;;) {
    uint32_t code = 0;
    const int64_t at = FindCode(input, m_FrameCodes, search.from, limit, &code);
    if (at < 0) break;
    search.from = at + 1;
    // With a sequence header at 0, a picture code at 60 and another at 9000, the header is passed,
    // 60 arms the search and 9000 ends the frame.
    if (search.armed) {
      end = at;
      break;
    }
    search.armed = code == kPicture;
  }
  if (end < 0) {
    if (DropOverlongFrame(input, start, frame)) return true;
    // Codes may still begin in the last three bytes.
    search.from = std::max<int64_t>(search.from, size - 3) - start;
    m_NextCall = search;
    return false;
  }
  if (!TakeFrameBytes(input, start, end - start, frame)) return false;
  SetVideoFields(frame, ENCODE_TYPE_MPEG2, STREAM_TYPE_MPEG2);
  // A frame the parser refuses still goes out, marked by its status.
  if (m_EsParser.Parse(frame->framedata, frame->framedatalen, frame) != 0) frame->valid = PARSE_STATUS_MPEG2_REFUSED;
  m_Helper.FillVideoInfo(frame);
  return true;
}

}  // namespace Quenor::Zolmar
