/*
 * Implements shared reference counting for components and a process-wide table from names to
 * factories. One mutex guards the table, which stores plain pointers without taking references, so
 * a registered factory must outlive its entry and any use of a pointer findFactory returned.
 */
#include "Osmelt/Component.h"

#include <map>
#include <mutex>

namespace Quenor::Component {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<flex_string, IFactoryUnknown*> factories;
};

Registry& Factories() {
  // Built on first use, so registration also works from static initialisers elsewhere.
  static Registry registry;
  return registry;
}

}  // namespace

int IUnknown::addRef() { return m_nReferences.fetch_add(1, std::memory_order_relaxed) + 1; }

int IUnknown::release() {
  // Acquire-release ordering makes other owners' earlier writes visible before the delete.
  int left = m_nReferences.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

bool registerFactory(const flex_string& name, IFactoryUnknown* factory) {
  if (factory == nullptr || name.empty()) return false;
  Registry& registry = Factories();
  std::lock_guard<std::mutex> lock(registry.mutex);
  try {
    auto [it, inserted] = registry.factories.emplace(name, factory);
    // Registering the same factory again succeeds; a different one under a taken name is refused
    // and the first stays.
    return inserted || it->second == factory;
  } catch (...) {
    return false;
  }
}

bool unregisterFactory(const flex_string& name) {
  Registry& registry = Factories();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return registry.factories.erase(name) > 0;
}

IFactoryUnknown* findFactory(const flex_string& name) {
  Registry& registry = Factories();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.factories.find(name);
  return found != registry.factories.end() ? found->second : nullptr;
}

}  // namespace Quenor::Component
