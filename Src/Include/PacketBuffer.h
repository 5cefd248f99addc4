// Packet input: a queue of the support library's packets read as one byte
// sequence. Packets are shared, never copied, except by GetPacket.
//
// Each packet's stream offset is kept beside it, so the packet holding a
// position is found by binary search; the packet of the last GetByte is
// cached, so a byte-by-byte walk costs a compare per byte.
#pragma once

#include "BufferBase.h"

namespace Quenor::Zolmar {

class CPacketBuffer : public IBufferBase {
 public:
  CPacketBuffer() = default;
  ~CPacketBuffer() override = default;

  int Init() override { return 0; }
  int AppendPacket(const Quenor::Memory::CPacket& packet) override;
  int AppendData(const uint8_t*, uint32_t) override { return -1; }
  int GetPacket(int32_t pos, int32_t len, Quenor::Memory::CPacket& out) override;
  const uint8_t* GetData(int32_t, int32_t) override { return nullptr; }
  int GetPackets(int32_t pos, int32_t len, PacketQueue& out) override;
  uint32_t GetSize() override { return m_nTotal; }
  uint32_t GetCapacity() override { return m_nTotal; }
  uint8_t GetByte(int32_t pos) override;
  uint8_t GetByteAt(int32_t pos) override { return GetByte(pos); }
  int ConsumeTo(int32_t pos) override { return Consume(pos); }
  int Clear() override;
  int CommitConsume() override { return -1; }
  int Consume(int32_t pos) override;
  bool IsValidPos(int32_t pos) override { return pos >= 0 && static_cast<uint32_t>(pos) <= m_nTotal; }
  bool IsValidLength(int32_t len) override { return static_cast<uint32_t>(len) <= m_nTotal; }
  bool IsValidRange(int32_t pos, int32_t len) override;
  int GetRemainData(const uint8_t**, uint32_t*) override { return -1; }
  int SetFramePos(int32_t, int32_t) override { return 0; }
  int GetFramePos(int64_t*, int64_t*) override { return 0; }
  const uint8_t* GetSpan(int32_t pos, uint32_t* len) override;

 private:
  // Index of the packet that holds logical position pos (pos < total).
  size_t Find(uint32_t pos) const;
  // Calls piece(packet index, offset in it, count) over [pos, pos + len).
  template <typename Piece>
  void Walk(uint32_t pos, uint32_t len, Piece piece) const;
  void ForgetCache() { m_nCacheSize = 0; }

  PacketQueue m_lsPackets;
  std::deque<uint64_t> m_lsStarts;  // stream offset of each packet's first byte
  uint64_t m_nFront = 0;            // stream offset of logical position 0
  uint32_t m_nTotal = 0;
  const uint8_t* m_pCached = nullptr;
  uint32_t m_nCacheStart = 0;  // logical position of the cached packet
  uint32_t m_nCacheSize = 0;
};

}  // namespace Quenor::Zolmar
