// Reference-counted packet memory. Copies and views share one block, which
// lives as long as any packet refers to it; a packet that would write into
// memory others still see takes a private copy first.
#pragma once

#include <cstdint>

namespace Quenor::Memory {

class CPacket {
 public:
  // An empty packet; valid() is false.
  CPacket();
  // A packet with room for capacity bytes and size 0; valid() is false when
  // the memory could not be had.
  explicit CPacket(uint32_t capacity);
  // A view of length bytes of source from offset on, sharing its memory. The
  // range is clipped to the bytes source holds.
  CPacket(const CPacket& source, uint32_t offset, uint32_t length);
  CPacket(const CPacket& other);
  CPacket(CPacket&& other) noexcept;
  CPacket& operator=(const CPacket& other);
  CPacket& operator=(CPacket&& other) noexcept;
  ~CPacket();

  bool valid() const { return m_pBlock != nullptr; }
  uint32_t size() const { return m_nSize; }
  uint8_t* getBuffer() const;
  // Sets the size; bytes added are zero. False when memory is short.
  bool resize(uint32_t length);
  // Appends length bytes behind those held. False when memory is short.
  bool putBuffer(const void* bytes, uint32_t length);

 private:
  struct Block;
  void Release();
  // Makes room for extra more bytes in a block no other packet shares.
  bool MakeRoom(uint32_t extra);

  Block* m_pBlock;
  uint32_t m_nOffset;
  uint32_t m_nSize;
};

static_assert(sizeof(CPacket) == 16);

}  // namespace Quenor::Memory
