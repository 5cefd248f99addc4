// The component framework: reference-counted objects and factories found by
// name.
#pragma once

#include <atomic>
#include <cstdint>

#include "Osmelt/FlexString.h"

namespace Quenor::Component {

// Base of every component object. An object starts with one reference, held
// by whoever created it; the last release deletes it. addRef and release are
// not virtual here so that an interface can place them in its own slots.
class IUnknown {
 public:
  int addRef();
  int release();

 protected:
  IUnknown() : m_nReferences(1) {}
  virtual ~IUnknown() = default;
  IUnknown(const IUnknown&) = delete;
  IUnknown& operator=(const IUnknown&) = delete;

 private:
  std::atomic<int> m_nReferences;
};

// Base of every factory. Interfaces derive their own factory type with a
// create operation; the framework only keeps them by name.
class IFactoryUnknown {
 public:
  virtual ~IFactoryUnknown() = default;
};

// Registers factory under name. False for a null factory, an empty name or a
// name already taken by another factory.
bool registerFactory(const flex_string& name, IFactoryUnknown* factory);
// Removes the registration of name; false when there is none.
bool unregisterFactory(const flex_string& name);
// The factory registered under name, or null.
IFactoryUnknown* findFactory(const flex_string& name);

}  // namespace Quenor::Component
