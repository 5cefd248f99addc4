// An array that only grows, kept in blocks of a fixed number of records: a
// new block is taken when the last one is full, so that growing never copies
// the records kept so far nor touches their pages again, and a record's
// address stays valid while the array lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace Quenor::Zolmar {

template <class T, size_t kBlockBits>
class CBlockArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  static constexpr size_t kBlockRecords = size_t{1} << kBlockBits;

  size_t Size() const { return m_nSize; }
  // Whether a block was ever taken.
  bool Allocated() const { return !m_blocks.empty(); }

  // Room for more records; false (nothing changed that shows) without memory.
  bool Reserve(size_t more = 1) { return m_nSize + more <= m_nCapacity || Grow(more); }
  // The record Append counts next, to be written in place; Reserve must
  // have made room for it.
  T& Next() { return (*this)[m_nSize]; }
  // The next record, counted; Reserve must have made room for it.
  T& Append() {
    T& record = (*this)[m_nSize];
    ++m_nSize;
    return record;
  }

  T& operator[](size_t n) { return m_blocks[n >> kBlockBits][n & (kBlockRecords - 1)]; }
  const T& operator[](size_t n) const { return m_blocks[n >> kBlockBits][n & (kBlockRecords - 1)]; }

 private:
  bool Grow(size_t more) {
    while (m_nSize + more > m_nCapacity) {
      try {
        if (m_blocks.size() == m_blocks.capacity()) m_blocks.reserve(m_blocks.size() * 2 + 16);
      } catch (...) {
        return false;
      }
      // Uninitialised: every record is written before it is counted.
      T* block = new (std::nothrow) T[kBlockRecords];
      if (block == nullptr) return false;
      m_blocks.emplace_back(block);
      m_nCapacity += kBlockRecords;
    }
    return true;
  }

  std::vector<std::unique_ptr<T[]>> m_blocks;
  size_t m_nSize = 0;
  size_t m_nCapacity = 0;
};

}  // namespace Quenor::Zolmar
