/*
 * Creates the buffer at the first input and passes later calls on to it through IBufferBase.
 * Whichever of InputData and InputPacket runs first picks the concrete class, and the other kind
 * of input then fails with the -1 that class returns for it. Until a buffer exists, the calls that
 * merely forward return -1.
 */
#include "LogicData.h"

#include <new>

#include "BoundedReader.h"
#include "ErrorCode.h"
#include "LogicBuffer.h"
#include "PacketBuffer.h"
#include "ZMLog.h"

namespace Quenor::Zolmar {

CLogicData::~CLogicData() { delete m_pBuffer; }

int CLogicData::InitBuffer() {
  if (m_bInitialised) return 0;
  // The flag is set only after success, so a failed Init is repeated at the next input on the same
  // buffer, whose mode is already fixed.
  if (m_pBuffer->Init() != 0) return -1;
  m_bInitialised = true;
  return 0;
}

int CLogicData::InputData(const uint8_t* data, uint32_t len) {
  // Tested before the buffer is made, so a null block does not fix the mode.
  if (data == nullptr) return ZM_ERR_OUT_OF_MEMORY;
  if (m_pBuffer == nullptr) {
    m_pBuffer = new (std::nothrow) CLogicBuffer;
    if (m_pBuffer == nullptr) {
      ZM_LOG(2, "Src\\Include\\LogicData", "Quenor::Zolmar::CLogicData::InputData", "no memory for the buffer\n");
      return ZM_ERR_OUT_OF_MEMORY;
    }
  }
  if (InitBuffer() != 0) return -1;
  return m_pBuffer->AppendData(data, len);
}

int CLogicData::InputPacket(const Quenor::Memory::CPacket& packet) {
  if (m_pBuffer == nullptr) {
    m_pBuffer = new (std::nothrow) CPacketBuffer;
    if (m_pBuffer == nullptr) return -1;
    m_nPacketMode = 1;
  }
  if (InitBuffer() != 0) return -1;
  return m_pBuffer->AppendPacket(packet);
}

int CLogicData::Init(uint32_t) { return 0; }

int CLogicData::GetPacket(int32_t pos, int32_t len, Quenor::Memory::CPacket& out) {
  return m_pBuffer != nullptr ? m_pBuffer->GetPacket(pos, len, out) : -1;
}

int CLogicData::GetPackets(int32_t pos, int32_t len, PacketQueue& out) {
  return m_pBuffer != nullptr ? m_pBuffer->GetPackets(pos, len, out) : -1;
}

bool CLogicData::ReadU16BE(int32_t pos, uint16_t* out) {
  // Asking for both bytes at once lets the byte buffer join a pair split by the seam. On failure
  // *out is left untouched.
  const uint8_t* bytes = GetData(pos, 2);
  if (bytes == nullptr || out == nullptr) return false;
  *out = LoadBE16(bytes);
  return true;
}

// The buffer object survives, and with it the mode.
int CLogicData::Clear() { return m_pBuffer != nullptr ? m_pBuffer->Clear() : -1; }

int CLogicData::GetRemainData(const uint8_t** data, uint32_t* len) {
  return m_pBuffer != nullptr ? m_pBuffer->GetRemainData(data, len) : -1;
}

int CLogicData::SetFramePos(int32_t payloadPos, int32_t framePos) {
  return m_pBuffer != nullptr ? m_pBuffer->SetFramePos(payloadPos, framePos) : -1;
}

int CLogicData::GetFramePos(int64_t* payloadPos, int64_t* framePos) {
  return m_pBuffer != nullptr ? m_pBuffer->GetFramePos(payloadPos, framePos) : -1;
}

}  // namespace Quenor::Zolmar
