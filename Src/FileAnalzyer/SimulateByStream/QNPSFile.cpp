/*
 * Re-reads a stored pack and scans it for PES start codes of the frame's kind, joining their
 * payloads in m_Payload. framebody points into that buffer, so it is emptied under the re-read
 * lock before each read.
 */
#include "FileAnalzyer/SimulateByStream/QNPSFile.h"

#include "BoundedReader.h"
#include "ErrorCode.h"
#include "StreamAnalzyer/MPEG-2/PESParser.h"

namespace Quenor::Zolmar {

int CQNPSFile::GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  CZMAutoMutexLock lock(ReReadLock());
  m_Payload.Reset();
  const int rc = ReadFrameAgain(index, frame, nullptr);
  if (rc != 0) return rc;
  const int extracted = ExtractESPayload(frame->frametype, frame->framedata, static_cast<int32_t>(frame->framedatalen));
  if (extracted != ZM_OK) return extracted;
  const uint32_t length = m_Payload.GetUsed();
  frame->framebody = length != 0 ? m_Payload.GetData() : nullptr;
  frame->framebodylen = length;
  return ZM_OK;
}

int CQNPSFile::ExtractESPayload(uint32_t frameType, const uint8_t* data, int32_t len) {
  uint32_t sought = 0;
  if (frameType == FRAME_TYPE_VIDEO) sought = 0x000001E0;
  if (frameType == FRAME_TYPE_AUDIO) sought = 0x000001C0;
  if (sought == 0 || data == nullptr || len <= 0) return 0;
  const uint32_t n = static_cast<uint32_t>(len);
  // All ones cannot match until four data bytes have been shifted in, so i is at least 3 at a
  // match and i - 3 cannot wrap.
  uint32_t code = 0xFFFFFFFF;
  for (uint32_t i = 0; i < n; ++i) {
    code = code << 8 | LoadU8(data + i);
    if (code != sought) continue;
    const uint32_t s = i - 3;
    PESPayload payload{};
    uint32_t headerLength = 0;
    // A packet whose length runs past the pack ends with it, as in the
    // parse; its payload is never read as headers.
    const int32_t used = CPESParser::GetPayloadWithParse(data + s, n - s, &payload, &headerLength, false);
    if (payload.data != nullptr && payload.length != 0 && m_Payload.Append(payload.data, payload.length, false) != 0) {
      return ZM_ERR_OUT_OF_MEMORY;
    }
    // One less than the packet's end, because ++i follows: with s = 100 and used = 50, scanning
    // resumes at byte 150.
    i = s + static_cast<uint32_t>(used) - 1;
    code = 0xFFFFFFFF;
  }
  return 0;
}

}  // namespace Quenor::Zolmar
