// The input of every stream parser: one logical byte sequence made of the
// bytes kept from earlier inputs followed by the caller's current block.
//
// A parse cycle is: input, reads by logical position, one Consume(resume
// position), at most one GetRemainData. Bytes from the resume position on
// reappear at positions 0, 1, ... of the next cycle. Pointers from GetData,
// GetSpan and into the block stay valid until the next input or Clear.
//
// The first input fixes the mode: byte blocks (InputData) or packets
// (InputPacket). In packet mode GetData is null; bytes come from GetByte or
// GetSpan and frame data as packets.
#pragma once

#include <cstdint>

#include "BufferBase.h"

namespace Quenor::Zolmar {

class CLogicData {
 public:
  CLogicData() = default;
  virtual ~CLogicData();
  CLogicData(const CLogicData&) = delete;
  CLogicData& operator=(const CLogicData&) = delete;

  // 13 for null data or when no buffer can be had; -1 when the buffer
  // cannot be initialised (tried again at the next input) or the object is
  // in packet mode.
  int InputData(const uint8_t* data, uint32_t len);
  int InputPacket(const Quenor::Memory::CPacket& packet);
  uint32_t IsPacketMode() const { return m_nPacketMode; }
  // Buffers size themselves; the hint is not used.
  int Init(uint32_t sizeHint);

  int Consume(int32_t pos) { return m_pBuffer != nullptr ? m_pBuffer->Consume(pos) : -1; }
  int SetParsePos(int32_t pos) { return Consume(pos); }
  uint32_t GetSize() const { return m_pBuffer != nullptr ? m_pBuffer->GetSize() : 0; }
  uint8_t GetByte(int32_t pos) { return m_pBuffer != nullptr ? m_pBuffer->GetByte(pos) : 0; }
  const uint8_t* GetData(int32_t pos, int32_t len) {
    return m_pBuffer != nullptr ? m_pBuffer->GetData(pos, len) : nullptr;
  }
  // The longest contiguous run of held bytes from pos on, its length in
  // *len; null when pos is not held. Runs end only at the seam between kept
  // bytes and the block, or at packet ends.
  const uint8_t* GetSpan(int32_t pos, uint32_t* len) {
    if (m_pBuffer != nullptr) return m_pBuffer->GetSpan(pos, len);
    if (len != nullptr) *len = 0;
    return nullptr;
  }
  uint32_t GetCapacity() const { return m_pBuffer != nullptr ? m_pBuffer->GetCapacity() : 0; }
  int GetPacket(int32_t pos, int32_t len, Quenor::Memory::CPacket& out);
  int GetPackets(int32_t pos, int32_t len, PacketQueue& out);
  // Big-endian 16-bit value at pos; false when the two bytes are not held.
  bool ReadU16BE(int32_t pos, uint16_t* out);
  int Clear();
  int GetRemainData(const uint8_t** data, uint32_t* len);
  int SetFramePos(int32_t payloadPos, int32_t framePos);
  // Absolute stream offsets of the positions given to SetFramePos.
  int GetFramePos(int64_t* payloadPos, int64_t* framePos);

  IBufferBase* GetBuffer() const { return m_pBuffer; }

 private:
  int InitBuffer();

  IBufferBase* m_pBuffer = nullptr;
  uint32_t m_nPacketMode = 0;
  bool m_bInitialised = false;
};

}  // namespace Quenor::Zolmar
