#include "FileAnalzyer/SimulateByStream/KaerFile.h"

#include "ErrorCode.h"
#include "Tools/ZMMutex.h"

namespace Quenor::Zolmar {

int CKaerFile::GetFrameByIndex(IndexInfo* index, FrameInfo* frame, FrameExtInfo* /*ext*/) {
  CZMAutoMutexLock lock(ReReadLock());
  m_Copies.Clear();
  const int rc = LookUpFrame(index, frame, nullptr);
  if (rc != 0) return rc;
  const int32_t length = static_cast<int32_t>(frame->framedatalen);
  if (length < 1) return ZM_ERR_NULL_PARAMETER;
  const uint32_t size = static_cast<uint32_t>(length);
  if (m_Read.GetCapacity() < size && m_Read.Reserve(size) != 0) return ZM_ERR_OUT_OF_MEMORY;
  if (ReadAgainAt(index->fileoffset, m_Read.GetData(), size) < length) return ZM_ERR_OUT_OF_MEMORY;
  m_Output.Reset();
  if (m_Output.Append(m_Read.GetData(), size, false) != 0 ||
      !JoinPayloads(m_Read.GetData(), size, frame->frametype == FRAME_TYPE_AUDIO)) {
    return ZM_ERR_OUT_OF_MEMORY;
  }
  uint8_t* copy = m_Copies.InsertBuffer(m_Output.GetData(), m_Output.GetUsed());
  if (copy == nullptr) return ZM_ERR_OUT_OF_MEMORY;
  frame->framedata = copy;
  frame->framebody = copy + size;
  // What the walk joined, which a damaged file can make shorter than what
  // the parse counted.
  frame->framebodylen = m_Output.GetUsed() - size;
  m_Output.Reset();
  return 0;
}

bool CKaerFile::JoinPayloads(const uint8_t* packets, uint32_t length, bool audio) {
  CBoundedReader walk(packets, length);
  uint16_t first = 0;
  for (bool isFirst = true; walk.Has(CKaerStream::kHeaderLength); isFirst = false) {
    CKaerStream::Packet packet{};
    const uint8_t* header = walk.Current();
    // A later packet of another frame number ends the frame; so does one
    // whose header or payload would reach past it.
    if (!CKaerStream::ReadPacket(header, audio, &packet)) break;
    if (isFirst) first = packet.frameNumber;
    if (packet.frameNumber != first) break;
    CBoundedReader record = walk.TakeSub(packet.length);
    if (!record.Ok() || !record.Skip(packet.payloadOffset)) break;
    const uint8_t* payload = record.Take(packet.payloadLength);
    if (payload == nullptr) break;
    if (m_Output.Append(payload, packet.payloadLength, false) != 0) return false;
  }
  return true;
}

}  // namespace Quenor::Zolmar
