// Private copies of data blocks that a parser hands out as frame data; each
// copy stays valid until Clear. Copies are packed into a few large chunks
// that Clear keeps for reuse, so a parser that clears once per input does
// not allocate per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quenor::Zolmar {

class CLinkedBuffer {
 public:
  CLinkedBuffer() = default;
  ~CLinkedBuffer();
  CLinkedBuffer(const CLinkedBuffer&) = delete;
  CLinkedBuffer& operator=(const CLinkedBuffer&) = delete;

  // A copy of len bytes of data; null for len 0, null data or no memory.
  uint8_t* InsertBuffer(const void* data, uint32_t len);
  // Room for len bytes that the caller fills, valid as a copy is; null for
  // len 0 or no memory.
  uint8_t* Reserve(uint32_t len);
  // Ends the life of every copy. Inline: parsers clear at every input, most
  // of which hand out no copy, and then there is nothing to reset (copies go
  // into the first chunk with room from the current one on, so none was
  // taken while that is the first and still empty).
  void Clear() {
    if (m_nCurrent == 0 && (m_lsChunks.empty() || m_lsChunks.front().used == 0)) return;
    Reset();
  }

 private:
  void Reset();

  struct Chunk {
    uint8_t* bytes;
    uint32_t capacity;
    uint32_t used;
  };
  uint8_t* Take(uint32_t len);
  void Free(Chunk& chunk);

  std::vector<Chunk> m_lsChunks;
  size_t m_nCurrent = 0;  // the chunk copies go into next
};

}  // namespace Quenor::Zolmar
