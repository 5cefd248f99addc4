/*
 * Keeps appended bytes contiguous in one storage and replaces it with a larger one when they no
 * longer fit. AppendGrowing asks Grow for room, Grow takes the size from NextCapacity, and Write
 * then does the copy. A storage left behind by Grow is either freed or put on the retired list,
 * which Reset and the destructor empty.
 */
#include "DynBuffer.h"

#include <cstring>
#include <new>

#include "ErrorCode.h"

namespace Quenor::Zolmar {

namespace {

// Each storage carries a small header in front of its bytes, which links the
// retired storages together without any further allocation.
struct StorageHeader {
  uint8_t* previous;
  uint64_t pad;  // keeps the bytes 16-byte aligned
};

uint8_t* AllocateStorage(uint32_t capacity) {
  void* raw = ::operator new(sizeof(StorageHeader) + capacity, std::nothrow);
  if (raw == nullptr) return nullptr;
  static_cast<StorageHeader*>(raw)->previous = nullptr;
  return static_cast<uint8_t*>(raw) + sizeof(StorageHeader);
}

StorageHeader* HeaderOf(uint8_t* storage) {
  return reinterpret_cast<StorageHeader*>(storage - sizeof(StorageHeader));
}

void FreeStorage(uint8_t* storage) {
  if (storage != nullptr) ::operator delete(HeaderOf(storage));
}

}  // namespace

CDynBuffer::~CDynBuffer() {
  ReleaseRetired();
  FreeStorage(m_pData);
}

void CDynBuffer::FreeRetired() {
  while (m_pRetired != nullptr) {
    // The link sits inside the block about to be freed, so it is read first.
    uint8_t* previous = HeaderOf(m_pRetired)->previous;
    FreeStorage(m_pRetired);
    m_pRetired = previous;
  }
}

uint32_t CDynBuffer::NextCapacity(uint32_t capacity, uint64_t needed) {
  if (needed > UINT32_MAX) return 0;
  uint64_t next = capacity == 0 ? FIRST_CAPACITY : capacity;
  // A buffer with a capacity grows by at least one step, an unallocated one only when 16384 is too
  // little. For 20000 bytes, capacity 0 gives 32768; 262144 steps to 327680, since its quarter is
  // just 65536.
  if (capacity != 0 || next < needed) {
    do {
      next = next <= 256000 ? next * 2 : next + (next / 4 > 65536 ? next / 4 : 65536);
    } while (next < needed);
  }
  // A step may pass the 32-bit limit in 64-bit arithmetic; the capped value still holds needed,
  // which was checked above.
  return static_cast<uint32_t>(next > UINT32_MAX ? UINT32_MAX : next);
}

int CDynBuffer::Reserve(uint32_t size) {
  m_nUsed = 0;
  if (size <= m_nCapacity) return 0;
  uint8_t* storage = AllocateStorage(size);
  FreeStorage(m_pData);
  m_pData = storage;
  if (storage == nullptr) {
    m_nCapacity = 0;
    return ZM_ERR_OUT_OF_MEMORY;
  }
  std::memset(storage, 0, size);
  m_nCapacity = size;
  return 0;
}

int CDynBuffer::Write(const uint8_t* data, uint32_t len) {
  if (data == nullptr) return ZM_ERR_NULL_PARAMETER;
  if (static_cast<uint64_t>(m_nUsed) + len > m_nCapacity) return ZM_ERR_BUFFER_OVERFLOW;
  if (m_pData == nullptr) return ZM_ERR_OUT_OF_MEMORY;
  if (len > 0) std::memcpy(m_pData + m_nUsed, data, len);
  m_nUsed += len;
  return 0;
}

int CDynBuffer::AppendGrowing(const uint8_t* data, int64_t len, bool keepOld) {
  if (data == nullptr) return ZM_ERR_NULL_PARAMETER;
  if (len < 1) return 0;
  uint64_t needed = static_cast<uint64_t>(m_nUsed) + static_cast<uint64_t>(len);
  // A sum beyond 32 bits makes Grow fail here, so the narrowing below loses nothing.
  if (needed > m_nCapacity && Grow(keepOld, needed) != 0) return ZM_ERR_OUT_OF_MEMORY;
  return Write(data, static_cast<uint32_t>(len));
}

int CDynBuffer::Grow(bool keepOld, uint64_t needed, uint32_t dropFront) {
  if (dropFront > m_nUsed) dropFront = m_nUsed;
  bool fits = dropFront > 0 && needed <= m_nCapacity;
  uint32_t capacity = fits ? m_nCapacity : NextCapacity(m_nCapacity, needed);
  if (capacity == 0) return ZM_ERR_OUT_OF_MEMORY;
  uint8_t* storage = AllocateStorage(capacity);
  if (storage == nullptr) return ZM_ERR_OUT_OF_MEMORY;
  // The members change only from here on, after the last step that can fail.
  m_nUsed -= dropFront;
  if (m_nUsed > 0) std::memcpy(storage, m_pData + dropFront, m_nUsed);
  if (keepOld && m_pData != nullptr) {
    HeaderOf(m_pData)->previous = m_pRetired;
    m_pRetired = m_pData;
  } else {
    FreeStorage(m_pData);
  }
  m_pData = storage;
  m_nCapacity = capacity;
  return 0;
}

int CDynBuffer::Reset() {
  m_nUsed = 0;
  ReleaseRetired();
  return 0;
}

void CDynBuffer::DropFront(uint32_t from) {
  if (from == 0) return;
  if (from >= m_nUsed) {
    m_nUsed = 0;
    return;
  }
  // The ranges may overlap, hence memmove: with 100 bytes used and from 30, 70 bytes move down.
  std::memmove(m_pData, m_pData + from, m_nUsed - from);
  m_nUsed -= from;
}

}  // namespace Quenor::Zolmar
