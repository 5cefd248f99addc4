// A shared holder with an atomic count. Unlike std::shared_ptr it never
// throws: when the count cannot be allocated the object is deleted and the
// holder stays empty.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

namespace Quenor {

// Shares one heap object between holders through a separately allocated count, and the holder that
// drops the count to zero deletes both. Object and count pointers are either both set or both
// null, which release, reset and the moves preserve. The count is atomic, but a single holder is
// not guarded against use by several threads at once.
template <typename T>
class TSharedPtr {
 public:
  TSharedPtr() noexcept : m_pObject(nullptr), m_pCount(nullptr) {}
  explicit TSharedPtr(T* object) noexcept : TSharedPtr() { reset(object); }
  TSharedPtr(const TSharedPtr& other) noexcept : m_pObject(other.m_pObject), m_pCount(other.m_pCount) {
    if (m_pCount != nullptr) m_pCount->fetch_add(1, std::memory_order_relaxed);
  }
  TSharedPtr(TSharedPtr&& other) noexcept : m_pObject(other.m_pObject), m_pCount(other.m_pCount) {
    other.m_pObject = nullptr;
    other.m_pCount = nullptr;
  }
  // Taking other by value makes the copy or move first; after the swap its destructor releases
  // what this holder had.
  TSharedPtr& operator=(TSharedPtr other) noexcept {
    swap(other);
    return *this;
  }
  ~TSharedPtr() { release(); }

  // Takes ownership of object (null empties the holder).
  void reset(T* object = nullptr) noexcept {
    // The object must not belong to another holder already: a second count starting at 1 would
    // lead to a second delete.
    release();
    if (object == nullptr) return;
    m_pCount = new (std::nothrow) std::atomic<uint32_t>(1);
    if (m_pCount == nullptr) {
      delete object;
      return;
    }
    m_pObject = object;
  }

  void swap(TSharedPtr& other) noexcept {
    T* object = m_pObject;
    m_pObject = other.m_pObject;
    other.m_pObject = object;
    std::atomic<uint32_t>* count = m_pCount;
    m_pCount = other.m_pCount;
    other.m_pCount = count;
  }

  T* get() const noexcept { return m_pObject; }
  T* operator->() const noexcept { return m_pObject; }
  T& operator*() const noexcept { return *m_pObject; }
  explicit operator bool() const noexcept { return m_pObject != nullptr; }
  // A momentary value that other threads may change at once.
  uint32_t useCount() const noexcept { return m_pCount != nullptr ? m_pCount->load(std::memory_order_relaxed) : 0; }

 private:
  void release() noexcept {
    if (m_pCount != nullptr && m_pCount->fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete m_pObject;
      delete m_pCount;
    }
    m_pObject = nullptr;
    m_pCount = nullptr;
  }

  T* m_pObject;
  std::atomic<uint32_t>* m_pCount;
};

}  // namespace Quenor
