/*
 * Manages byte buffers as a counted block plus an offset and size private to each packet. Copying
 * and slicing only raise the count; growing goes through MakeRoom, which either confirms that the
 * block is unshared and large enough or moves the bytes to a new one. Bytes are then written
 * behind the current size.
 */
#include "Osmelt/Packet.h"

#include <atomic>
#include <cstring>
#include <new>

namespace Quenor::Memory {

struct CPacket::Block {
  std::atomic<uint32_t> references;
  uint32_t capacity;
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this + 1); }

  static Block* Create(uint32_t capacity) {
    // One allocation holds the header and, right behind it, the bytes that bytes() points to.
    void* raw = ::operator new(sizeof(Block) + capacity, std::nothrow);
    if (raw == nullptr) return nullptr;
    Block* block = static_cast<Block*>(raw);
    new (&block->references) std::atomic<uint32_t>(1);
    block->capacity = capacity;
    return block;
  }
};

CPacket::CPacket() : m_pBlock(nullptr), m_nOffset(0), m_nSize(0) {}

CPacket::CPacket(uint32_t capacity) : m_pBlock(Block::Create(capacity)), m_nOffset(0), m_nSize(0) {}

CPacket::CPacket(const CPacket& source, uint32_t offset, uint32_t length) : CPacket(source) {
  if (offset > m_nSize) offset = m_nSize;
  // The offset is clipped first, so this subtraction cannot wrap: of 10 bytes, offset 4 and length
  // 20 give 6.
  if (length > m_nSize - offset) length = m_nSize - offset;
  m_nOffset += offset;
  m_nSize = length;
}

CPacket::CPacket(const CPacket& other) : m_pBlock(other.m_pBlock), m_nOffset(other.m_nOffset), m_nSize(other.m_nSize) {
  if (m_pBlock != nullptr) m_pBlock->references.fetch_add(1, std::memory_order_relaxed);
}

CPacket::CPacket(CPacket&& other) noexcept
    : m_pBlock(other.m_pBlock), m_nOffset(other.m_nOffset), m_nSize(other.m_nSize) {
  other.m_pBlock = nullptr;
  other.m_nOffset = 0;
  other.m_nSize = 0;
}

CPacket& CPacket::operator=(const CPacket& other) {
  if (this != &other) {
    CPacket copy(other);
    *this = static_cast<CPacket&&>(copy);
  }
  return *this;
}

CPacket& CPacket::operator=(CPacket&& other) noexcept {
  if (this != &other) {
    Release();
    m_pBlock = other.m_pBlock;
    m_nOffset = other.m_nOffset;
    m_nSize = other.m_nSize;
    other.m_pBlock = nullptr;
    other.m_nOffset = 0;
    other.m_nSize = 0;
  }
  return *this;
}

CPacket::~CPacket() { Release(); }

// Offset and size are left alone, so a caller that keeps the packet must set them afterwards.
void CPacket::Release() {
  if (m_pBlock != nullptr && m_pBlock->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    m_pBlock->references.~atomic();
    ::operator delete(m_pBlock);
  }
  m_pBlock = nullptr;
}

uint8_t* CPacket::getBuffer() const { return m_pBlock != nullptr ? m_pBlock->bytes() + m_nOffset : nullptr; }

bool CPacket::MakeRoom(uint32_t extra) {
  // Summed in 64 bits so that a total above the 32-bit range is seen rather than wrapped.
  uint64_t needed = static_cast<uint64_t>(m_nSize) + extra;
  if (needed > UINT32_MAX) return false;
  bool exclusive = m_pBlock != nullptr && m_pBlock->references.load(std::memory_order_acquire) == 1;
  if (exclusive && m_nOffset + needed <= m_pBlock->capacity) return true;
  // Grow geometrically so that repeated appends stay linear.
  uint64_t capacity = needed;
  // An unshared block of 100 holding 90 bytes and asked for 20 more grows to 200, not 110. A
  // shared block is copied at just the needed size.
  if (exclusive && capacity < 2ull * m_pBlock->capacity) capacity = 2ull * m_pBlock->capacity;
  if (capacity > UINT32_MAX) capacity = needed;
  Block* block = Block::Create(static_cast<uint32_t>(capacity));
  if (block == nullptr) return false;
  // Copied before Release, which may free the old block; a failed allocation above leaves the
  // packet unchanged.
  if (m_nSize > 0) std::memcpy(block->bytes(), getBuffer(), m_nSize);
  uint32_t size = m_nSize;
  Release();
  m_pBlock = block;
  m_nOffset = 0;
  m_nSize = size;
  return true;
}

bool CPacket::resize(uint32_t length) {
  if (length <= m_nSize) {
    // Shrinking writes no bytes, so a shared block needs no copy.
    m_nSize = length;
    return true;
  }
  uint32_t extra = length - m_nSize;
  if (!MakeRoom(extra)) return false;
  // The room may still hold bytes from before an earlier shrink.
  std::memset(getBuffer() + m_nSize, 0, extra);
  m_nSize = length;
  return true;
}

bool CPacket::putBuffer(const void* bytes, uint32_t length) {
  if (length == 0) return true;
  if (bytes == nullptr || !MakeRoom(length)) return false;
  std::memcpy(getBuffer() + m_nSize, bytes, length);
  m_nSize += length;
  return true;
}

}  // namespace Quenor::Memory
