// The interface behind CLogicData: one logical byte sequence, read by
// position, with the tail from Consume carried over to the next input. Byte
// input (CLogicBuffer) and packet input (CPacketBuffer) implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "Osmelt/Packet.h"

namespace Quenor::Zolmar {

using PacketQueue = std::deque<Quenor::Memory::CPacket>;

class IBufferBase {
 public:
  virtual ~IBufferBase() = default;

  virtual int Init() = 0;
  virtual int AppendPacket(const Quenor::Memory::CPacket& packet) = 0;
  virtual int AppendData(const uint8_t* data, uint32_t len) = 0;
  // A new packet holding a copy of [pos, pos + len).
  virtual int GetPacket(int32_t pos, int32_t len, Quenor::Memory::CPacket& out) = 0;
  // A contiguous pointer to [pos, pos + len), valid until the next input or
  // Clear; null when the range is not held (or in packet mode). A range
  // across the seam is copied together once; after a Consume that left part
  // of the block behind such a range is no longer served.
  virtual const uint8_t* GetData(int32_t pos, int32_t len) = 0;
  // Views of [pos, pos + len) sharing the input's memory, appended to out.
  virtual int GetPackets(int32_t pos, int32_t len, PacketQueue& out) = 0;
  virtual uint32_t GetSize() = 0;
  virtual uint32_t GetCapacity() = 0;
  virtual uint8_t GetByte(int32_t pos) = 0;
  virtual uint8_t GetByteAt(int32_t pos) = 0;
  virtual int ConsumeTo(int32_t pos) = 0;
  virtual int Clear() = 0;
  virtual int CommitConsume() = 0;
  // Carries [pos, GetSize()) over to the next input; pos == GetSize()
  // carries nothing.
  virtual int Consume(int32_t pos) = 0;
  virtual bool IsValidPos(int32_t pos) = 0;
  virtual bool IsValidLength(int32_t len) = 0;
  virtual bool IsValidRange(int32_t pos, int32_t len) = 0;
  virtual int GetRemainData(const uint8_t** data, uint32_t* len) = 0;
  virtual int SetFramePos(int32_t payloadPos, int32_t framePos) = 0;
  virtual int GetFramePos(int64_t* payloadPos, int64_t* framePos) = 0;
  // The longest run of held bytes that is contiguous in memory from pos on:
  // its first byte, with its length in *len. Null (and *len 0) when pos is
  // not held. Scanners walk the runs instead of reading byte by byte; the
  // pointer lives as long as one from GetData.
  virtual const uint8_t* GetSpan(int32_t pos, uint32_t* len) = 0;
};

}  // namespace Quenor::Zolmar
