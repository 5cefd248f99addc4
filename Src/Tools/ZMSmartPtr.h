// A counted holder of a file object. The counts live in one map for the whole
// process, keyed by the object, so holders made separately from the same raw
// pointer still share one count; the last holder to go destroys the object.
#pragma once

namespace Quenor::Zolmar {

namespace SmartPtrCounts {
// Under the process-wide mutex. AddRef inserts an absent object with 1.
void AddRef(const void* object);
// True when the count reached 0 (the entry is gone and the caller destroys
// the object); false also for an object without an entry.
bool Release(const void* object);
}  // namespace SmartPtrCounts

template <class T>
class CZMSmartPtr {
 public:
  CZMSmartPtr() = default;
  explicit CZMSmartPtr(T* object) : m_pObject(object) { AddRef(); }
  CZMSmartPtr(const CZMSmartPtr& other) : m_pObject(other.m_pObject) { AddRef(); }
  CZMSmartPtr& operator=(const CZMSmartPtr& other) {
    if (this == &other || m_pObject == other.m_pObject) return *this;
    T* old = m_pObject;
    m_pObject = other.m_pObject;
    AddRef();
    ReleaseObject(old);
    return *this;
  }
  virtual ~CZMSmartPtr() { Release(); }

  T* Get() const { return m_pObject; }
  T* operator->() const { return m_pObject; }
  T& operator*() const { return *m_pObject; }
  explicit operator bool() const { return m_pObject != nullptr; }

  void AddRef() {
    if (m_pObject != nullptr) SmartPtrCounts::AddRef(m_pObject);
  }
  void Release() {
    T* old = m_pObject;
    m_pObject = nullptr;
    ReleaseObject(old);
  }

 private:
  static void ReleaseObject(T* object) {
    if (object == nullptr) return;
    // The object is destroyed outside the map's lock: closing a file may
    // take long, and nothing else waits for the map meanwhile.
    if (SmartPtrCounts::Release(object)) delete object;
  }

  T* m_pObject = nullptr;
};

}  // namespace Quenor::Zolmar
