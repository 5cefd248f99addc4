#include "FileAnalzyer/SimulateByStream/AVIFile.h"

#include <cstring>

#include "ErrorCode.h"

namespace Quenor::Zolmar {

namespace {

// The chunk header in front of the payload in the file.
constexpr uint32_t kChunkHeaderSize = 8;

// An AAC frame whose body the stream parser built from a header of its own
// and the chunk's payload. Without codec data in the stream header it hands
// the bare payload on instead, which has no header to keep or to rebuild.
bool HasAdtsPrefix(const FrameInfo& frame) {
  return frame.frametype == FRAME_TYPE_AUDIO && frame.encodetype == ENCODE_TYPE_AAC &&
         frame.framebodylen >= CAVIFile::kAdtsHeaderSize + 1 &&
         uint64_t{frame.framebodylen} + kChunkHeaderSize == uint64_t{frame.framedatalen} + CAVIFile::kAdtsHeaderSize;
}

// aac_frame_length, 13 bits over bytes 3 to 5; the other bits stay.
void WriteFrameLength(uint8_t* header, uint32_t length) {
  header[3] = static_cast<uint8_t>((header[3] & 0xFC) | ((length >> 11) & 0x03));
  header[4] = static_cast<uint8_t>(length >> 3);
  header[5] = static_cast<uint8_t>((header[5] & 0x1F) | ((length & 0x07) << 5));
}

}  // namespace

int CAVIFile::OnFrame(FrameInfo* frame, FrameExtInfo* ext) {
  if (frame == nullptr) return ZM_ERR_NULL_PARAMETER;
  if (frame->valid != PARSE_STATUS_OK) return 0;
  // Kept before the frame is indexed, so that no frame can be read again
  // before there is a header for it.
  if (!m_bHeaderKept.load(std::memory_order_relaxed) && HasAdtsPrefix(*frame)) {
    std::memcpy(m_AdtsHeader, frame->framebody, kAdtsHeaderSize);
    m_bHeaderKept.store(true, std::memory_order_release);
  }
  IndexInfo index;
  int rc = IndexFrame(frame, ext, &index);
  if (rc != 0) return rc;
  if (GetSink() != nullptr) GetSink()->OnFrameIndex(&index, frame, nullptr);
  return 0;
}

int CAVIFile::GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  CZMAutoMutexLock lock(ReReadLock());
  int rc = LookUpFrame(index, frame, nullptr);
  if (rc != 0) return rc;
  const bool rebuild = HasAdtsPrefix(*frame) && m_bHeaderKept.load(std::memory_order_acquire);
  rc = ReadStoredFrame(*index, frame, rebuild ? kAdtsHeaderSize : 0);
  if (rc != 0 || !rebuild) return rc;
  uint8_t header[kAdtsHeaderSize];
  std::memcpy(header, m_AdtsHeader, sizeof header);
  WriteFrameLength(header, frame->framebodylen);
  m_Rebuilt.Truncate(0);
  if (m_Rebuilt.Append(header, sizeof header, false) != 0 ||
      m_Rebuilt.Append(frame->framebody, frame->framebodylen - kAdtsHeaderSize, false) != 0) {
    // The stored chunk is shorter than the indexed body: no body then.
    frame->framebody = nullptr;
    return ZM_ERR_OUT_OF_MEMORY;
  }
  frame->framebody = m_Rebuilt.GetData();
  return ZM_OK;
}

}  // namespace Quenor::Zolmar
