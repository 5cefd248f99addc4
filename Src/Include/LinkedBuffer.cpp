/*
 * Hands out contiguous pieces cut from a list of larger chunks. InsertBuffer and Reserve both go
 * through Take, which never moves a piece already given out. Pieces stay valid until Reset, which
 * rewinds or frees the chunks under them, or the destructor.
 */
#include "LinkedBuffer.h"

#include <cstring>

#include "ZMAlloc.h"

namespace Quenor::Zolmar {

namespace {

constexpr uint32_t kChunkSize = 256 * 1024;
// What Clear keeps for reuse; one very large frame does not stay resident.
constexpr uint64_t kKeptBytes = 4u * 1024 * 1024;

}  // namespace

CLinkedBuffer::~CLinkedBuffer() {
  for (Chunk& chunk : m_lsChunks) Free(chunk);
}

void CLinkedBuffer::Free(Chunk& chunk) { DeleteArray(chunk.bytes); }

uint8_t* CLinkedBuffer::Take(uint32_t len) {
  for (; m_nCurrent < m_lsChunks.size(); ++m_nCurrent) {
    Chunk& chunk = m_lsChunks[m_nCurrent];
    // A chunk passed over is not tried again before Reset, even for a smaller piece that would
    // fit.
    if (chunk.capacity - chunk.used >= len) {
      uint8_t* at = chunk.bytes + chunk.used;
      chunk.used += len;
      return at;
    }
  }
  uint32_t capacity = len > kChunkSize ? len : kChunkSize;
  Chunk chunk{NewArray(capacity), capacity, len};
  if (chunk.bytes == nullptr) return nullptr;
  try {
    m_lsChunks.push_back(chunk);
  } catch (...) {
    Free(chunk);
    return nullptr;
  }
  m_nCurrent = m_lsChunks.size() - 1;
  return chunk.bytes;
}

uint8_t* CLinkedBuffer::InsertBuffer(const void* data, uint32_t len) {
  if (data == nullptr || len == 0) return nullptr;
  uint8_t* copy = Take(len);
  if (copy != nullptr) std::memcpy(copy, data, len);
  return copy;
}

uint8_t* CLinkedBuffer::Reserve(uint32_t len) { return len == 0 ? nullptr : Take(len); }

void CLinkedBuffer::Reset() {
  uint64_t kept = 0;
  size_t keep = 0;
  for (Chunk& chunk : m_lsChunks) {
    // Sixteen chunks of 256 KiB reach the 4 MiB limit exactly; a 5 MiB chunk is freed, yet smaller
    // ones after it can stay.
    if (kept + chunk.capacity <= kKeptBytes) {
      kept += chunk.capacity;
      chunk.used = 0;
      m_lsChunks[keep++] = chunk;
    } else {
      Free(chunk);
    }
  }
  m_lsChunks.resize(keep);
  m_nCurrent = 0;
}

}  // namespace Quenor::Zolmar
