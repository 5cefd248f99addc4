#include "FileAnalzyer/SimulateByStream/StarFile.h"

#include <cstring>
#include <new>

#include "ErrorCode.h"
#include "StreamAnalzyer/Company/LiyuanStream.h"
#include "StreamAnalzyer/MPEG-2/PSStream.h"
#include "Tools/ZMMutex.h"

namespace Quenor::Zolmar {
namespace {

// The record the single-frame parsers are handed; they only check it.
constexpr uint8_t kNoRecord[80] = {};

}  // namespace

int CStarFile::OnFrame(FrameInfo* frame, FrameExtInfo* /*ext*/) {
  if (frame == nullptr) return ZM_ERR_NULL_PARAMETER;
  FrameExtInfo none;
  std::memset(&none, 0, sizeof none);
  IndexInfo index;
  const int rc = IndexFrame(frame, &none, &index, false);
  if (rc != 0) return rc;
  if (GetSink() != nullptr) GetSink()->OnFrameIndex(&index, frame, nullptr);
  return 0;
}

int CStarFile::GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  CZMAutoMutexLock lock(ReReadLock());
  const int rc = ReadFrameAgain(index, frame, nullptr);
  if (rc != 0) return rc;
  m_Served = *frame;
  if (frame->frametype != FRAME_TYPE_VIDEO) return 0;
  switch (frame->streamtype) {
    case STREAM_TYPE_HIKPS: return AppendConverted(frame, true);
    case STREAM_TYPE_HIKPRIV:
      if (m_pHikPrivate == nullptr) m_pHikPrivate.reset(new (std::nothrow) CHikPrivateStream());
      if (m_pHikPrivate != nullptr) m_pHikPrivate->ParseOneFrame(kNoRecord, frame);
      return 0;
    case STREAM_TYPE_QNAV:
      if (m_pQNAV == nullptr) m_pQNAV.reset(new (std::nothrow) CQNAVStream());
      if (m_pQNAV != nullptr && m_pQNAV->ParseOneFrame(kNoRecord, frame) == 0) {
        // Only where the body lies: the rest stays as the parse indexed it.
        uint8_t* body = frame->framebody;
        const uint32_t bodyLength = frame->framebodylen;
        *frame = m_Served;
        frame->framebody = body;
        frame->framebodylen = bodyLength;
      }
      return 0;
    case STREAM_TYPE_LIYUAN: {
      const int converted = AppendConverted(frame, false);
      if (converted == 0) frame->encodetype = ENCODE_TYPE_H264;
      return converted;
    }
    default: return 0;
  }
}

// The stored frame, then what its stream parser would put behind it: the
// payloads of its PES packets, or its H.264 units in start-code form.
int CStarFile::AppendConverted(FrameInfo* frame, bool pesPayloads) {
  const uint32_t length = frame->framedatalen;
  m_Converted.Reset();
  if (m_Converted.Append(frame->framedata, length, false) != 0) return ZM_ERR_OUT_OF_MEMORY;
  const int extracted = pesPayloads
                            ? CPSStream::ExtractPESPayloads(frame->framedata, static_cast<int32_t>(length), &m_Converted)
                            : CLiyuanStream::ExtractNalUnits(frame->framedata, length, &m_Converted);
  // A body short of what memory could not hold is no frame to serve.
  if (extracted == ZM_ERR_OUT_OF_MEMORY) return ZM_ERR_OUT_OF_MEMORY;
  frame->framedata = m_Converted.GetData();
  frame->framebody = m_Converted.GetData() + length;
  frame->framebodylen = m_Converted.GetUsed() - length;
  return 0;
}

}  // namespace Quenor::Zolmar
