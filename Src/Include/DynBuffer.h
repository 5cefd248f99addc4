// A growable byte buffer. Growth can keep the storage it leaves behind alive
// (keepOld), so that pointers already handed out stay valid; every storage
// retired that way lives until the next Reset or the buffer's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Quenor::Zolmar {

class CDynBuffer {
 public:
  static constexpr uint32_t FIRST_CAPACITY = 16384;

  CDynBuffer() = default;
  ~CDynBuffer();
  CDynBuffer(const CDynBuffer&) = delete;
  CDynBuffer& operator=(const CDynBuffer&) = delete;

  // used = 0; reallocates (zeroed, exactly size bytes) only when size exceeds
  // the capacity. 13 when that allocation fails, the buffer then empty.
  int Reserve(uint32_t size);
  // 6 null data, 12 no room, 13 no storage; else copies at the end.
  int Write(const uint8_t* data, uint32_t len);
  // Write, growing as needed. 6 null data; 0 without effect for len < 1;
  // 13 when the growth fails (the bytes held stay as they were). Bytes that
  // fit are copied in place: parsers append every packet's payload.
  int Append(const uint8_t* data, int64_t len, bool keepOld) {
    if (data != nullptr && len >= 1 && static_cast<uint64_t>(len) <= m_nCapacity - m_nUsed) {
      std::memcpy(m_pData + m_nUsed, data, static_cast<size_t>(len));
      m_nUsed += static_cast<uint32_t>(len);
      return 0;
    }
    return AppendGrowing(data, len, keepOld);
  }
  // Grows to at least needed bytes (one step of the growth rule when needed
  // is 0). 13 when memory is short or needed cannot be held; the storage
  // and bytes held then stay as they were. With dropFront the first
  // dropFront bytes are left behind (needed counts the bytes after them),
  // and a new storage of the same capacity is enough when they fit.
  int Grow(bool keepOld, uint64_t needed = 0, uint32_t dropFront = 0);
  // used = 0 and the retired storages freed; the current storage is kept.
  int Reset();
  // Frees the retired storages only (inline: every input cycle asks, and
  // there seldom are any).
  void ReleaseRetired() {
    if (m_pRetired != nullptr) FreeRetired();
  }
  bool IsNull() const { return m_nCapacity == 0; }

  uint8_t* GetData() const { return m_pData; }
  uint32_t GetUsed() const { return m_nUsed; }
  uint32_t GetCapacity() const { return m_nCapacity; }
  // Forgets bytes from used on (used <= GetUsed()).
  void Truncate(uint32_t used) {
    if (used < m_nUsed) m_nUsed = used;
  }
  // Moves the bytes from 'from' on to the front. Invalidates pointers into
  // the buffer, so only for owners with none outstanding.
  void DropFront(uint32_t from);

  // The capacity the growth rule gives for a buffer of capacity that must
  // hold needed bytes: doubling up to 256000, then by a quarter (at least
  // 65536) per step. 0 when needed cannot be held.
  static uint32_t NextCapacity(uint32_t capacity, uint64_t needed);

 private:
  int AppendGrowing(const uint8_t* data, int64_t len, bool keepOld);
  void FreeRetired();

  uint8_t* m_pData = nullptr;
  uint8_t* m_pRetired = nullptr;  // newest retired storage; each links to the one before
  uint32_t m_nCapacity = 0;
  uint32_t m_nUsed = 0;
};

}  // namespace Quenor::Zolmar
