// Byte input: the bytes kept from earlier inputs followed by the caller's
// current block, which is referenced and not copied.
//
// The kept bytes live in one retained buffer. Consume copies the block's
// part of the tail once, behind the kept bytes already there, and the next
// input simply starts its view at the tail; the dead bytes in front are
// dropped only when they make up most of the storage. Within a cycle the
// storage never moves under a pointer already handed out: growth keeps the
// storage it leaves until the next input.
#pragma once

#include "BufferBase.h"
#include "DynBuffer.h"

namespace Quenor::Zolmar {

class CLogicBuffer final : public IBufferBase {
 public:
  CLogicBuffer() = default;
  ~CLogicBuffer() override = default;

  int Init() override;
  int AppendPacket(const Quenor::Memory::CPacket& packet) override;
  int AppendData(const uint8_t* data, uint32_t len) override;
  int GetPacket(int32_t pos, int32_t len, Quenor::Memory::CPacket& out) override;
  const uint8_t* GetData(int32_t pos, int32_t len) override;
  int GetPackets(int32_t pos, int32_t len, PacketQueue& out) override;
  uint32_t GetSize() override { return m_nUsed + m_nBlockLen; }
  uint32_t GetCapacity() override;
  uint8_t GetByte(int32_t pos) override;
  uint8_t GetByteAt(int32_t pos) override { return GetByte(pos); }
  int ConsumeTo(int32_t pos) override { return Consume(pos); }
  int Clear() override;
  int CommitConsume() override;
  int Consume(int32_t pos) override;
  bool IsValidPos(int32_t pos) override { return pos >= 0 && static_cast<uint32_t>(pos) < GetSize(); }
  bool IsValidLength(int32_t len) override { return len >= 0 && static_cast<uint32_t>(len) <= GetSize(); }
  bool IsValidRange(int32_t pos, int32_t len) override;
  int GetRemainData(const uint8_t** data, uint32_t* len) override;
  int SetFramePos(int32_t payloadPos, int32_t framePos) override;
  int GetFramePos(int64_t* payloadPos, int64_t* framePos) override;
  const uint8_t* GetSpan(int32_t pos, uint32_t* len) override;

  // Bytes this buffer has copied since it was made (tail, seam and
  // compaction copies), for measuring.
  uint64_t GetCopiedBytes() const { return m_nCopied; }

 private:
  const uint8_t* Retained() const { return m_retained.GetData() + m_nStart; }
  bool TailFollowsView() const;
  bool AppendKept(const uint8_t* data, uint32_t len);

  CDynBuffer m_retained;
  uint32_t m_nStart = 0;  // logical position 0 in the retained buffer
  uint32_t m_nUsed = 0;   // retained bytes in the view
  const uint8_t* m_pBlock = nullptr;  // unread rest of the caller's block
  uint32_t m_nBlockLen = 0;
  uint32_t m_nLargestBlock = 0;  // of all inputs so far
  uint32_t m_nLargestKept = 0;   // of all kept tails so far
  bool m_bHasInput = false;
  // The tail set aside by this cycle's Consume: logical positions
  // [m_nConsumed, ...) at m_nTailStart in the retained buffer.
  bool m_bConsumed = false;
  uint32_t m_nConsumed = 0;
  uint32_t m_nTailStart = 0;
  uint32_t m_nTailLen = 0;
  int64_t m_nFramePos = 0;
  int64_t m_nPayloadPos = 0;
  uint64_t m_nBase = 0;  // stream offset of logical position 0
  uint64_t m_nCopied = 0;
};

}  // namespace Quenor::Zolmar
